#pragma once
// The ffmpeg command line of one transfer and the reading of its progress lines.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloader/download_failure.h"
#include "downloader/output_naming.h"

namespace veltrano {

struct FfmpegTransfer {
    std::string program = "ffmpeg";  // found on PATH unless it holds a slash
    bool overwrite = false;       // "-y" when replacing a file, else "-n"
    std::string input_url;        // the store's download address (http or https)
    std::string cover_path;       // temporary cover file, or empty
    TagPairs tags;                // mapped tags, in order
    std::string title;
    std::string artists;
    std::string album;
    std::string container;        // muxer name, see _container_for
    std::string output_path;      // the temporary output file
    int stall_timeout_seconds = 30;  // a network input silent this long fails
};

// The full argument vector, "ffmpeg" first. The input may only use web
// protocols, and the container is named because the temporary output name
// carries no usable extension.
std::vector<std::string> _ffmpeg_args(const FfmpegTransfer& transfer);

// A text as one metadata value: NUL and other control characters would cut
// or garble the argument, so line breaks and tabs become blanks and the rest go.
std::string _metadata_text(std::string_view text);

// What ffmpeg's log line says went wrong with reading or writing the file,
// or nullopt for a line that is no such failure. ffmpeg 5.1 can end with exit
// code 0 after "Error writing trailer ...: No space left on device", after a
// reset or cut connection and after a stalled input, so these lines decide as
// much as the exit code; they also name the cause of a non-zero exit.
struct FfmpegProblem {
    bool stalled = false;  // the network input timed out
    bool input = false;    // the network side (the store's address), not the file
    FailureKind kind = FailureKind::Other;
    int http_status = 0;   // the media address's answer code, when ffmpeg names it
    std::string line;      // the log line without ffmpeg's "[http @ 0x...] " context
};
std::optional<FfmpegProblem> _ffmpeg_log_problem(std::string_view line);
// A log line without its leading "[name @ 0x...] " context tag, trimmed.
std::string _ffmpeg_log_text(std::string_view line);
// Whether the line is one of the "key=value" progress lines.
bool _is_progress_line(std::string_view line);

// Muxer for an output extension: "flac" for ".flac", else "ipod" (what
// ffmpeg picks for ".m4a" by itself).
std::string _container_for(const std::string& extension);


// UTF-8 text with undecodable bytes dropped.
std::string _utf8_clean(std::string_view bytes);

// Microseconds of one "out_time_ms=" progress line (the value is in
// microseconds despite its name), or nullopt for any other line.
std::optional<long long> _progress_micros(std::string_view line);

// Percent from one "-progress" output line, or nullopt when the line is not
// a usable "out_time_ms=" line. `total_ms` <= 0 counts as 1.
std::optional<int> _progress_percent(std::string_view line, long long total_ms);

}  // namespace veltrano
