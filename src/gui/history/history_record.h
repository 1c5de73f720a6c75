#pragma once
// The history record of a finished download, built from the track record the
// engine reported and the file it wrote. Shared by the queue (recording) and
// the Downloaded page.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "history/history_db.h"

namespace veltrano {

// Readings that belong to the Search page (key notation, artwork address);
// unset ones fall back to the key's plain name and no artwork address.
struct HistoryRecordSources {
    std::function<std::string(const nlohmann::json& track)> key_display;
    std::function<std::string(const nlohmann::json& track)> thumbnail_url;
};

HistoryRow _history_record_from_track(long long track_id, const nlohmann::json& track, const std::string& file_path,
                                      const HistoryRecordSources& sources = {});

// Now in UTC as ISO 8601 with microseconds and "+00:00" (no fraction when it is 0).
std::string history_timestamp_now();

}  // namespace veltrano
