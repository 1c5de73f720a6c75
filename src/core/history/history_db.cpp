/*
 * Keeps the download history as one JSON file of normalised records, shared by every store and
 * process that points at the same path. Each change is one read-modify-write cycle. WriteLock
 * takes the process mutex and then the lock file. _change_rows_locked reads the file, merges in
 * records that an earlier failed write left waiting, applies the change and writes atomically,
 * first setting a damaged file aside. Reads go through _snapshot, which reuses parsed rows while
 * the file signature and the process-wide write counter stay the same. A record is identified by
 * track id, timestamp and title; merges keep the first position and the last value.
 */
#include "text.h"
#include "history/history_db.h"

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "errors.h"
#include "own_file.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace veltrano {

namespace {

using Json = HistoryRow;

constexpr const char* FOLDER_NAME = ".veltrano_downloader_pro";
constexpr const char* FILE_NAME = "history_cache.json";

enum class FieldKind { Integer, Text, Raw };
struct Field {
    const char* name;
    FieldKind kind;
};
// The twelve record fields in their stored order. is_normalised compares a record's keys in
// iteration order against this list, so a change here makes stored records be rebuilt on read.
// Integer and Text fields default to 0 and "" when missing or falsy; Raw (bpm) keeps whatever was
// stored.
constexpr Field FIELDS[] = {
    {"track_id", FieldKind::Integer},      {"title", FieldKind::Text},
    {"artist", FieldKind::Text},           {"file_size_bytes", FieldKind::Integer},
    {"download_timestamp", FieldKind::Text}, {"genre", FieldKind::Text},
    {"bpm", FieldKind::Raw},               {"track_key", FieldKind::Text},
    {"label", FieldKind::Text},            {"file_path", FieldKind::Text},
    {"art_url", FieldKind::Text},          {"source_url", FieldKind::Text},
};

// Read-modify-write cycles of every store in this process take this lock
// first, then the lock file that other processes share.
std::mutex& write_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Bumped by every write of every store in this process, so a kept snapshot
// never outlives a change made here even when the file's times are coarse.
std::atomic<unsigned long long> write_generation{0};

// What identifies one version of the history file.
struct FileSignature {
    unsigned long long generation = 0;
    bool exists = false;
    // On Windows only size and last write time are read, so device, inode and changed_ns stay zero
    // there.
    unsigned long long device = 0, inode = 0;
    long long size = 0, modified_ns = 0, changed_ns = 0;
    bool operator==(const FileSignature&) const = default;
};

FileSignature signature_of(const std::string& path) {
    FileSignature signature;
    signature.generation = write_generation.load();
#ifdef _WIN32
    std::error_code ec;
    const fs::path p = path_from_utf8(path);
    const auto size = fs::file_size(p, ec);
    // A missing or unreadable file leaves exists false, so two readings of a missing file match
    // unless the generation moved.
    if (ec) return signature;
    const auto modified = fs::last_write_time(p, ec);
    if (ec) return signature;
    signature.exists = true;
    signature.size = static_cast<long long>(size);
    signature.modified_ns = static_cast<long long>(modified.time_since_epoch().count());
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return signature;
    signature.exists = true;
    signature.device = static_cast<unsigned long long>(info.st_dev);
    signature.inode = static_cast<unsigned long long>(info.st_ino);
    signature.size = static_cast<long long>(info.st_size);
    signature.modified_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    signature.changed_ns = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
#endif
    return signature;
}

// Null, false, numeric zero, "", and an empty array or object all count as absent, so a track_id
// of "" or 0 both normalise to 0.
bool is_falsy(const Json& value) {
    if (value.is_null()) return true;
    if (const auto* b = value.get_ptr<const Json::boolean_t*>()) return !*b;
    if (const auto* i = value.get_ptr<const Json::number_integer_t*>()) return *i == 0;
    if (const auto* u = value.get_ptr<const Json::number_unsigned_t*>()) return *u == 0;
    if (const auto* f = value.get_ptr<const Json::number_float_t*>()) return *f == 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

// Compact output. Invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Non-strings become compact JSON text: 128 gives "128", true gives "true".
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : dump(value); }

// Integer reading of a stored value: numbers truncated toward zero, booleans
// as 0/1, texts only when they spell a whole number (blanks around allowed).
long long to_integer(const Json& value, const char* field) {
    auto fail = [&]() -> VeltranoError {
        return VeltranoError(std::string("Invalid integer in history field ") + field + ": " + dump(value));
    };
    if (const auto* b = value.get_ptr<const Json::boolean_t*>()) return *b ? 1 : 0;
    if (const auto* i = value.get_ptr<const Json::number_integer_t*>()) return *i;
    if (const auto* u = value.get_ptr<const Json::number_unsigned_t*>()) {
        if (*u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) throw fail();
        return static_cast<long long>(*u);
    }
    if (const auto* f = value.get_ptr<const Json::number_float_t*>()) {
        const double d = std::trunc(*f);
        // The ±9.2e18 bounds stay just inside the long long range, so the cast cannot overflow;
        // NaN and infinities fail. Examples: 126.9 gives 126, -3.7 gives -3.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) throw fail();
        return static_cast<long long>(d);
    }
    if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        // At most 18 digits keeps the value below 10^18, so stoll cannot go out of range. " 042 "
        // gives 42 and "+7" gives 7, while "-", "1e3" and "12.0" fail.
        if (text.empty() || text.size() > 18 ||
            !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
            throw fail();
        }
        const long long magnitude = std::stoll(std::string(text));
        return negative ? -magnitude : magnitude;
    }
    throw fail();
}

