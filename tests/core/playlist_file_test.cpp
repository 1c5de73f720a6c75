// The playlist file of a link's batch: its lines, its name, and that it
// replaces an older file of the same playlist whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "downloader/playlist_file.h"
#include "platform/paths.h"
#include "support/file_helpers.h"
#include "support/portable.h"

namespace {

namespace fs = std::filesystem;
using veltrano::PlaylistFileTrack;
using veltrano::path_from_utf8;

// Converts a path to UTF-8 text, the form the playlist functions take and return.
std::string utf8(const fs::path& path) { return veltrano::path_to_utf8(path); }

struct TextCase {
    const char* name;
    std::vector<PlaylistFileTrack> tracks;  // file paths relative to the folder
    std::string expected;                   // after "#EXTM3U\n#PLAYLIST:Mix\n"
};

class PlaylistFileText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlaylistFileText, LinesFollowTheLinkOrder) {
    const fs::path root = veltrano::testing::make_temp_folder("playlist-file-");
    std::vector<PlaylistFileTrack> tracks = GetParam().tracks;
    // Case paths are made absolute under the temporary folder, and the expected lines show them
    // relative to that folder again.
    for (PlaylistFileTrack& track : tracks)
        if (!track.file_path.empty()) track.file_path = utf8(root / path_from_utf8(track.file_path));
    const std::string text = veltrano::playlist_file_text(utf8(root), "Mix", tracks);
    std::string expected = GetParam().expected;
#ifdef _WIN32
    // On Windows the written paths use backslashes, so the expectation is converted.
    for (char& c : expected)
        if (c == '/') c = '\\';
#endif
    EXPECT_EQ(text, "#EXTM3U\n#PLAYLIST:Mix\n" + expected);
    fs::remove_all(root);
}

// Durations are written as given, including -1. Tracks with an empty path are left out and counted
// in one comment line whose verb agrees with the count. A line break in a title becomes a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaylistFileText,
    ::testing::Values(
        TextCase{"order_kept",
                 {{"B - Two.flac", "B - Two", 200}, {"A - One.flac", "A - One", 100}, {"C - Three.flac", "C - Three", -1}},
                 "#EXTINF:200,B - Two\nB - Two.flac\n#EXTINF:100,A - One\nA - One.flac\n"
                 "#EXTINF:-1,C - Three\nC - Three.flac\n"},
        TextCase{"failed_left_out_and_counted",
                 {{"A.m4a", "A", 10}, {"", "B", 20}, {"C.m4a", "C", 30}},
                 "# 1 of 3 tracks failed to download and is left out\n"
                 "#EXTINF:10,A\nA.m4a\n#EXTINF:30,C\nC.m4a\n"},
        TextCase{"all_failed",
                 {{"", "A", 10}, {"", "B", 20}},
                 "# 2 of 2 tracks failed to download and are left out\n"},
        TextCase{"subfolders_and_non_ascii_names",
                 {{"Björk/Jóga [7].flac", "Björk - Jóga", 305}, {"Ночь/Звезда.flac", "Кино - Звезда", 1}},
                 "#EXTINF:305,Björk - Jóga\nBjörk/Jóga [7].flac\n#EXTINF:1,Кино - Звезда\nНочь/Звезда.flac\n"},
        TextCase{"line_breaks_in_names_stay_on_one_line",
                 {{"x.flac", "Line\nbreak", 5}},
                 "#EXTINF:5,Line break\nx.flac\n"}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

TEST(PlaylistFile, FileOutsideTheFolderIsReachedFromIt) {
    const fs::path root = veltrano::testing::make_temp_folder("playlist-file-");
    const std::string text = veltrano::playlist_file_text(
        utf8(root / "lists"), "Mix", {{utf8(root / "music" / "a.flac"), "a", 1}});
    // A track outside the playlist's folder is written relative to that folder, climbing out with
    // ..
    EXPECT_NE(text.find(utf8(fs::path("../music/a.flac").make_preferred()) + "\n"), std::string::npos) << text;
    fs::remove_all(root);
}

TEST(PlaylistFile, NameIsCleanedLikeFileNames) {
    // The colon, slash and question mark are removed, leaving two blanks around where the slash
    // stood. A blank name becomes Playlist, and non-ASCII letters are kept.
    EXPECT_EQ(veltrano::playlist_file_name("Top 10: Techno / House?"), "Top 10 Techno  House.m3u8");
    EXPECT_EQ(veltrano::playlist_file_name("  "), "Playlist.m3u8");
    EXPECT_EQ(veltrano::playlist_file_name("Été à Zürich"), "Été à Zürich.m3u8");
    const std::string long_name = veltrano::playlist_file_name(std::string(400, 'x'));
    // A 400-character name is cut to fit within 255 bytes.
    EXPECT_LE(long_name.size(), 255u);
}

TEST(PlaylistFile, WrittenIntoTheFolderReplacingAnOlderOne) {
    const fs::path root = veltrano::testing::make_temp_folder("playlist-file-");
    // The old file is longer than the new text, so any tail left from it would show in the
    // comparison.
    veltrano::testing::write_all(root / "dl" / "Mix.m3u8", "old text that is longer than the new one\n");
    const std::string path =
        veltrano::write_playlist_file(utf8(root / "dl"), "Mix", {{utf8(root / "dl" / "a.flac"), "a", 1}});
    EXPECT_EQ(path_from_utf8(path), root / "dl" / "Mix.m3u8");
    EXPECT_EQ(veltrano::testing::read_all(path), "#EXTM3U\n#PLAYLIST:Mix\n#EXTINF:1,a\na.flac\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "dl")) ++entries;
    // A single directory entry shows the text landed in Mix.m3u8 with no temporary file left
    // beside it.
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
    fs::remove_all(root);
}

}  // namespace
