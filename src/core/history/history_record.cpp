/*
 * Builds the history record for one finished download from a track object and the file it was
 * saved to. A fields-only pass fills every column from the track, the optional window readings in
 * HistoryRecordSources and a timestamp. A second pass reads the file on disk to set its size and
 * resolved path. _history_record_from_track runs the two passes in that order, so a caller that
 * must not touch the disk can run the first pass alone and fill the file fields later.
 */
#include "history/history_record.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "api/track_record.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace fs = std::filesystem;

namespace {

// A present "name" member gives its text, even an empty one; only a track without that member
// falls back to the id. An empty mix text reads as "Original Mix", so "Intro" without a mix
// becomes "Intro (Original Mix)".
std::string title_of(long long track_id, const nlohmann::json& track) {
    const nlohmann::json* name = track::member(track, "name");
    const std::string base = name ? track::text(track, "name") : std::to_string(track_id);
    std::string mix = track::text(track, "mix_name");
    if (mix.empty()) mix = "Original Mix";
    return base + " (" + mix + ")";
}

std::string or_dash(std::string text) { return text.empty() ? std::string("-") : text; }

// Returns the first non-empty trimmed value among these keys, tried in this order, or "" when
// every key is empty.
std::string first_address(const nlohmann::json& track) {
    for (const char* key : {"source_url", "track_url", "url", "href"}) {
        const std::string value = trim(track::text(track, key));
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace

std::string _history_timestamp(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(moment.time_since_epoch()).count();
    long long seconds = micros / 1'000'000;
    long long fraction = micros % 1'000'000;
    // Division truncates toward zero, so 1.5 s before the epoch gives seconds -1 and fraction
    // -500000. This step turns that into seconds -2 and fraction 500000, so gmtime gets the whole
    // second at or before the moment and the printed fraction stays positive.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out = text;
    if (fraction != 0) {
        // ".%06lld" with a fraction below 1000000 is seven characters, plus the terminator.
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%06lld", fraction);
        out += digits;
    }
    return out + "+00:00";
}

void _fill_history_file_fields(HistoryRow& record) {
    const std::string given_path = trim(record.value("file_path", std::string()));
    const std::string expanded = expand_user(given_path);
    // The size stays 0 unless the path names a regular file whose size can be read. The stored
    // path is resolved only when something exists there; otherwise the trimmed path as given is
    // kept.
    long long size = 0;
    std::string stored_path = given_path;
    if (!expanded.empty()) {
        const fs::path path = path_from_utf8(expanded);
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            const auto bytes = fs::file_size(path, ec);
            if (!ec) size = static_cast<long long>(bytes);
        }
        if (fs::exists(path, ec)) stored_path = resolve_path(expanded);
    }
    record["file_size_bytes"] = size;
    record["file_path"] = stored_path;
}

HistoryRow _history_record_from_track(long long track_id, const nlohmann::json& track,
                                      const std::string& file_path, const HistoryRecordSources& sources,
                                      std::optional<std::chrono::system_clock::time_point> now) {
    HistoryRow row = _history_record_fields_from_track(track_id, track, file_path, sources, now);
    _fill_history_file_fields(row);
    return row;
}

HistoryRow _history_record_fields_from_track(long long track_id, const nlohmann::json& track,
                                             const std::string& file_path, const HistoryRecordSources& sources,
                                             std::optional<std::chrono::system_clock::time_point> now) {
    const bool is_map = track.is_object();
    HistoryRow row = HistoryRow::object();
    row["track_id"] = track_id;
    row["title"] = is_map ? title_of(track_id, track) : std::to_string(track_id);
    row["artist"] = is_map ? or_dash(trim(track::artists_text(track))) : "-";
    row["file_size_bytes"] = 0;
    row["download_timestamp"] = _history_timestamp(now.value_or(std::chrono::system_clock::now()));
    row["genre"] = is_map ? track::_track_genre_display(track) : "-";
    // A non-object track gets a null bpm rather than 0.
    row["bpm"] = is_map ? HistoryRow(track::bpm_int(track)) : HistoryRow(nullptr);
    std::string key = "-";
    // A supplied key_display wins over the store's key name. A non-object track always gets "-".
    if (is_map) key = sources.key_display ? sources.key_display(track) : or_dash(trim(track::key_name(track)));
    row["track_key"] = key;
    row["label"] = is_map ? or_dash(trim(track::label_text(track))) : "-";
    row["file_path"] = trim(file_path);
    row["art_url"] = is_map && sources.thumbnail_url ? sources.thumbnail_url(track) : std::string();
    row["source_url"] = is_map ? first_address(track) : std::string();
    return row;
}

}  // namespace veltrano
