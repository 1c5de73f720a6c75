// ffmpeg "-progress" lines. Property: a percent is always 0-100.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "downloader/ffmpeg_command.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes are the track's length, the rest is the line.
    long long total_ms = 0;
    const std::size_t head = size < sizeof total_ms ? size : sizeof total_ms;
    if (head > 0) std::memcpy(&total_ms, data, head);
    const std::string_view line(reinterpret_cast<const char*>(data) + head, size - head);
    for (long long total : {total_ms, 0LL, 300000LL}) {
        const auto percent = veltrano::_progress_percent(line, total);
        if (percent && (*percent < 0 || *percent > 100))
            veltrano::fuzz::violated("percent within 0-100", std::to_string(*percent));
    }
    return 0;
}
