/*
 * Checks, case by case, four things: how tag mapping text is parsed into per-format tag pairs, how
 * the ffmpeg argument list is built from a transfer description, how ffmpeg log and progress lines
 * are read, and which saved mapping text is in force. Mapping text goes through
 * _parse_tag_mappings into ordered flac and m4a lists. _metadata_from_mapping then applies the
 * list for one file extension to a track record. _ffmpeg_args places a transfer's tags ahead of
 * the built-in title, artist and album, between a fixed head of options and a fixed tail.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "downloader/ffmpeg_command.h"
#include "downloader/output_naming.h"
#include "text.h"

namespace veltrano {
namespace {

using nlohmann::json;

// Track record for the mapping tests: one artist, a genre and subgenre, and a release with label,
// date and catalog number but no release artists or track count, so mappings of those two yield
// nothing.
json sample_track() {
    return json::parse(R"({
        "id": 5, "name": "Song", "artists": [{"name": "X"}], "number": 2, "bpm": 128, "isrc": "ISRC1",
        "key": {"name": "C Major"}, "genre": {"name": "House"}, "subgenre": {"name": "Deep"},
        "release": {"name": "Album", "label": {"name": "Lbl"}, "new_release_date": "2022-02-02",
                    "catalog_number": "C1"}
    })");
}

TEST(NamingTagsTest, ParseRules) {
    // Each line exercises one parsing rule: a lone CR also ends a line, and the format prefix
    // ignores case. Lines are dropped when they are comments (even indented), lack "=" or a dot
    // before it, or have an empty key, an empty or quoted-empty value, or an unknown format.
    // Nested quotes of both kinds are peeled, so "'q'" gives q.
    const auto m = _parse_tag_mappings(
        "# comment\r\n"
        "   \n"
        "FLAC.track_name = \"TITLE\"\r"
        "flac.track_bpm = 'bpm'\n"
        "flac.track_name = NAME2\n"   // replaces the target, keeps the first position
        "m4a.track_key=KEY\n"
        "ogg.track_name = X\n"          // unsupported format
        "flac.no_equals\n"
        "track_name = v.1\n"            // the only point is right of "="
        "flac. = EMPTYKEY\n"
        "flac.track_isrc = \n"
        "flac.track_isrc = \"\"\n"
        "  # flac.track_genre = G\n"
        "m4a.track_bpm = \"'q'\"");
    // Only two flac entries survive: NAME2 sits in the slot TITLE took first, and bpm has lost its
    // quotes.
    EXPECT_EQ(m.flac, (TagMap{{"track_name", "NAME2"}, {"track_bpm", "bpm"}}));
    EXPECT_EQ(m.m4a, (TagMap{{"track_key", "KEY"}, {"track_bpm", "q"}}));
}

TEST(NamingTagsTest, MetadataPerFormat) {
    const auto m = _parse_tag_mappings(
        "flac.track_bpm = bpm\n"
        "flac.track_genre_with_subgenre = GENRE\n"
        "flac.release_artists = ALBUMARTIST\n"
        "flac.track_remixers = REMIXER\n"  // empty value: skipped
        "m4a.track_bpm = bpm\n"
        "m4a.track_key = Bpm_RAW\n"
        "m4a.track_isrc = isrc_raw\n"
        "m4a.track_name = _raw\n"  // names no tag: skipped
        "m4a.release_year = year\n");
    // Flac keeps the tag name as written (bpm stays lowercase) and matches the extension without
    // case. ALBUMARTIST and REMIXER are absent rather than empty, because the release has no
    // artists and the track no remixers.
    EXPECT_EQ(_metadata_from_mapping(sample_track(), ".FLAC", m),
              (TagPairs{{"bpm", "128"}, {"GENRE", "House/Deep"}}));
    // For m4a, tag names are upper-cased unless they end in _raw, in any case, which keeps the
    // rest as written: bpm gives BPM, Bpm_RAW gives Bpm, isrc_raw gives isrc, and _raw alone names
    // nothing. The year 2022 is taken from the date 2022-02-02.
    EXPECT_EQ(_metadata_from_mapping(sample_track(), ".m4a", m),
              (TagPairs{{"BPM", "128"}, {"Bpm", "C Major"}, {"isrc", "ISRC1"}, {"YEAR", "2022"}}));
}

TEST(NamingTagsTest, FormatWithoutLinesGetsTheBuiltInThree) {
    const auto m = _parse_tag_mappings("flac.track_name = TITLE\n");
    // A format with no mapping lines falls back to lower-case title, artist and album, even though
    // flac has lines of its own.
    EXPECT_EQ(_metadata_from_mapping(sample_track(), ".m4a", m),
              (TagPairs{{"title", "Song"}, {"artist", "X"}, {"album", "Album"}}));
    // Unlike mapped tags, these three are emitted even when the record gives them no value.
    EXPECT_EQ(_metadata_from_mapping(json{{"id", 1}}, ".flac", _parse_tag_mappings("")),
              (TagPairs{{"title", ""}, {"artist", ""}, {"album", ""}}));
}

TEST(NamingTagsTest, DefaultMappingText) {
    const std::string& text = _default_tag_mappings_text();
    // The flac block comes first, a blank line separates it from the m4a block, and the text ends
    // in a newline. Thirteen lines per format plus the blank line give the 27 newlines.
    EXPECT_EQ(text.substr(0, 30), "flac.track_name = TITLE\nflac.t");
    EXPECT_NE(text.find("flac.release_label = LABEL\n\nm4a.track_name = TITLE\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 26), "m4a.release_label = LABEL\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 27);

    const auto m = _parse_tag_mappings(text);
    ASSERT_EQ(m.flac.size(), 13u);
    // The blocks differ at the fourth entry: flac fills GENRE from the subgenre when one exists,
    // m4a from the genre. The sample track therefore gets Deep for flac and House for m4a.
    EXPECT_EQ(m.flac[3], (std::pair<std::string, std::string>{"track_subgenre_or_genre", "GENRE"}));
    EXPECT_EQ(m.m4a[3], (std::pair<std::string, std::string>{"track_genre", "GENRE"}));
    const auto flac = _metadata_from_mapping(sample_track(), ".flac", m);
    const TagPairs expected = {{"TITLE", "Song"}, {"ARTIST", "X"}, {"TRACKNUMBER", "2"}, {"GENRE", "Deep"},
                               {"KEY", "C Major"}, {"BPM", "128"}, {"ISRC", "ISRC1"}, {"ALBUM", "Album"},
                               {"DATE", "2022-02-02"}, {"CATALOGNUMBER", "C1"}, {"LABEL", "Lbl"}};
    EXPECT_EQ(flac, expected);  // the release names no artists and no track count
    EXPECT_EQ(_metadata_from_mapping(sample_track(), ".m4a", m)[3], (std::pair<std::string, std::string>{"GENRE", "House"}));
}

// ALBUMARTIST and TOTALTRACKS of the default mapping come from the release:
// its artists joined like the track's, its track count (or its track list).
TEST(NamingTagsTest, ReleaseArtistsAndTrackCountReachTheirTags) {
    // tags_of copies the given keys into the sample release and keeps only ALBUMARTIST and
    // TOTALTRACKS, so each case shows just what those keys produce.
    const auto m = _parse_tag_mappings(_default_tag_mappings_text());
    const auto tags_of = [&](const json& release, const char* extension) {
        json t = sample_track();
        for (const auto& [key, value] : release.items()) t["release"][key] = value;
        std::map<std::string, std::string> out;
        for (const auto& [tag, value] : _metadata_from_mapping(t, extension, m))
            if (tag == "ALBUMARTIST" || tag == "TOTALTRACKS") out[tag] = value;
        return out;
    };
    using Tags = std::map<std::string, std::string>;
    // The nameless second artist still takes a slot in the join, giving A, , C; both formats
    // receive the same values.
    const json both = {{"artists", {{{"name", "A"}}, {{"id", 2}}, {{"name", "C"}}}}, {"track_count", 9}};
    EXPECT_EQ(tags_of(both, ".flac"), (Tags{{"ALBUMARTIST", "A, , C"}, {"TOTALTRACKS", "9"}}));
    EXPECT_EQ(tags_of(both, ".m4a"), (Tags{{"ALBUMARTIST", "A, , C"}, {"TOTALTRACKS", "9"}}));
    // A numeric string count is read as a number, so 012 gives 12; with no count, the length of
    // the tracks list is used instead.
    EXPECT_EQ(tags_of({{"track_count", "012"}}, ".flac"), (Tags{{"TOTALTRACKS", "12"}}));
    EXPECT_EQ(tags_of({{"tracks", {{{"id", 1}}, {{"id", 2}}}}}, ".flac"), (Tags{{"TOTALTRACKS", "2"}}));
    // Zero, negative, non-numeric and null counts, and an empty artist list, produce no tag at all
    // rather than an empty one.
    for (const json& nothing : {json{{"track_count", 0}}, json{{"track_count", -3}}, json{{"track_count", "x"}},
                                json{{"track_count", nullptr}, {"artists", json::array()}}})
        EXPECT_EQ(tags_of(nothing, ".flac"), Tags{}) << nothing.dump();
    // Only the mapping sees them: a naming template does not.
    EXPECT_EQ(_template_context(sample_track()).count("release_artists"), 0u);
}

// The mapping the File Rules page shows is the one the engine applies: the
// default until something is saved, then the saved text as it stands.
TEST(NamingTagsTest, MappingInForceIsTheSavedTextOrTheDefault) {
    namespace fs = std::filesystem;
    // The folder name carries the process id so that test processes running at the same time do
    // not share a config file.
    const fs::path dir = fs::temp_directory_path() / ("veltrano-mapping-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ConfigManager config((dir / "config.json").string());
    // Before anything is saved, the default text is in force.
    EXPECT_EQ(_tag_mappings_text(config), _default_tag_mappings_text());
    const struct {
        ConfigValue saved;
        std::string in_force;
    } cases[] = {{nullptr, _default_tag_mappings_text()}, {"", ""}, {"m4a.track_bpm = BPM\n", "m4a.track_bpm = BPM\n"}};
    for (const auto& c : cases) {
        config.set("tag_mappings_text", c.saved);
        EXPECT_EQ(_tag_mappings_text(config), c.in_force) << c.saved.dump();
    }
    fs::remove_all(dir);
}

TEST(FfmpegCommandTest, ArgumentOrderWithAndWithoutCover) {
    FfmpegTransfer t;
    t.input_url = "https://cdn.test/a.flac";
    t.tags = {{"TITLE", "Mapped"}, {"BPM", "120"}};
    t.title = "T";
    t.artists = "A";
    t.album = "";
    t.container = "flac";
    t.output_path = "/d/.part";
    // Fixed leading arguments: -n refuses to overwrite, input is limited to web protocols, and the
    // read timeout is in microseconds, 30 seconds unless set.
    const std::vector<std::string> head = {"ffmpeg", "-n", "-hide_banner", "-loglevel", "warning",
                                           "-protocol_whitelist", "http,https,tcp,tls", "-rw_timeout", "30000000",
                                           "-i", "https://cdn.test/a.flac"};
    // Mapped tags come before the built-in title, artist and album, and an empty album is still
    // passed as album=. Progress goes to standard output as key=value lines.
    const std::vector<std::string> tail = {"-c", "copy", "-id3v2_version", "3", "-metadata", "TITLE=Mapped",
                                           "-metadata", "BPM=120", "-metadata", "title=T", "-metadata",
                                           "artist=A", "-metadata", "album=", "-progress", "pipe:1",
                                           "-nostats", "-f", "flac", "/d/.part"};
    // expect splices the optional cover arguments between the fixed head and tail.
    auto expect = [&](std::vector<std::string> middle) {
        std::vector<std::string> all = head;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Without a cover, only the first stream of the first input is mapped.
    EXPECT_EQ(_ffmpeg_args(t), expect({"-map", "0:0"}));
    t.cover_path = "/d/cover_1.jpg";
    // A cover adds a second input, maps its first stream too, and marks that stream as an attached
    // picture.
    EXPECT_EQ(_ffmpeg_args(t), expect({"-i", "/d/cover_1.jpg", "-map", "0:0", "-map", "1:0", "-disposition:v",
                                       "attached_pic"}));
    t.overwrite = true;
    // overwrite swaps -n for -y in the second position.
    EXPECT_EQ(_ffmpeg_args(t)[1], "-y");
    EXPECT_EQ(_container_for(".FLAC"), "flac");
    // m4a output is written through the ipod muxer.
    EXPECT_EQ(_container_for(".m4a"), "ipod");
}

TEST(FfmpegCommandTest, ValuesLoseControlCharactersAndBadTagNamesAreLeftOut) {
    FfmpegTransfer t;
    t.input_url = "https://cdn.test/a.flac";
    t.output_path = "/d/.part";
    t.stall_timeout_seconds = 5;
    // A NUL would cut the argument where the operating system reads it.
    t.tags = {{"BPM", std::string("12\0" "6", 4)}, {"A=B", "x"}, {"", "y"}, {"KEY\x01", "F\tMinor\x1b[31m\n"}};
    t.title = std::string("T\0itle", 6);
    const auto args = _ffmpeg_args(t);
    auto metadata = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-metadata") out.push_back(args[i + 1]);
        return out;
    }();
    // The NUL is dropped (126) and the built-in three follow the mapped tags. Tab and newline
    // become spaces, while the escape byte goes but its printable rest stays. The control byte is
    // stripped from KEY\x01, and the tags named A=B or empty are left out.
    EXPECT_EQ(metadata, (std::vector<std::string>{"BPM=126", "KEY=F Minor[31m ", "title=Title", "artist=", "album="}));
    // stall_timeout_seconds sets the read timeout: 5 seconds becomes 5000000 microseconds.
    EXPECT_EQ(std::find(args.begin(), args.end(), "-rw_timeout")[1], "5000000");

    // Mapping lines whose tag would carry "=" or a control character are left out when read.
    const auto m = _parse_tag_mappings(
        "m4a.release_upc==\nm4a.track_bpm = A=B\nm4a.isrc = IS\x03RC\nm4a.track_key = KEY\n");
    // The = value, the A=B value and the \x03 byte each disqualify their lines, so only track_key
    // remains.
    EXPECT_EQ(m.m4a, (TagMap{{"track_key", "KEY"}}));
}

TEST(FfmpegCommandTest, LogLinesThatMeanAFailedTransfer) {
    struct Case {
        const char* line;
        bool problem;
        bool stalled;
        FailureKind kind;
        int http_status;
    };
    constexpr auto Other = FailureKind::Other;
    // Each row gives whether the line is a failure, whether it counts as a stall, its kind and any
    // HTTP status. A 5XX reply is reported as 500, and only the timeout rows are stalls. On
    // Windows an Unknown error from a web address also counts as a timeout.
    const Case cases[] = {
        {"Error writing trailer of /d/.part: No space left on device", true, false, FailureKind::DiskFull, 0},
        {"av_interleaved_write_frame(): Disk quota exceeded", true, false, FailureKind::DiskFull, 0},
        {"Error writing trailer of /d/.part: Input/output error", true, false, Other, 0},
        {"/d/.part: Permission denied", true, false, FailureKind::FolderNotWritable, 0},
        {"/d/.part: Read-only file system", true, false, FailureKind::FolderNotWritable, 0},
        {"[http @ 0x1] Stream ends prematurely at 16384, should be 32487", true, false, FailureKind::ConnectionDropped, 0},
        {"http://127.0.0.1:1/x.flac: Connection reset by peer", true, false, FailureKind::ConnectionDropped, 0},
        {"http://127.0.0.1:1/x.flac: End of file", true, false, FailureKind::ConnectionDropped, 0},
        {"http://127.0.0.1:1/x.flac: Input/output error", true, false, FailureKind::ConnectionDropped, 0},
        {"[tcp @ 0x1] Connection to tcp://127.0.0.1:1 failed: Connection refused", true, false,
         FailureKind::ConnectionDropped, 0},
        {"[http @ 0x1] HTTP error 503 Service Unavailable", true, false, FailureKind::StoreRefused, 503},
        {"http://h/x: Server returned 5XX Server Error reply", true, false, FailureKind::StoreRefused, 500},
        {"http://h/x: Server returned 403 Forbidden (access denied)", true, false, FailureKind::StoreRefused, 403},
        {"http://127.0.0.1:1/x.flac: Connection timed out", true, true, FailureKind::TimedOut, 0},
        {"http://127.0.0.1:1/x.flac: timed out", true, true, FailureKind::TimedOut, 0},
#ifdef _WIN32
        {"http://127.0.0.1:1/x.flac: Unknown error", true, true, FailureKind::TimedOut, 0},
#endif
        {"out_time_ms=5000", false, false, Other, 0},
        {"progress=end", false, false, Other, 0},
        {"[flac @ 0x1] invalid sync code", false, false, Other, 0},
        {"[flac @ 0x1] End of file", false, false, Other, 0},  // a demuxer's note, not a failure
        {"", false, false, Other, 0},
    };
    for (const auto& k : cases) {
        const auto problem = _ffmpeg_log_problem(k.line);
        EXPECT_EQ(problem.has_value(), k.problem) << k.line;
        if (problem) {
            EXPECT_EQ(problem->stalled, k.stalled) << k.line;
            // Kinds are compared by name so that a mismatch prints readable text.
            EXPECT_STREQ(failure_kind_name(problem->kind), failure_kind_name(k.kind)) << k.line;
            EXPECT_EQ(problem->http_status, k.http_status) << k.line;
        }
    }
    EXPECT_EQ(_ffmpeg_log_problem("[http @ 0x55d1c0a3b940] HTTP error 503 Service Unavailable")->line,
              "HTTP error 503 Service Unavailable")
        << "the context tag means nothing to a reader";
}

TEST(FfmpegCommandTest, WebAddressesOnly) {
    // Only http and https, in any letter case, followed by something after the slashes, are
    // accepted. Bare schemes, local paths, other protocols, option-like text and lookalike schemes
    // are refused.
    for (const char* ok : {"http://h/x", "HTTPS://h/x"}) EXPECT_TRUE(is_web_address(ok)) << ok;
    for (const char* bad : {"", "http://", "file:///etc/passwd", "/etc/passwd", "concat:a|b", "ftp://h/x",
                            "-i", "httpx://h"})
        EXPECT_FALSE(is_web_address(bad)) << bad;
}

TEST(FfmpegCommandTest, ProgressLines) {
    struct Case {
        const char* line;
        long long total_ms;
        std::optional<int> expected;
    };
    // Despite its name, out_time_ms holds microseconds: 5000000 against a 10000 ms length is 5000
    // ms, so 50 percent. 9999999 truncates to 99, and larger times are capped at 100.
    const Case cases[] = {
        {"out_time_ms=5000000", 10000, 50},
        {"  out_time_ms=2500000 \r", 10000, 25},
        {"out_time_ms=9999999", 10000, 99},
        {"out_time_ms=20000000", 10000, 100},
        {"out_time_ms=N/A", 10000, std::nullopt},
        {"out_time_ms=", 10000, std::nullopt},
        {"out_time_ms=12=34", 10000, 0},          // text up to a further "="
        {"out_time_ms=-5000", 10000, 0},          // early negative times stay at 0
        {"out_time_ms=1500", 0, 100},             // no length: any time above zero is 100
        {"out_time_ms=0", 0, 0},
        {"out_time=00:00:01.000000", 10000, std::nullopt},
        {"progress=end", 10000, std::nullopt},
    };
    // Non-numeric or empty values and other keys give nullopt rather than zero.
    for (const auto& k : cases) EXPECT_EQ(_progress_percent(k.line, k.total_ms), k.expected) << k.line;
    // _utf8_clean drops the invalid \xff byte and the incomplete sequence at the end, while
    // keeping the complete two-byte sequence between them.
    EXPECT_EQ(_utf8_clean("a\xff" "b\xc3\xa9\xe2\x82"), "ab\xc3\xa9");
}

}  // namespace
}  // namespace veltrano
