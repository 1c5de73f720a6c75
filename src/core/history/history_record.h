#pragma once
// The history record written for a finished download: built from the track
// record the engine finished, the file it wrote and the moment of recording.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "history/history_db.h"

namespace veltrano {

// Readings that depend on window state, handed in by the caller.
struct HistoryRecordSources {
    // The key in the notation chosen at this moment, "-" without a key.
    // Empty: the store's key name.
    std::function<std::string(const nlohmann::json& track)> key_display;
    // The artwork address of the track, "" when none. Empty: no address.
    std::function<std::string(const nlohmann::json& track)> thumbnail_url;
};

// `now` absent: the current time. Reads only the file at `file_path` (its size
// and resolved path); a missing file gives size 0 and the path as given.
HistoryRow _history_record_from_track(long long track_id, const nlohmann::json& track,
                                      const std::string& file_path, const HistoryRecordSources& sources = {},
                                      std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

// The same record without touching the disk: size 0 and the path as given
// (trimmed). Reads only the window state in `sources`.
HistoryRow _history_record_fields_from_track(long long track_id, const nlohmann::json& track,
                                             const std::string& file_path, const HistoryRecordSources& sources = {},
                                             std::optional<std::chrono::system_clock::time_point> now = std::nullopt);
// Reads the file the record names: its size, and its resolved path when it
// exists. Any thread.
void _fill_history_file_fields(HistoryRow& record);

// ISO 8601 in UTC with microseconds and "+00:00", the fraction left out when
// it is 0: "2026-03-01T18:04:05.123456+00:00".
std::string _history_timestamp(std::chrono::system_clock::time_point moment);


}  // namespace veltrano