// Lower-casing for comparisons: ASCII plus the Latin, Greek and Cyrillic
// capitals that have a one-to-one small letter.
char32_t lower_code_point(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Latin-1 capitals move up by 32, except the multiplication sign at 0xD7.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // In these Latin Extended-A pairs the capital is even and the small letter odd, so setting bit
    // 0 lowers it. 0x130 is left out.
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1;
    // In these two ranges the capitals are odd, so an odd code point steps up by one.
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    // 0x3A2 is unassigned, so it is skipped.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// Byte order of UTF-8 equals code-point order, so lowered texts compare as
// plain strings. Malformed bytes are kept as they are.
std::string lower_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4. A
        // continuation byte or an invalid lead gives 0.
        size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
        bool valid = len != 0 && i + len <= text.size();
        char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (b & 0x3F);
        }
        // A bad lead, a cut-off sequence or a wrong continuation byte copies one byte and resumes
        // at the next.
        if (!valid) {
            out += text[i];
            ++i;
            continue;
        }
        // Only ASCII and 0xC0–0x42F can change. Other sequences are copied byte for byte without
        // being re-encoded.
        if (len == 1 || (c >= 0xC0 && c <= 0x42F)) {
            append_utf8(out, lower_code_point(c));
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

// Missing or null gives ""; a number comes back as its JSON text.
std::string field_text(const Json& row, const char* name) {
    const auto it = row.find(name);
    if (it == row.end() || it->is_null()) return {};
    return text_of(*it);
}

// Holds both locks for one read-modify-write cycle.
class WriteLock {
public:
    // The mutex is taken in the initializer, before the folder exists. If the folder cannot be
    // created, no lock file is held and the cycle runs under the process mutex alone. local_ is
    // declared first, so the file lock is released before the mutex.
    explicit WriteLock(const std::string& folder, const std::string& cache_path) : local_(write_mutex()) {
        std::error_code ec;
        fs::create_directories(path_from_utf8(folder), ec);
        if (!ec) file_.emplace(cache_path + ".lock");
    }

private:
    std::lock_guard<std::mutex> local_;
    std::optional<InterProcessFileLock> file_;
};

}  // namespace

// Rows are handed out as shared const vectors, so a caller keeps its snapshot while the cache is
// replaced.
struct HistoryDB::SnapshotCache {
    std::mutex mutex;
    std::optional<FileSignature> signature;
    std::shared_ptr<const std::vector<HistoryRow>> rows;
    HistoryDamage damage = HistoryDamage::None;
    std::size_t unreadable = 0;
};

