#pragma once
// The persisted download queue: `queue.json` beside `config.json`.
//
// The window keeps its waiting list and its running entries here so that a
// restart, a power cut or a killed process does not lose them. The file is
// replaced whole (write_file_atomic), never edited in place:
//
//   {"format":"veltrano-queue","version":1,"saved_at":"2026-03-01T18:04:05Z",
//    "entries":[{"id":123,"quality":"lossless","state":"active","track":{...}},
//               {"id":124,"quality":"high","state":"failed","error":"Napaka pri URL: ...",
//                "failure":{"kind":"store_refused","http_status":503},"track":{...}}, ...]}
//
// `entries` in queue order (active entries first, in dispatch order, then the
// waiting ones, then the failed ones); `state` is "active", "waiting" or
// "failed"; a failed entry has the engine's message in "error" and, in
// "failure", its kind (failure_kind_name) and the store's answer code (0 when
// none). `track` is the store's track record as it was queued. Finished
// entries are never saved. Written compact.
//
// "failure" came later under the same version: older builds ignore it, and a
// failed entry without it (or with a kind this build does not know, or a
// damaged one) reads as kind Other, never as an unreadable entry.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "downloader/download_failure.h"

namespace veltrano {

struct QueueFileEntry {
    nlohmann::json track;
    std::string quality;
    bool active = false;  // was handed to the engine when saved
    bool failed = false;  // ended without its file; `error` says why
    std::string error = {};
    FailureKind failure_kind = FailureKind::Other;  // of a failed entry
    int http_status = 0;
    long long id() const;
};

// One entry as the window saves it: the record is shared, not copied.
struct QueueFileItem {
    std::shared_ptr<const nlohmann::json> track;
    std::string quality;
    const char* state = "waiting";  // "active", "waiting" or "failed"
    std::string error = {};
    FailureKind failure_kind = FailureKind::Other;  // written for "failed" only
    int http_status = 0;
};

struct QueueFileLoad {
    std::vector<QueueFileEntry> entries;
    bool missing = false;   // no file: a first start, or nothing was ever queued
    bool damaged = false;   // present but unreadable: moved to `kept_as`
    std::string kept_as;    // where the damaged file now is ("" when it could not be moved)
    int skipped = 0;        // entries without a positive integer id or a known quality, or repeated: left out
    std::string copied_as;  // with skipped entries: a copy of the file as it was ("" when none could be made)
};

inline constexpr const char* QUEUE_FILE_FORMAT = "veltrano-queue";
inline constexpr int QUEUE_FILE_VERSION = 1;

// `queue.json` in the folder of `config_path`; a configuration file under
// another name (`NAME.json`) gets `NAME.queue.json`, so two configurations
// in one folder never share a queue.
std::string queue_file_path(const std::string& config_path);

// The file's text for the entries, compact.
std::string queue_file_text(const std::vector<QueueFileItem>& entries);
std::string queue_file_text(const std::vector<QueueFileEntry>& entries);
// Atomic replacement; throws VeltranoError when the file cannot be written.
void save_queue_file(const std::string& path, const std::vector<QueueFileItem>& entries);
void save_queue_file(const std::string& path, const std::vector<QueueFileEntry>& entries);
// Reads the file. A damaged file (not JSON, not our format or version, no
// entry list) is renamed to "<path>.damaged-<UTC time>" and reads as empty.
// A file with unreadable entries is copied to "<path>.unreadable-<UTC time>"
// first, since the next save drops them. Never throws.
QueueFileLoad load_queue_file(const std::string& path);

// One walk of `folder` and its subfolders (links not followed): for each
// track id in `ids`, the first file whose name holds "[id]" and whose
// extension is one of `extensions` (lower-case, with the dot). Temporaries
// (".part") never match. Never throws.
std::map<long long, std::string> find_downloaded_files(const std::string& folder, const std::set<long long>& ids,
                                                       const std::set<std::string>& extensions);

}  // namespace veltrano
