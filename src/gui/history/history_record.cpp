/*
 * Builds the history row of one finished download from the engine's track JSON and the written
 * file path, and makes the UTC timestamp that stamps it. The path is trimmed and expanded; when it
 * exists it is stored resolved, and a regular file also gives its byte size. A non-object track
 * yields a placeholder row titled with the id, with the same keys as a full row. Key notation and
 * artwork address come from the optional HistoryRecordSources callbacks, falling back to the key's
 * plain name and an empty address.
 */
#include "gui/history/history_record.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "api/track_record.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Empty text becomes "-", the history's mark for an unknown value.
std::string or_dash(std::string text) { return text.empty() ? std::string("-") : text; }

}  // namespace

std::string history_timestamp_now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // The remainder keeps only the sub-second part, 0 to 999999; e.g. 1700000000.250000 s since
    // the epoch gives 250000, printed as ".250000".
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char buffer[48];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string text = buffer;
    // An exact second gets no fraction, so the text ends "...:SS+00:00".
    if (micros > 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        text += fraction;
    }
    return text + "+00:00";
}

HistoryRow _history_record_from_track(long long track_id, const json& track, const std::string& file_path,
                                      const HistoryRecordSources& sources) {
    HistoryRow record;
    record["track_id"] = track_id;
    const std::string path_text = trim(file_path);
    const std::string expanded = expand_user(path_text);
    long long size = 0;
    std::string stored_path = path_text;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable path from throwing; in that case the
    // trimmed path as typed and a size of 0 are kept.
    if (!expanded.empty() && fs::exists(fs::u8path(expanded), error)) {
        stored_path = resolve_path(expanded);
        // Directories and other non-regular entries keep size 0.
        if (fs::is_regular_file(fs::u8path(expanded), error)) {
            const auto bytes = fs::file_size(fs::u8path(expanded), error);
            if (!error) size = static_cast<long long>(bytes);
        }
    }
    // A non-object track still gets every key a full row has, with the id as title, null bpm and
    // "-" for the texts.
    if (!track.is_object()) {
        record["title"] = std::to_string(track_id);
        record["artist"] = "-";
        record["file_size_bytes"] = size;
        record["download_timestamp"] = history_timestamp_now();
        record["genre"] = "-";
        record["bpm"] = nullptr;
        record["track_key"] = "-";
        record["label"] = "-";
        record["file_path"] = stored_path;
        record["art_url"] = "";
        record["source_url"] = "";
        return record;
    }
    const std::string name = track::member(track, "name") ? track::text(track, "name") : std::to_string(track_id);
    std::string mix = track::text(track, "mix_name");
    // e.g. name "Song" with no mix name gives the title "Song (Original Mix)".
    if (mix.empty()) mix = "Original Mix";
    record["title"] = name + " (" + mix + ")";
    record["artist"] = or_dash(trim(track::artists_text(track)));
    record["file_size_bytes"] = size;
    record["download_timestamp"] = history_timestamp_now();
    record["genre"] = track::_track_genre_display(track);
    record["bpm"] = track::bpm_int(track);
    record["track_key"] = sources.key_display ? sources.key_display(track) : or_dash(track::key_name(track));
    record["label"] = or_dash(trim(track::label_text(track)));
    record["file_path"] = stored_path;
    record["art_url"] = sources.thumbnail_url ? sources.thumbnail_url(track) : std::string();
    std::string source;
    // The first of these keys with non-empty trimmed text wins; when none has text the source is
    // "".
    for (const char* key : {"source_url", "track_url", "url", "href"}) {
        source = trim(track::text(track, key));
        if (!source.empty()) break;
    }
    record["source_url"] = source;
    return record;
}

}  // namespace veltrano