// Records whose write failed; changed only under the write lock, read by
// snapshots under its own mutex.
struct HistoryDB::Unwritten {
    std::mutex mutex;
    std::vector<HistoryRow> rows;  // normalised
};

HistoryWriteError::HistoryWriteError(const std::string& reason, std::size_t unwritten)
    : VeltranoError("The download history could not be saved (" + reason + "); " + std::to_string(unwritten) +
                    (unwritten == 1 ? " record waits" : " records wait") + " to be written."),
      unwritten_(unwritten) {}

HistoryDB::HistoryDB(const std::string& folder) : snapshot_cache_(std::make_shared<SnapshotCache>()) {
    // An empty folder means FOLDER_NAME under the home directory.
    folder_ = folder.empty() ? path_to_utf8(path_from_utf8(home_dir()) / FOLDER_NAME) : folder;
    cache_path_ = path_to_utf8(path_from_utf8(folder_) / FILE_NAME);
    // One list per file for the whole process: a store made later (or a copy)
    // still knows what an earlier one could not write.
    static std::mutex registry_mutex;
    static std::unordered_map<std::string, std::shared_ptr<Unwritten>> registry;
    std::lock_guard lock(registry_mutex);
    // Keyed by the cache path text. Entries are never removed, so a list lives as long as the
    // process.
    auto& shared = registry[cache_path_];
    if (!shared) shared = std::make_shared<Unwritten>();
    unwritten_ = shared;
}

// A non-object gives all defaults. Example: {"track_id":"17","title":null,"bpm":"126.5","x":1}
// gives track_id 17, title "", bpm "126.5" as it was, no x, and 0 or "" elsewhere. A bad integer
// field throws VeltranoError out of to_integer.
HistoryRow HistoryDB::_normalize_row(const HistoryRow& row) {
    HistoryRow out = HistoryRow::object();
    for (const Field& field : FIELDS) {
        const auto it = row.is_object() ? row.find(field.name) : row.end();
        const bool present = row.is_object() && it != row.end();
        switch (field.kind) {
            case FieldKind::Raw:
                out[field.name] = present ? *it : HistoryRow(nullptr);
                break;
            case FieldKind::Integer:
                out[field.name] = (!present || is_falsy(*it)) ? 0LL : to_integer(*it, field.name);
                break;
            case FieldKind::Text:
                out[field.name] = (!present || is_falsy(*it)) ? std::string() : text_of(*it);
                break;
        }
    }
    return out;
}

namespace {
// Needs a normalised record, because get_ref throws unless those fields are strings. Example:
// track 17, timestamp "t1", title "Song" gives "17|t1|Song".
std::string uid_of_normalised(const HistoryRow& n) {
    return std::to_string(to_integer(n["track_id"], "track_id")) + "|" + n["download_timestamp"].get_ref<const std::string&>() +
           "|" + n["title"].get_ref<const std::string&>();
}
}  // namespace

namespace {

// A record that already has the twelve fields in order with their stored
// types; checking is much cheaper than rebuilding it, and every record the
// store wrote passes.
bool is_normalised(const HistoryRow& row) {
    // Exactly twelve keys are required, so a record with any extra key is rebuilt.
    if (!row.is_object() || row.size() != std::size(FIELDS)) return false;
    size_t i = 0;
    for (auto it = row.begin(); it != row.end(); ++it, ++i) {
        const Field& field = FIELDS[i];
        if (it.key() != field.name) return false;
        if (field.kind == FieldKind::Integer) {
            const auto* u = it->get_ptr<const HistoryRow::number_unsigned_t*>();
            // An unsigned value above the long long maximum fails here, so to_integer in
            // uid_of_normalised never throws for a record that passes.
            const bool fits = it->is_number_integer() &&
                              (u == nullptr || *u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()));
            if (!fits) return false;
        }
        if (field.kind == FieldKind::Text && !it->is_string()) return false;
    }
    return true;
}

}  // namespace

