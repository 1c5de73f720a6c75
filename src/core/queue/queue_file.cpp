/*
 * Saves and loads the download queue as one JSON object carrying format, version, saved_at and an
 * entries array, where each entry holds id, quality, state, optional error and failure, and the
 * full track record. Saving builds the text by hand and hands it to write_file_atomic. Loading
 * rejects a file whose format, version or entries do not match and sets it aside as damaged.
 * Single bad entries are skipped, and when any are skipped a copy of the file is kept.
 * find_downloaded_files walks a folder tree looking for files whose names carry a bracketed track
 * id.
 */
#include "queue/queue_file.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "api/track_record.h"
#include "config/constants.h"
#include "own_file.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace veltrano {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Casting to unsigned char keeps std::tolower defined for bytes above 127; used to compare
// extensions case-blind.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Copies the file as it is under a name no later save takes.
std::string keep_copy(const std::string& path) {
    const std::string target = free_sibling_name(path, ".unreadable");
    std::error_code ec;
    // copy_options::none refuses an existing target; any failure returns "".
    if (!fs::copy_file(path_from_utf8(path), path_from_utf8(target), fs::copy_options::none, ec) || ec) return {};
    return target;
}

// A failed entry's kind and answer code; anything missing or unreadable
// leaves kind Other and no code.
void read_failure(const json& item, QueueFileEntry& entry) {
    const auto failure = item.find("failure");
    if (failure == item.end() || !failure->is_object()) return;
    const auto kind = failure->find("kind");
    if (kind == failure->end() || !kind->is_string()) return;
    // An unknown kind name becomes Other; without a kind string the answer code is not read
    // either.
    entry.failure_kind = failure_kind_from_name(kind->get_ref<const std::string&>()).value_or(FailureKind::Other);
    const auto status = failure->find("http_status");
    // A store answer code has three digits; anything else is no code.
    if (status != failure->end() && status->is_number_integer()) {
        const long long code = status->get<long long>();
        // For example 404 is kept while 0 or 1000 is dropped, so the zero written for a failure
        // without a code never loads back as one.
        if (code >= 100 && code <= 999) entry.http_status = static_cast<int>(code);
    }
}

