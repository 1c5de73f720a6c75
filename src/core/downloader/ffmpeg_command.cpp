#include "downloader/ffmpeg_command.h"

#include "text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace veltrano {

std::vector<std::string> _ffmpeg_args(const FfmpegTransfer& t) {
    std::vector<std::string> args = {t.program, t.overwrite ? "-y" : "-n",
                                     // Standard error joins the progress lines: errors and
                                     // warnings only (a media address's "HTTP error 503" is
                                     // a warning), never the stream's metadata.
                                     "-hide_banner", "-loglevel", "warning",
                                     // Only web protocols for the store's address: no local
                                     // files or other protocols, also not through redirects
                                     // or playlists inside the stream.
                                     "-protocol_whitelist", "http,https,tcp,tls",
                                     // A dead connection ends the read instead of blocking for ever.
                                     "-rw_timeout", std::to_string(static_cast<long long>(t.stall_timeout_seconds) * 1000000),
                                     "-i", t.input_url};
    if (!t.cover_path.empty()) {
        args.emplace_back("-i");
        args.push_back(t.cover_path);
        for (const char* a : {"-map", "0:0", "-map", "1:0", "-disposition:v", "attached_pic"}) args.emplace_back(a);
    } else {
        for (const char* a : {"-map", "0:0"}) args.emplace_back(a);
    }
    for (const char* a : {"-c", "copy", "-id3v2_version", "3"}) args.emplace_back(a);
    for (const auto& [tag, value] : t.tags) {
        const std::string name = _metadata_text(tag);
        if (name.empty() || name.find('=') != std::string::npos) continue;
        args.emplace_back("-metadata");
        args.push_back(name + "=" + _metadata_text(value));
    }
    for (const auto& [tag, value] : {std::pair<const char*, const std::string&>{"title", t.title},
                                     {"artist", t.artists},
                                     {"album", t.album}}) {
        args.emplace_back("-metadata");
        args.push_back(std::string(tag) + "=" + _metadata_text(value));
    }
    for (const char* a : {"-progress", "pipe:1", "-nostats"}) args.emplace_back(a);
    if (!t.container.empty()) {
        args.emplace_back("-f");
        args.push_back(t.container);
    }
    args.push_back(t.output_path);
    return args;
}

std::string _metadata_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') out += ' ';
        else if (u >= 0x20 && u != 0x7F) out += c;
    }
    return out;
}

bool _is_progress_line(std::string_view line) {
    line = trim_view(line);
    return line.find('=') != std::string_view::npos && line.find(' ') == std::string_view::npos;
}

