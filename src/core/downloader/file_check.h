#pragma once
// The completeness check of a finished transfer, run before the file may
// replace anything.
#include <string>

namespace veltrano {

// How the transfer's ffmpeg run ended, as its progress lines told.
struct TransferReport {
    bool finished = false;     // the final "progress=end" report came
    long long muxed_ms = -1;   // last "out_time_ms", in milliseconds; -1 when none came
};

// Why the file at `path` (a ".flac" or ".m4a" stream by `extension`) cannot
// count as a whole download, as a Slovenian text; "" when it is whole.
// Cheap: TagLib reads the headers only. A file counts as whole when ffmpeg
// reached its final report, TagLib opens it as its container with audio
// properties and a length above zero, and the length the file declares is no
// more than max(1 s, 1 %) above what ffmpeg reported having copied (a FLAC
// header copied from the source declares the whole track even when the
// stream ended early).
std::string _incomplete_reason(const std::string& path, const std::string& extension, const TransferReport& report);

}  // namespace veltrano