std::string HistoryDB::_row_uid(const HistoryRow& row) {
    return is_normalised(row) ? uid_of_normalised(row) : uid_of_normalised(_normalize_row(row));
}

namespace {

HistoryRow normalised(HistoryRow&& row) {
    if (is_normalised(row)) return std::move(row);
    return HistoryDB::_normalize_row(row);
}

// A later record with the same uid replaces the earlier value at the earlier position, so right
// wins while left's order holds. Left [A1,B] and right [A2,C] give [A2,B,C]. Both inputs are
// consumed, and normalising can throw.
std::vector<HistoryRow> merge_moved(std::vector<HistoryRow>&& left, std::vector<HistoryRow>&& right) {
    std::vector<HistoryRow> merged;
    merged.reserve(left.size() + right.size());
    std::unordered_map<std::string, size_t> position;
    for (auto* rows : {&left, &right}) {
        for (auto& row : *rows) {
            HistoryRow normal = normalised(std::move(row));
            std::string uid = uid_of_normalised(normal);
            const auto [it, added] = position.emplace(std::move(uid), merged.size());
            if (added) {
                merged.push_back(std::move(normal));
            } else {
                merged[it->second] = std::move(normal);
            }
        }
    }
    return merged;
}

// Moves the normalised map elements out of the payload's record array. An
// element that is no record, or whose id or size is no number, is left out
// and counted in `unreadable`: one such record used to fail every listing and
// every insert, so no later download reached the history.
std::vector<HistoryRow> take_rows(HistoryRow& payload, std::size_t* unreadable = nullptr) {
    std::vector<HistoryRow> rows;
    const auto it = payload.find(HistoryDB::ROWS_KEY);
    if (it == payload.end() || !it->is_array()) return rows;
    rows.reserve(it->size());
    std::size_t skipped = 0;
    // Elements are moved out, which leaves the payload's array hollow; a caller that writes must
    // replace it, as _change_rows_locked does.
    for (auto& element : *it) {
        if (!element.is_object()) {
            ++skipped;
            continue;
        }
        try {
            rows.push_back(normalised(std::move(element)));
        } catch (const VeltranoError&) {
            ++skipped;
        }
    }
    // When the records key is missing or no array, the caller's count stays as it was.
    if (unreadable) *unreadable = skipped;
    return rows;
}

// The tempo for sorting: a whole number, else the whole part of a number
// written as text ("126.5"), else 0.
long long sort_bpm(const Json& value) {
    // "128" gives 128 through to_integer. "126.5" fails there and is parsed as a double, giving
    // 126. "fast" gives 0.
    if (is_falsy(value)) return 0;
    try {
        return to_integer(value, "bpm");
    } catch (const VeltranoError&) {
    }
    if (!value.is_string()) return 0;
    const std::string text = trim(value.get_ref<const std::string&>());
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<long long>(std::trunc(number));
}

}  // namespace

std::vector<HistoryRow> HistoryDB::_merge_rows(const std::vector<HistoryRow>& left,
                                               const std::vector<HistoryRow>& right) {
    // Copies first, because merge_moved consumes its inputs.
    return merge_moved(std::vector<HistoryRow>(left), std::vector<HistoryRow>(right));
}

std::vector<HistoryRow> HistoryDB::_filter_and_sort_rows(std::vector<HistoryRow> rows, const std::string& sort_key,
                                                         const std::string& query) {
    // The query is trimmed and lowered; an empty one keeps every row.
    const std::string q = lower_text(trim(query));
    if (!q.empty()) {
        std::vector<HistoryRow> kept;
        for (auto& row : rows) {
            const std::string haystack = lower_text(field_text(row, "title") + " " + field_text(row, "artist") + " " +
                                                    field_text(row, "genre") + " " + field_text(row, "track_key") +
                                                    " " + field_text(row, "label"));
            if (haystack.find(q) != std::string::npos) kept.push_back(std::move(row));
        }
        rows = std::move(kept);
    }

    std::vector<HistoryRow> sorted;
    sorted.reserve(rows.size());
    for (size_t i : _sort_order(rows, sort_key)) sorted.push_back(std::move(rows[i]));
    return sorted;
}