std::string _ffmpeg_log_text(std::string_view line) {
    line = trim_view(line);
    // "[http @ 0x55d1c0a3b940] Stream ends prematurely ...": the context names
    // ffmpeg's component and an address that means nothing to a reader.
    if (!line.empty() && line.front() == '[') {
        const auto close = line.find("] ");
        if (close != std::string_view::npos && line.substr(0, close).find(" @ ") != std::string_view::npos)
            line = trim_view(line.substr(close + 2));
    }
    return std::string(line);
}

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Lines about the store's address: ffmpeg names the address or its network layers.
bool is_input_line(std::string_view line) {
    for (const std::string_view prefix : {"http://", "https://", "[http @", "[https @", "[tcp @", "[tls @"})
        if (line.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// "HTTP error 503 Service Unavailable" (warning) and "Server returned 403
// Forbidden" or "... 5XX Server Error reply" (error): the answer code, or 0.
int http_status_in(std::string_view line) {
    for (const std::string_view marker : {"HTTP error ", "Server returned "}) {
        const auto at = line.find(marker);
        if (at == std::string_view::npos) continue;
        const std::string_view code = line.substr(at + marker.size(), 3);
        if (code.size() < 3 || code[0] < '1' || code[0] > '5') continue;
        if (std::isdigit(static_cast<unsigned char>(code[1])) && std::isdigit(static_cast<unsigned char>(code[2])))
            return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        if (code.substr(1) == "XX") return (code[0] - '0') * 100;  // the class only
    }
    return 0;
}

}  // namespace

std::optional<FfmpegProblem> _ffmpeg_log_problem(std::string_view line) {
    line = trim_view(line);
    // Progress lines ("key=value") share the pipe; they are never log lines.
    if (line.empty() || _is_progress_line(line)) return std::nullopt;
    FfmpegProblem problem;
    problem.line = _ffmpeg_log_text(line);
    problem.input = is_input_line(line);
    // A read that hit -rw_timeout. The C library names the error: "Connection
    // timed out" (glibc), "Operation timed out" (BSD), "timed out" (Windows'
    // UCRT); an ffmpeg.exe on the older MSVCRT has no text for it at all.
    static constexpr std::string_view kStalled[] = {"timed out"
#ifdef _WIN32
                                                    , ": Unknown error"
#endif
    };
    for (const auto marker : kStalled)
        if (contains(line, marker)) {
            problem.stalled = true;
            problem.input = true;
            problem.kind = FailureKind::TimedOut;
            return problem;
        }
    if (const int status = http_status_in(line); status != 0) {
        problem.input = true;
        problem.kind = FailureKind::StoreRefused;
        problem.http_status = status;
        return problem;
    }
    static constexpr std::string_view kDropped[] = {"Connection reset by peer", "Stream ends prematurely",
                                                    "End of file", "Connection refused", "Connection aborted",
                                                    "Network is unreachable", "No route to host",
                                                    "Input/output error", "Broken pipe", "Error during demuxing"};
    static constexpr std::string_view kDiskFull[] = {"No space left on device", "Disk quota exceeded",
                                                     "File too large"};
    static constexpr std::string_view kNotWritable[] = {"Permission denied", "Read-only file system"};
    static constexpr std::string_view kWriteFailed[] = {"Error writing trailer", "av_interleaved_write_frame()",
                                                        "Error closing file", "Error muxing a packet",
                                                        "Error submitting a packet to the muxer"};
    // The file side first: "Error writing trailer of x: Input/output error" is the disk's.
    for (const auto marker : kDiskFull)
        if (contains(line, marker)) {
            problem.input = false;
            problem.kind = FailureKind::DiskFull;
            return problem;
        }
    for (const auto marker : kNotWritable)
        if (contains(line, marker) && !problem.input) {
            problem.kind = FailureKind::FolderNotWritable;
            return problem;
        }
    for (const auto marker : kWriteFailed)
        if (contains(line, marker)) {
            problem.input = false;
            return problem;
        }
    for (const auto marker : kDropped) {
        if (!contains(line, marker)) continue;
        // "Stream ends prematurely" comes from the http layer; the rest name the address.
        if (problem.input || marker == "Stream ends prematurely" || marker == "Error during demuxing") {
            problem.input = true;
            problem.kind = FailureKind::ConnectionDropped;
            return problem;
        }
        // About the file: only a failed write counts, not a demuxer's "End of file" note.
        if (marker == "Input/output error" || marker == "Broken pipe") return problem;
    }
    return std::nullopt;
}

std::string _container_for(const std::string& extension) {
    return to_lower_ascii(extension) == ".flac" ? "flac" : "ipod";
}

std::string _utf8_clean(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || (len == 2 && c < 0xC2) || (len == 4 && c > 0xF4) || i + len > bytes.size()) {
            ++i;  // undecodable: dropped
            continue;
        }
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) valid = false;
        if (valid && len == 3) {
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) valid = false;
        }
        if (valid && len == 4) {
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) valid = false;
        }
        if (!valid) {
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

std::optional<long long> _progress_micros(std::string_view line) {
    line = trim_view(line);
    static constexpr std::string_view kKey = "out_time_ms=";
    if (line.substr(0, kKey.size()) != kKey) return std::nullopt;
    std::string_view value = line.substr(kKey.size());
    value = value.substr(0, value.find('='));
    value = trim_view(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    long long micros = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), micros);
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
    return micros;
}

std::optional<int> _progress_percent(std::string_view line, long long total_ms) {
    const std::optional<long long> micros = _progress_micros(line);
    if (!micros) return std::nullopt;
    const long long total = total_ms > 0 ? total_ms : 1;
    const long double ms = static_cast<long double>(*micros) / 1000.0L;
    const long double percent = ms / static_cast<long double>(total) * 100.0L;
    // ffmpeg reports negative times before the first packet; percent stays in 0..100.
    if (percent <= 0) return 0;
    if (percent >= 100) return 100;
    return static_cast<int>(percent);
}

}  // namespace veltrano
