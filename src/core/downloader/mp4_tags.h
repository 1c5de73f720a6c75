#pragma once
// Mapped tags that ffmpeg's MP4 muxer does not store. It keeps only the keys
// it has an atom for (title, artist, date, ...) and silently drops the rest,
// so TRACKNUMBER, BPM, ISRC or LABEL of the mapping would never reach an M4A
// file. After the transfer, TagLib writes those: upper-case names through its
// property names (BPM becomes `tmpo`, TRACKNUMBER `trkn`, others iTunes
// free-form items), names kept as written (the `_raw` form) as free-form
// items under exactly that name.
#include <string>

#include "downloader/output_naming.h"

namespace veltrano {

// True when ffmpeg's MP4 muxer stores `tag` itself (compared without case).
bool _mp4_muxer_keeps(const std::string& tag);

// Writes the pairs of `tags` the muxer dropped into the MP4 file at `path`.
// Throws VeltranoError when the file cannot be read or saved.
void _write_dropped_mp4_tags(const std::string& path, const TagPairs& tags);

}  // namespace veltrano
