#pragma once
// Queue rows and the pure readings of download statuses that the queue
// controller, its page and its tests share.
#include <QString>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "downloader/downloader.h"

namespace veltrano {

// One row of the Queue table, built once per change so that data() only reads fields.
struct QueueRow {
    long long track_id = 0;
    // The waiting entry's record, else the registry's; shared, rows are rebuilt often.
    std::shared_ptr<const nlohmann::json> track;
    QString track_text;
    QString genre_text;
    // "Waiting" for a waiting track, else the engine's status.
    DownloadStatus status = std::string();
    QString status_text;  // as column 3 shows it: a failure's short cause when its kind is known
    // Ended without its file; the status holds the engine's message (the tool tip).
    bool failed = false;
    QString file_path;
    QString quality_text;  // the quality it was queued with; empty when not known

    bool operator==(const QueueRow&) const = default;
};

// Finished, skipped and failed statuses alike; an integer (even 100) is running.
bool _is_done_download_status(const std::optional<DownloadStatus>& status);
// An outcome the engine itself sets: a completed path, "Done" or "Already downloaded".
bool _is_finished_download_status(const std::optional<DownloadStatus>& status, bool has_completed_path);
// The fallback for an engine that reports no failure kinds: a done status
// that is not finished, every error text of the store, ffmpeg or the disk.
// Wherever an entry has a typed failure its kind decides instead
// (EngineSnapshot::failed).
bool failed_by_status_text(const std::optional<DownloadStatus>& status, bool has_completed_path);
// "API napaka 401": the store no longer takes the session; signing in again
// may mend it. Read from the text only for a failure of no kind.
bool _is_sign_in_refusal(const DownloadStatus& status);
// A failure that may pass by itself: a time-out, a stalled or reset
// connection, a 5xx answer of the store. Never a 4xx refusal (a pre-order,
// a track not bought) nor an ffmpeg or file error. Read from the text only
// for a failure of no kind.
bool _is_transient_download_failure(const DownloadStatus& status);
// A number or a numeric text ("42", " 42.4 %"), rounded and clamped to 0-100.
std::optional<int> _extract_percent(const DownloadStatus& status);
// "{artists} - {name} ({mix}) | {bpm} BPM | {key} | {label}".
QString _format_download_row_text(const nlohmann::json& track, const QString& fallback_id);
// Column 3: "42%", the text, or "Queued" when empty.
QString status_display_text(const DownloadStatus& status);
// The status as lower-cased text (an integer as its digits).
std::string status_lower_text(const DownloadStatus& status);
// "Lossless (FLAC)", "High (AAC 256k)"...: a quality name as Settings words it;
// an unknown name as it is.
QString quality_display_text(const std::string& quality);
// The extension of `path`, lower case (".flac").
std::string lower_extension(const std::string& path);
// Whether `path` ("~" expanded) is a file on disk whose extension is `ext`:
// a download in the format an entry asks for. Any thread; looks at the disk.
bool file_present_as(const std::string& path, const std::string& ext);
// "s" unless n is 1: "row{s}", "item{s}".
QString plural_s(int n);
// Nearest integer, halves to the even neighbour (12.5 -> 12, 13.5 -> 14).
int round_half_even(double value);
// Overall progress of w waiting, a active and d done tracks, where
// `running_percent_sum` adds the percents 0-99 of the rows that show one.
int overall_progress(int waiting, int active, int done, double running_percent_sum);

}  // namespace veltrano
