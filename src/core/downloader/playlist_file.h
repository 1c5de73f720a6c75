#pragma once
// The playlist file a link's batch leaves in the download folder: an
// extended M3U in UTF-8 (.m3u8) that DJ and player software import.
// Plain file work, callable from any thread.
#include <string>
#include <vector>

namespace veltrano {

struct PlaylistFileTrack {
    // Empty: the track failed and is left out (and counted).
    std::string file_path;
    // "#EXTINF" text, "{artists} - {title}".
    std::string display;
    // Seconds; negative when unknown (written as -1).
    long long duration_seconds = -1;
};

// "{title}.m3u8", the title cleaned like a file name; "Playlist.m3u8" for an empty one.
std::string playlist_file_name(const std::string& title);
// The file's text for a playlist kept in `folder`: the tracks in the given
// order, paths relative to `folder` where they can be, failed ones counted in a comment.
std::string playlist_file_text(const std::string& folder, const std::string& title,
                               const std::vector<PlaylistFileTrack>& tracks);
// Writes the file into `folder` (replacing one of the same name, atomically)
// and returns its path. Throws std::exception on a write error.
std::string write_playlist_file(const std::string& folder, const std::string& title,
                                const std::vector<PlaylistFileTrack>& tracks);

}  // namespace veltrano