std::vector<std::size_t> HistoryDB::_sort_order(const std::vector<HistoryRow>& rows, const std::string& sort_key) {
    // Lowered, so "BPM" works. An empty key means date, and so does any key not named below.
    std::string key = lower_text(sort_key);
    if (key.empty()) key = "date";

    // Sort keys are computed first, so a bad value fails before anything moves.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // For genre and label the key itself is the field read. Ties in every case fall back to the
    // lowered title, and stable_sort keeps input order for full ties.
    if (key == "bpm" || key == "genre" || key == "title" || key == "label") {
        std::vector<long long> numbers(rows.size(), 0);
        std::vector<std::string> primary(rows.size());
        std::vector<std::string> titles(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            titles[i] = lower_text(field_text(rows[i], "title"));
            if (key == "bpm") {
                const auto it = rows[i].find("bpm");
                numbers[i] = it == rows[i].end() ? 0 : sort_bpm(*it);
            } else if (key != "title") {
                primary[i] = lower_text(field_text(rows[i], key.c_str()));
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (key == "bpm" && numbers[a] != numbers[b]) return numbers[a] < numbers[b];
            if (primary[a] != primary[b]) return primary[a] < primary[b];
            return titles[a] < titles[b];
        });
    } else {
        std::vector<std::string> stamps(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) stamps[i] = field_text(rows[i], "download_timestamp");
        // Timestamps compare as text, in descending order.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stamps[a] > stamps[b]; });
    }
    return order;
}

HistoryDB::Loaded HistoryDB::_read_file() const {
    Loaded loaded{HistoryRow::object(), false};
    const auto damaged = [&loaded](HistoryDamage kind) {
        loaded.damaged = true;
        loaded.kind = kind;
    };
    // Writers that died between writing and renaming leave their temporary
    // files; those of live processes (this one included) are being written.
    remove_stale_temporaries(cache_path_);
    std::error_code ec;
    const fs::path path = path_from_utf8(cache_path_);
    // A missing file is an empty history, not damage.
    if (!fs::exists(path, ec)) return loaded;
    std::string text;
    if (!read_file_text(cache_path_, text)) {
        damaged(HistoryDamage::Unreadable);
        return loaded;
    }
    // A blank file is not damage either, so the next write replaces it without keeping a copy.
    if (trim(text).empty()) return loaded;
    // Nested deeper than any history we write: damaged, and never parsed.
    if (!json_depth_within(text)) {
        damaged(HistoryDamage::TooDeep);
        return loaded;
    }
    // Exceptions are off, so a syntax error yields a discarded value instead of throwing.
    HistoryRow parsed = HistoryRow::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        damaged(HistoryDamage::NotJson);
        return loaded;
    }
    if (!parsed.is_object()) {
        damaged(HistoryDamage::NotObject);
        return loaded;
    }
    const auto rows = parsed.find(ROWS_KEY);
    // The payload is still returned. take_rows then finds no rows, and the next write sets the
    // file aside first.
    if (rows != parsed.end() && !rows->is_array()) damaged(HistoryDamage::NotList);
    loaded.payload = std::move(parsed);
    return loaded;
}

HistoryRow HistoryDB::_load_local_cache() const { return _read_file().payload; }

std::vector<HistoryRow> HistoryDB::_rows_from_local() const {
    HistoryRow payload = _load_local_cache();
    return take_rows(payload);
}

// The Bump destructor runs even when the write throws, so a failed write still makes snapshots
// read again.
void HistoryDB::_write_payload(const HistoryRow& payload, bool keep_damaged_copy) {
    struct Bump {
        ~Bump() { ++write_generation; }
    } bump;
    if (keep_damaged_copy) {
        // A damaged file is kept beside the new one under a free name; when no
        // copy can be made, the old file stays and nothing is written.
        const fs::path source = path_from_utf8(cache_path_);
        const std::string copy = damaged_copy_path();
        std::error_code ec;
        // copy_options::none fails if the target exists; damaged_copy_path has already chosen a
        // free name.
        fs::copy_file(source, path_from_utf8(copy), fs::copy_options::none, ec);
        if (ec) throw VeltranoError("the damaged history file could not be kept aside: " + ec.message());
    }
    write_file_atomic(cache_path_, dump(payload));
}

