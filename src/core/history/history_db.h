#pragma once
// HistoryDB: one record per downloaded file, kept in history_cache.json.
//
// Thread-safe. Reads keep the parsed records between calls while the file is
// unchanged (same identity, size and times, and no write from this process
// since); anything else reads the file afresh. Changing operations (insert, remove, clear) are whole
// read-modify-write cycles serialised by a lock of this process and an
// advisory lock file shared with other processes, so two writers never lose
// each other's change. Every write replaces the file by renaming a fully
// written temporary sibling into place.
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "errors.h"

namespace veltrano {

using HistoryRow = nlohmann::ordered_json;

// The history file could not be written. The records of the change are kept
// in memory (every store of this process for that file reads them) and
// written with the next change that can write, so "already downloaded"
// still knows them.
class HistoryWriteError : public VeltranoError {
public:
    HistoryWriteError(const std::string& reason, std::size_t unwritten);
    std::size_t unwritten() const noexcept { return unwritten_; }

private:
    std::size_t unwritten_;
};

// Why the history file could not be read; it then reads as empty.
enum class HistoryDamage { None, Unreadable, TooDeep, NotJson, NotObject, NotList };

class HistoryDB {
public:
    // Key of the record array inside the file's top-level object.
    static constexpr const char* ROWS_KEY = "downloads";

    // Empty folder: home folder / ".veltrano_downloader_pro".
    explicit HistoryDB(const std::string& folder = "");

    const std::string& folder() const { return folder_; }
    const std::string& cache_path() const { return cache_path_; }

    // Changes throw HistoryWriteError when the file cannot be written (an
    // insert's record then waits in memory); every change first writes the
    // records still waiting.
    void insert_download(const HistoryRow& record);
    // Several records in one write (an undone removal); one already there is replaced.
    void insert_downloads(const std::vector<HistoryRow>& records);
    std::vector<HistoryRow> list_rows(const std::string& sort_key = "date", const std::string& query = "") const;
    // The file's records, normalised, in file order; shared, never changed.
    std::shared_ptr<const std::vector<HistoryRow>> snapshot() const;
    // Returns how many map records were given, matched or not.
    std::size_t remove_downloads(const std::vector<HistoryRow>& rows);
    void clear_downloads();
    // What kept the file from being read, for the records snapshot() gives
    // (None: missing, empty or ours). The next write keeps a damaged file as
    // damaged_copy_path() before it writes the new one.
    HistoryDamage damage() const;
    // In English ("it is not JSON"); empty for None.
    static std::string damage_reason(HistoryDamage damage);
    // Records of a readable file left out as unreadable (no record, an id or
    // size that is no number); the next write keeps the file as
    // damaged_copy_path() first, since it drops them.
    std::size_t unreadable_records() const;
    // history_cache.json.damaged, or .damaged.2, .3, ... when taken.
    std::string damaged_copy_path() const;

    // Records waiting to be written, and a try to write them now (nothing
    // to do when none wait; HistoryWriteError when it fails again).
    std::size_t unwritten_count() const;
    void write_unwritten();

    // Exactly the twelve fields in their order; throws VeltranoError when an
    // integer field holds text that does not spell an integer.
    static HistoryRow _normalize_row(const HistoryRow& row);
    static std::string _row_uid(const HistoryRow& row);
    static std::vector<HistoryRow> _filter_and_sort_rows(std::vector<HistoryRow> rows, const std::string& sort_key,
                                                         const std::string& query);
    // Positions of `rows` in the listing order of `sort_key`: newest first
    // for "date" (and unknown keys), else ascending with the title second.
    static std::vector<std::size_t> _sort_order(const std::vector<HistoryRow>& rows, const std::string& sort_key);
    static std::vector<HistoryRow> _merge_rows(const std::vector<HistoryRow>& left,
                                               const std::vector<HistoryRow>& right);

    // The file's top-level object; an empty object when the file is missing or damaged.
    HistoryRow _load_local_cache() const;
    // Throws HistoryWriteError; the file stays as it was.
    void _write_local_cache(const HistoryRow& payload);
    std::vector<HistoryRow> _rows_from_local() const;
    void _save_all_local_rows(const std::vector<HistoryRow>& rows);
    void _upsert_local_row(const HistoryRow& row);

private:
    struct Loaded {
        HistoryRow payload;
        bool damaged = false;  // present, not empty, and not the expected object
        HistoryDamage kind = HistoryDamage::None;
    };
    struct Snapshot {
        std::shared_ptr<const std::vector<HistoryRow>> rows;
        HistoryDamage damage = HistoryDamage::None;
        std::size_t unreadable = 0;
    };
    Snapshot _snapshot() const;
    Loaded _read_file() const;
    void _write_payload(const HistoryRow& payload, bool keep_damaged_copy);

    // One read-modify-write under the write lock: `change` is applied to the
    // file's records with the waiting ones merged in, and the result written.
    // When the write fails, the same change is applied to the waiting records
    // alone (they stay in memory) and HistoryWriteError is thrown.
    void _change_rows_locked(const std::function<void(std::vector<HistoryRow>&)>& change);

    struct SnapshotCache;
    struct Unwritten;

    std::string folder_;
    std::string cache_path_;
    // Shared by copies of this store: they read the same file.
    std::shared_ptr<SnapshotCache> snapshot_cache_;
    // Shared by every store of this process for the same file.
    std::shared_ptr<Unwritten> unwritten_;
};

}  // namespace veltrano