std::string json_text(const json& value) {
    // Track records may hold any bytes the store sent: replaced, never a throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// A track record without an id reports 0.
long long QueueFileEntry::id() const { return track::id(track).value_or(0); }

std::string queue_file_path(const std::string& config_path) {
    const fs::path config = path_from_utf8(config_path);
    const std::string stem = path_to_utf8(config.stem());
    // For example "/x/config.json" gives "/x/queue.json" and "/x/work.json" gives
    // "/x/work.queue.json", so several configs in one folder keep separate queues.
    const std::string name = stem.empty() || stem == "config" ? "queue.json" : stem + ".queue.json";
    return path_to_utf8(config.parent_path() / path_from_utf8(name));
}

std::string queue_file_text(const std::vector<QueueFileItem>& entries) {
    // Written entry by entry: no second copy of every record in one tree.
    std::string text = "{\"format\":" + json_text(QUEUE_FILE_FORMAT) +
                       ",\"version\":" + std::to_string(QUEUE_FILE_VERSION) +
                       ",\"saved_at\":" + json_text(utc_stamp("%Y-%m-%dT%H:%M:%SZ")) + ",\"entries\":[";
    // first decides whether a comma is due; dropped entries do not count.
    bool first = true;
    for (const QueueFileItem& entry : entries) {
        // Entries with no track, or a track without an id, are left out of the file.
        if (!entry.track) continue;
        const std::optional<long long> id = track::id(*entry.track);
        if (!id) continue;
        if (!first) text += ',';
        first = false;
        text += "{\"id\":" + std::to_string(*id) + ",\"quality\":" + json_text(entry.quality) +
                ",\"state\":" + json_text(entry.state);
        if (!entry.error.empty()) text += ",\"error\":" + json_text(entry.error);
        // The failure object is written only for state "failed", with http_status always a number.
        if (std::string_view(entry.state) == "failed")
            text += ",\"failure\":{\"kind\":" + json_text(failure_kind_name(entry.failure_kind)) +
                    ",\"http_status\":" + std::to_string(entry.http_status) + '}';
        text += ",\"track\":" + json_text(*entry.track) + '}';
    }
    text += "]}\n";
    return text;
}

std::string queue_file_text(const std::vector<QueueFileEntry>& entries) {
    std::vector<QueueFileItem> items;
    items.reserve(entries.size());
    // Failed wins over active, so an entry marked both is saved as failed; each track is copied
    // into a shared record.
    for (const QueueFileEntry& entry : entries)
        items.push_back({std::make_shared<const json>(entry.track), entry.quality,
                         entry.failed ? "failed" : entry.active ? "active" : "waiting", entry.error,
                         entry.failure_kind, entry.http_status});
    return queue_file_text(items);
}

void save_queue_file(const std::string& path, const std::vector<QueueFileItem>& entries) {
    write_file_atomic(path, queue_file_text(entries));
}

void save_queue_file(const std::string& path, const std::vector<QueueFileEntry>& entries) {
    write_file_atomic(path, queue_file_text(entries));
}

QueueFileLoad load_queue_file(const std::string& path) {
    QueueFileLoad result;
    std::error_code ec;
    // An error while checking counts as missing, not damaged.
    if (!fs::exists(path_from_utf8(path), ec)) {
        result.missing = true;
        return result;
    }
    // A crash between the write and the rename of an earlier save leaves its temporary.
    remove_stale_temporaries(path);
    std::string text;
    json payload;
    const bool read = read_file_text(path, text);
    // Nested deeper than any queue we write: damaged, and never parsed.
    if (read && json_depth_within(text)) payload = json::parse(text, nullptr, false);
    // Format and version must match exactly; a missing key compares as null and fails.
    const bool ours = read && payload.is_object() && payload.value("format", json()) == QUEUE_FILE_FORMAT &&
                      payload.value("version", json()) == QUEUE_FILE_VERSION && payload.contains("entries") &&
                      payload["entries"].is_array();
    if (!ours) {
        result.damaged = true;
        result.kept_as = keep_damaged_aside(path);
        return result;
    }
    // Holds ids already loaded, so only the first entry of a duplicated id is kept.
    std::set<long long> seen;
    for (const json& item : payload["entries"]) {
        if (!item.is_object() || !item.contains("track") || !item["track"].is_object()) {
            ++result.skipped;
            continue;
        }
        QueueFileEntry entry;
        entry.track = item["track"];
        const std::optional<long long> id = track::id(entry.track);
        const json quality = item.value("quality", json());
        // An entry is skipped for a missing or non-positive id, a quality absent from QUALITY_MAP,
        // or a repeated id.
        if (!id || *id <= 0 || !quality.is_string() || !QUALITY_MAP().count(quality.get<std::string>()) ||
            !seen.insert(*id).second) {
            ++result.skipped;
            continue;
        }
        entry.quality = quality.get<std::string>();
        const json state = item.value("state", json());
        // Any other state, or none, loads as waiting.
        entry.active = state == "active";
        entry.failed = state == "failed";
        if (entry.failed) {
            const json error = item.value("error", json());
            // A failed entry always carries an error text, using a fixed message when the saved
            // one is missing or empty.
            entry.error = error.is_string() && !error.get<std::string>().empty() ? error.get<std::string>()
                                                                                  : std::string("Napaka");
            read_failure(item, entry);
        }
        result.entries.push_back(std::move(entry));
    }
    // The original stays in place; the copy only keeps the skipped entries' text.
    if (result.skipped > 0) result.copied_as = keep_copy(path);
    return result;
}

std::map<long long, std::string> find_downloaded_files(const std::string& folder, const std::set<long long>& ids,
                                                       const std::set<std::string>& extensions) {
    std::map<long long, std::string> found;
    // With no ids or no folder the walk is not started.
    if (ids.empty() || folder.empty()) return found;
    try {
        const fs::path root = path_from_utf8(folder);
        std::error_code ec;
        if (!fs::is_directory(root, ec)) return found;
        // pending works as a stack; subfolders are pushed in reverse so they pop in the order they
        // were listed.
        std::vector<fs::path> pending{root};
        // Stops as soon as every wanted id has a file.
        while (!pending.empty() && found.size() < ids.size()) {
            const fs::path dir = std::move(pending.back());
            pending.pop_back();
            std::vector<fs::path> subfolders;
            fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
            // A folder that cannot be opened is skipped without ending the walk.
            if (ec) continue;
            for (const fs::directory_entry& entry : it) {
                std::error_code entry_ec;
                // Links to folders are not entered, so a link loop cannot repeat the walk.
                if (entry.is_directory(entry_ec) && !entry.is_symlink(entry_ec)) {
                    subfolders.push_back(entry.path());
                    continue;
                }
                if (!entry.is_regular_file(entry_ec)) continue;
                const fs::path& p = entry.path();
                // extension() keeps its dot, so the set must hold lowercase forms such as ".flac".
                if (!extensions.count(lower(path_to_utf8(p.extension())))) continue;
                const std::string stem = path_to_utf8(p.stem());
                // Every "[digits]" in the name is a candidate id.
                for (std::size_t open = stem.find('['); open != std::string::npos; open = stem.find('[', open + 1)) {
                    const std::size_t close = stem.find(']', open);
                    // A gap above 19 means more than 18 digits; at most 18 always fits in long
                    // long, so std::stoll cannot overflow. For example "[123]" has open 0 and
                    // close 4, giving "123".
                    if (close == std::string::npos || close == open + 1 || close - open > 19) continue;
                    const std::string digits = stem.substr(open + 1, close - open - 1);
                    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
                    const long long id = std::stoll(digits);
                    // emplace keeps the first path found for an id.
                    if (ids.count(id)) found.emplace(id, path_to_utf8(p));
                }
            }
            pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
        }
    } catch (...) {
    }
    return found;
}

}  // namespace veltrano