// The caller must hold WriteLock, because the read, the change and the write must not interleave
// with another writer.
void HistoryDB::_change_rows_locked(const std::function<void(std::vector<HistoryRow>&)>& change) {
    Loaded loaded = _read_file();
    std::vector<HistoryRow> waiting;
    {
        std::lock_guard lock(unwritten_->mutex);
        // Copied, so that the waiting list can be rebuilt if this write fails.
        waiting = unwritten_->rows;
    }
    std::size_t unreadable = 0;
    // File rows come first. A waiting record replaces a file record with the same uid.
    std::vector<HistoryRow> rows = merge_moved(take_rows(loaded.payload, &unreadable), std::vector<HistoryRow>(waiting));
    // The write drops unreadable records; the file as it was is kept first.
    if (unreadable > 0) loaded.damaged = true;
    change(rows);
    HistoryRow array = HistoryRow::array();
    array.get_ref<HistoryRow::array_t&>() = std::move(rows);
    loaded.payload[ROWS_KEY] = std::move(array);
    // Snapshots taken from here on read the file and the waiting records afresh.
    struct Bump {
        ~Bump() { ++write_generation; }
    } bump;
    try {
        _write_payload(loaded.payload, loaded.damaged);
    } catch (const std::exception& error) {
        // The same change is applied to the waiting records alone. The result becomes the new
        // waiting list, and its size goes into the error.
        change(waiting);
        std::lock_guard lock(unwritten_->mutex);
        unwritten_->rows = std::move(waiting);
        throw HistoryWriteError(error.what(), unwritten_->rows.size());
    }
    std::lock_guard lock(unwritten_->mutex);
    // After a successful write the waiting records are in the file.
    unwritten_->rows.clear();
}

void HistoryDB::_write_local_cache(const HistoryRow& payload) {
    WriteLock lock(folder_, cache_path_);
    try {
        // The payload is written as given. Waiting records are not merged in, and a damaged
        // current file is still kept aside.
        _write_payload(payload, _read_file().damaged);
    } catch (const std::exception& error) {
        throw HistoryWriteError(error.what(), unwritten_count());
    }
}

// Non-objects are dropped. Normalising happens before the lock, so a bad integer throws before
// anything is locked or written.
void HistoryDB::_save_all_local_rows(const std::vector<HistoryRow>& rows) {
    std::vector<HistoryRow> normal;
    normal.reserve(rows.size());
    for (const auto& row : rows)
        if (row.is_object()) normal.push_back(_normalize_row(row));
    WriteLock lock(folder_, cache_path_);
    _change_rows_locked([&normal](std::vector<HistoryRow>& current) { current = normal; });
}

void HistoryDB::_upsert_local_row(const HistoryRow& row) {
    WriteLock lock(folder_, cache_path_);
    _change_rows_locked([&row](std::vector<HistoryRow>& current) { current = merge_moved(std::move(current), {row}); });
}

void HistoryDB::insert_download(const HistoryRow& record) { _upsert_local_row(_normalize_row(record)); }

std::size_t HistoryDB::unwritten_count() const {
    std::lock_guard lock(unwritten_->mutex);
    return unwritten_->rows.size();
}

void HistoryDB::write_unwritten() {
    // When nothing waits, no lock is taken and nothing is written.
    if (unwritten_count() == 0) return;
    WriteLock lock(folder_, cache_path_);
    _change_rows_locked([](std::vector<HistoryRow>&) {});
}

void HistoryDB::insert_downloads(const std::vector<HistoryRow>& records) {
    std::vector<HistoryRow> added;
    added.reserve(records.size());
    for (const HistoryRow& record : records)
        if (record.is_object()) added.push_back(_normalize_row(record));
    if (added.empty()) return;
    WriteLock lock(folder_, cache_path_);
    _change_rows_locked(
        [&added](std::vector<HistoryRow>& current) { current = merge_moved(std::move(current), std::move(added)); });
}

