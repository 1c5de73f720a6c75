/*
 * Keeps a journal of finished transfers as one JSON line per entry, holding the id, the final path
 * and the track. Each append is written under a process-wide mutex and forced to disk before it
 * returns. A reader parses each line on its own and keeps only objects with an integer id and a
 * non-empty path, so a torn last line is simply skipped. Completion reads the journal and drops
 * entries whose file is gone, entries already in history and repeats. It inserts a record for each
 * entry left, then removes the journal only if every insert succeeded.
 */
#include "downloader/download_journal.h"

#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "api/api_support.h"
#include "api/track_record.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace veltrano {

namespace fs = std::filesystem;

namespace {

// Workers of one engine append at the same time; one line must never
// interleave with another.
std::mutex& append_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The file is opened in append mode on every call, so each line lands at the end. The loop retries
// short writes and EINTR, and fdatasync makes the line durable before the caller renames the file.
// Open, write or sync failures all return false.
bool write_all_and_sync(const std::string& path, const std::string& line) {
#ifdef _WIN32
    const int fd = _wopen(path_from_utf8(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    // Here a single _write must take the whole line; a short count reads as failure, and _commit
    // then flushes it to disk.
    bool ok = _write(fd, line.data(), static_cast<unsigned>(line.size())) == static_cast<int>(line.size());
    ok = ok && _commit(fd) == 0;
    _close(fd);
    return ok;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

// Identical strings match without touching the disk. Otherwise filesystem equivalence decides, and
// any error, such as a missing path, counts as not the same.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    const bool same = fs::equivalent(path_from_utf8(a), path_from_utf8(b), ec);
    return !ec && same;
}

}  // namespace

std::string download_journal_path(const std::string& config_path) {
    const fs::path config = path_from_utf8(config_path);
    const std::string stem = path_to_utf8(config.stem());
    // For example, "/m/config.json" gives "/m/downloads.journal" and "/m/work.json" gives
    // "/m/work.downloads.journal".
    const std::string name = stem.empty() || stem == "config" ? "downloads.journal" : stem + ".downloads.journal";
    return path_to_utf8(config.parent_path() / path_from_utf8(name));
}

bool _append_download_journal(const std::string& journal_path, long long id, const std::string& final_path,
                              const nlohmann::json& track) {
    try {
        // Invalid UTF-8 in a path or tag is replaced rather than thrown on. Building the line
        // outside the lock keeps the critical section to the write alone.
        const std::string line =
            nlohmann::json{{"id", id}, {"path", final_path}, {"track", track}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace) +
            "\n";
        std::lock_guard lock(append_mutex());
        return write_all_and_sync(journal_path, line);
    } catch (...) {
        return false;
    }
}

std::vector<DownloadJournalEntry> read_download_journal(const std::string& journal_path) {
    std::vector<DownloadJournalEntry> entries;
    std::string text;
    // An absent or unreadable file yields an empty vector.
    if (!read_file_text(journal_path, text)) return entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        try {
            // Each line is parsed alone, so a malformed line throws and only that line is lost.
            const nlohmann::json object = api_support::parse_bounded(line);
            if (!object.is_object()) continue;
            const std::optional<long long> id = track::id(object);
            const std::string path = track::text(object, "path");
            if (!id || path.empty()) continue;
            DownloadJournalEntry entry;
            entry.id = *id;
            entry.path = path;
            // A missing or non-object track becomes an empty object, so callers never see null.
            if (const nlohmann::json* track = track::member(object, "track"); track && track->is_object())
                entry.track = *track;
            else
                entry.track = nlohmann::json::object();
            entries.push_back(std::move(entry));
        } catch (const std::exception&) {
            // The last line of a killed append, or something that is not ours.
        }
    }
    return entries;
}

std::size_t complete_download_journal(const std::string& journal_path, HistoryDB& history,
                                      const std::function<HistoryRow(const DownloadJournalEntry&)>& make_record) {
    const std::vector<DownloadJournalEntry> entries = read_download_journal(journal_path);
    std::size_t inserted = 0;
    bool failed = false;
    // With no entries, failed stays false and the journal is still removed below.
    if (!entries.empty()) {
        std::vector<DownloadJournalEntry> unrecorded;
        std::shared_ptr<const std::vector<HistoryRow>> rows;
        for (const DownloadJournalEntry& entry : entries) {
            std::error_code ec;
            // A name tried before the rename found it taken, or a file removed since.
            if (!fs::is_regular_file(path_from_utf8(entry.path), ec)) continue;
            bool known = false;
            // An entry repeating an earlier queued id and file is not inserted twice.
            for (const DownloadJournalEntry& earlier : unrecorded)
                known = known || (earlier.id == entry.id && same_file(earlier.path, entry.path));
            // History is copied at most once, and only when a journalled file actually exists.
            if (!rows) rows = history.snapshot();
            for (const HistoryRow& row : *rows) {
                if (known) break;
                if (!row.is_object() || !row.contains("track_id")) continue;
                const HistoryRow& track_id = row["track_id"];
                if (!track_id.is_number_integer() || track_id.get<long long>() != entry.id) continue;
                // Only a row with the same integer track_id and the same file counts as known; the
                // same id at another path does not.
                known = same_file(row.value("file_path", std::string()), entry.path);
            }
            if (!known) unrecorded.push_back(entry);
        }
        for (const DownloadJournalEntry& entry : unrecorded) {
            try {
                // One failed insert does not stop the rest. On the next start, records inserted
                // now are found in history and skipped.
                history.insert_download(make_record(entry));
                ++inserted;
            } catch (const std::exception&) {
                failed = true;
            }
        }
    }
    if (!failed) clear_download_journal(journal_path);
    return inserted;
}

void clear_download_journal(const std::string& journal_path) {
    std::error_code ec;
    // A removal error, including an absent file, is ignored.
    fs::remove(path_from_utf8(journal_path), ec);
}

}  // namespace veltrano
