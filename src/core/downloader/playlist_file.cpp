#include "downloader/playlist_file.h"

#include <filesystem>
#include <system_error>

#include "downloader/output_naming.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace veltrano {

namespace fs = std::filesystem;

namespace {

// One line of text: a title or a name must not start a line of its own.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Relative to the playlist's folder where the file lies on the same root,
// so the folder can be moved or shared with its playlist; else absolute.
std::string entry_path(const fs::path& folder, const std::string& file_path) {
    std::error_code ec;
    const fs::path file = fs::absolute(path_from_utf8(file_path), ec).lexically_normal();
    if (ec) return file_path;
    fs::path relative = file.lexically_relative(folder);
    if (relative.empty()) relative = file;
    return path_to_utf8(relative.make_preferred());
}

}  // namespace

std::string playlist_file_name(const std::string& title) {
    // Cut like a track's base name: room for the extension within 255 bytes.
    std::string base = _sanitize_component(title, "Playlist");
    base = _sanitize_component(_utf8_prefix_bytes(_utf8_prefix(base, MAX_BASE_NAME_CHARS), MAX_BASE_NAME_BYTES),
                               "Playlist");
    return base + ".m3u8";
}

std::string playlist_file_text(const std::string& folder, const std::string& title,
                               const std::vector<PlaylistFileTrack>& tracks) {
    std::error_code ec;
    fs::path base = fs::absolute(path_from_utf8(folder), ec).lexically_normal();
    if (ec) base = path_from_utf8(folder);
    std::size_t failed = 0;
    for (const PlaylistFileTrack& track : tracks)
        if (track.file_path.empty()) ++failed;

    std::string text = "#EXTM3U\n";
    text += "#PLAYLIST:" + one_line(title) + "\n";
    if (failed > 0) {
        text += "# " + std::to_string(failed) + " of " + std::to_string(tracks.size()) + " track" +
                (tracks.size() == 1 ? "" : "s") + " failed to download and " + (failed == 1 ? "is" : "are") +
                " left out\n";
    }
    for (const PlaylistFileTrack& track : tracks) {
        if (track.file_path.empty()) continue;
        const long long seconds = track.duration_seconds < 0 ? -1 : track.duration_seconds;
        text += "#EXTINF:" + std::to_string(seconds) + "," + one_line(track.display) + "\n";
        text += one_line(entry_path(base, track.file_path)) + "\n";
    }
    return text;
}

std::string write_playlist_file(const std::string& folder, const std::string& title,
                                const std::vector<PlaylistFileTrack>& tracks) {
    fs::create_directories(path_from_utf8(folder));
    const std::string path = path_to_utf8(path_from_utf8(folder) / path_from_utf8(playlist_file_name(title)));
    write_file_atomic(path, playlist_file_text(folder, title, tracks));
    return path;
}

}  // namespace veltrano