std::shared_ptr<const std::vector<HistoryRow>> HistoryDB::snapshot() const { return _snapshot().rows; }

HistoryDamage HistoryDB::damage() const { return _snapshot().damage; }

std::size_t HistoryDB::unreadable_records() const { return _snapshot().unreadable; }

HistoryDB::Snapshot HistoryDB::_snapshot() const {
    // Taken before the read: a change during the read only makes the next call read again.
    const FileSignature signature = signature_of(cache_path_);
    {
        std::lock_guard lock(snapshot_cache_->mutex);
        if (snapshot_cache_->rows && snapshot_cache_->signature == signature)
            return {snapshot_cache_->rows, snapshot_cache_->damage, snapshot_cache_->unreadable};
    }
    Loaded loaded = _read_file();
    std::size_t unreadable = 0;
    std::vector<HistoryRow> read = take_rows(loaded.payload, &unreadable);
    {
        // Records that could not be written are history all the same.
        std::lock_guard lock(unwritten_->mutex);
        // Waiting records replace file records with the same uid, so even a failed insert shows up
        // in listings.
        if (!unwritten_->rows.empty()) read = merge_moved(std::move(read), std::vector<HistoryRow>(unwritten_->rows));
    }
    auto rows = std::make_shared<const std::vector<HistoryRow>>(std::move(read));
    std::lock_guard lock(snapshot_cache_->mutex);
    // The cached signature is the one taken before the read, so a change made during the read
    // fails the next comparison.
    snapshot_cache_->signature = signature;
    snapshot_cache_->rows = rows;
    snapshot_cache_->damage = loaded.kind;
    snapshot_cache_->unreadable = unreadable;
    return {rows, loaded.kind, unreadable};
}

std::string HistoryDB::damage_reason(HistoryDamage damage) {
    switch (damage) {
        case HistoryDamage::None: return {};
        case HistoryDamage::Unreadable: return "it could not be read from disk";
        case HistoryDamage::TooDeep: return "it is nested too deeply";
        case HistoryDamage::NotJson: return "it is not JSON";
        case HistoryDamage::NotObject: return "it holds no history object";
        case HistoryDamage::NotList: return "its downloads are not a list";
    }
    return {};
}

// Tries ".damaged", then ".damaged.2", ".damaged.3", and so on. An error while checking existence
// stops the search at that name.
std::string HistoryDB::damaged_copy_path() const {
    std::string copy = cache_path_ + ".damaged";
    std::error_code ec;
    for (int n = 2; fs::exists(path_from_utf8(copy), ec); ++n) copy = cache_path_ + ".damaged." + std::to_string(n);
    return copy;
}

std::vector<HistoryRow> HistoryDB::list_rows(const std::string& sort_key, const std::string& query) const {
    // The shared snapshot is copied into the by-value parameter, so filtering and sorting never
    // touch the cached rows.
    return _filter_and_sort_rows(*snapshot(), sort_key, query);
}

// Returns how many record objects were given, duplicates included, not how many were found. Uids
// are computed before the lock, so a bad integer throws before anything is written.
std::size_t HistoryDB::remove_downloads(const std::vector<HistoryRow>& rows) {
    std::unordered_set<std::string> uids;
    std::size_t given = 0;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        uids.insert(_row_uid(row));
        ++given;
    }
    if (given == 0) return 0;
    WriteLock lock(folder_, cache_path_);
    _change_rows_locked([&uids](std::vector<HistoryRow>& current) {
        std::erase_if(current, [&uids](const HistoryRow& stored) { return uids.count(uid_of_normalised(stored)) != 0; });
    });
    return given;
}

void HistoryDB::clear_downloads() {
    WriteLock lock(folder_, cache_path_);
    // Goes through the same cycle, so a damaged file is set aside and waiting records are dropped
    // along with the rest.
    _change_rows_locked([](std::vector<HistoryRow>& current) { current.clear(); });
}

}  // namespace veltrano
