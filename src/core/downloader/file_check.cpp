/*
 * Decides whether a finished transfer's file is whole: ffmpeg must have sent its final report,
 * TagLib must read the file's headers as FLAC or MP4 with a length above zero, and that length is
 * compared with what ffmpeg reported copying.
 */
#include "downloader/file_check.h"

#include <taglib/flacfile.h>
#include <taglib/mp4file.h>

#include <algorithm>
#include <memory>

#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace {

// Rounds to tenths with a comma as the decimal sign: 1234 ms gives 12 tenths, "1,2"; 1250 ms gives
// 13, "1,3".
std::string seconds_text(long long ms) {
    const long long tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

}  // namespace

std::string _incomplete_reason(const std::string& path, const std::string& extension, const TransferReport& report) {
    if (!report.finished) return "ffmpeg ni končal prenosa";
    const auto native = path_from_utf8(path);
    int length_ms = 0;
    bool valid = false;
    if (to_lower_ascii(extension) == ".flac") {
        TagLib::FLAC::File file(native.c_str(), true, TagLib::AudioProperties::Fast);
        valid = file.isValid() && file.audioProperties();
        if (valid) length_ms = file.audioProperties()->lengthInMilliseconds();
    } else {
        TagLib::MP4::File file(native.c_str(), true, TagLib::AudioProperties::Fast);
        valid = file.isValid() && file.audioProperties();
        if (valid) length_ms = file.audioProperties()->lengthInMilliseconds();
    }
    if (!valid || length_ms <= 0) return "prenesena datoteka ni veljavna zvočna datoteka";
    // Without any "out_time_ms" line (-1), no comparison is possible and a valid file passes.
    if (report.muxed_ms >= 0) {
        // Example: a 200000 ms file allows 2000 ms, so 197000 ms copied fails; a 60000 ms file
        // allows 1000 ms.
        const long long tolerance = std::max<long long>(1000, length_ms / 100);
        if (length_ms - report.muxed_ms > tolerance)
            return "prenesena datoteka ni cela (zapisanih " + seconds_text(report.muxed_ms) + " od " +
                   seconds_text(length_ms) + " s zvoka)";
    }
    return {};
}

}  // namespace veltrano
