#pragma once
// Names of the engine's temporary files and the removal of those that a
// process left behind when it died (killed, crashed, power cut).
//
// Every temporary name carries the id of the process that made it:
//   ".veltrano-{track id}-{pid}-{n}.part"   output being written (in the target folder),
//                                           also with a further suffix while it is rewritten
//   ".veltrano-cover-{track id}-{pid}{.jpg|.png|.img}" fetched cover (in the download folder)
#include <string>

namespace veltrano {

// A fresh temporary output name in the folder of `final_path`; the
// existing-file search never matches it (its extension is ".part").
std::string _temporary_output_path(const std::string& final_path, long long track_id);

// The cover file name (no folder) for a track id text and an image extension.
std::string _temporary_cover_name(const std::string& track_id, const std::string& extension);

// The process id a temporary name of ours carries; 0 for any other name.
long _temporary_owner(const std::string& file_name);

// Removes the temporaries directly in `folder` whose process no longer runs
// on this machine. Never throws; returns how many were removed.
int _remove_stale_temporaries(const std::string& folder);

}  // namespace veltrano
