/*
 * Checks how a track record becomes an output path. _template_context flattens the record into
 * named text fields, and _render_template fills a name template from them. _sanitize_component
 * makes each piece usable as a file or folder name, and _build_output_path joins the download
 * folder, subfolder template, file template and extension, creating folders and choosing a free
 * name. _existing_download_path searches a folder tree for an earlier file with the same id, and
 * _ensure_inside_folder is the last check that a path stays under the download folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "downloader/output_naming.h"
#include "platform/paths.h"
#include "errors.h"

#include "support/portable.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Record with every field filled, including padded genre and label names and two release dates, to
// show trimming and which date wins.
json full_track() {
    return json::parse(R"({
        "id": 7, "name": "Title", "mix_name": "Extended Mix", "slug": "title",
        "artists": [{"name": "A"}, {"name": "B"}], "remixers": [{"name": "R"}],
        "number": 3, "length": "6:01", "bpm": 124, "key": {"name": "A Minor"},
        "genre": {"name": " Techno ", "id": 6}, "subgenre": {"name": "Peak Time"},
        "isrc": "GB1234567890",
        "release": {"name": "The EP", "label": {"name": " Lab "}, "new_release_date": "2021-05-07",
                    "release_date": "2020-01-01", "catalog_number": "CAT001", "upc": "0123"}
    })");
}

TEST(NamingTemplateTest, ContextHasTheTwentyOneFields) {
    const auto c = _template_context(full_track());
    EXPECT_EQ(c.size(), 21u);
    const TemplateContext expected = {
        {"id", "7"}, {"name", "Title"}, {"mix_name", "Extended Mix"}, {"slug", "title"},
        {"artists", "A, B"}, {"remixers", "R"}, {"number", "3"}, {"length", "6:01"},
        {"key", "A Minor"}, {"bpm", "124"}, {"genre", "Techno"}, {"subgenre", "Peak Time"},
        {"genre_with_subgenre", "Techno/Peak Time"}, {"subgenre_or_genre", "Peak Time"},
        {"isrc", "GB1234567890"}, {"label", "Lab"}, {"release_name", "The EP"},
        {"release_date", "2021-05-07"}, {"year", "2021"}, {"catalog_number", "CAT001"}, {"upc", "0123"}};
    // Genre and label lose their surrounding blanks, and artists are joined with a comma and a
    // space. Date and year come from new_release_date, not release_date.
    EXPECT_EQ(c, expected);
}

TEST(NamingTemplateTest, ContextDefaultsForASparseRecord) {
    // A null mix name becomes Original Mix, and a missing subgenre makes both genre combinations
    // fall back to the genre. With no new_release_date, release_date supplies 99 unchanged but
    // yields an empty year. Absent label and artists become empty strings.
    const auto c = _template_context(json{{"id", 9}, {"mix_name", nullptr}, {"genre", {{"name", "House"}}},
                                          {"release", {{"release_date", "99"}}}});
    EXPECT_EQ(c.at("mix_name"), "Original Mix");
    EXPECT_EQ(c.at("genre_with_subgenre"), "House");
    EXPECT_EQ(c.at("subgenre_or_genre"), "House");
    EXPECT_EQ(c.at("release_date"), "99");
    EXPECT_EQ(c.at("year"), "");
    EXPECT_EQ(c.at("label"), "");
    EXPECT_EQ(c.at("artists"), "");
}

TEST(NamingTemplateTest, RenderTable) {
    const TemplateContext c = {{"id", "7"}, {"name", "Title"}, {"artists", "A, B"},
                               {"mix_name", "Original Mix"}, {"bpm", "95"}, {"number", "3"}};
    // Full default name, made of artists, name, mix name and id, that malformed templates and the
    // empty template produce.
    const std::string fallback = "A, B - Title (Original Mix) [7]";
    struct Case {
        const char* tmpl;
        std::string expected;
    };
    // Malformed templates fall back to the full default name, while a well-formed template that
    // renders blank gives just the id.
    const Case cases[] = {
        {"", fallback},
        {"{name}", "Title"},
        {"{name} {nope}", "Title"},               // unknown field renders empty, then trimmed
        {"{{{id}}}", "{7}"},                      // doubled braces are literal
        {"a}}b", "a}b"},
        {"{name", fallback},                      // lone opening brace
        {"name}", fallback},                      // lone closing brace
        {"{}", fallback},                         // field without a name
        {"{0}", fallback},                        // numeric field name
        {"{name!x}", fallback},                   // unknown conversion
        {"   ", "7"},                             // empty rendering gives the id
        {"{nope}", "7"},
        {"{name!r}", "Title"},                    // conversions are ignored
        {"{bpm:03d}", "095"},                     // format patterns apply to numbers
        {"#{number:>4}", "#   3"},
        {"{name:.3}", "Tit"},
        {"{name:*^9}", "**Title**"},
        {"{name:03d}", "Title"},                  // a pattern that does not fit: plain value
        {"{name:%Y}", "Title"},
    };
    for (const auto& k : cases) EXPECT_EQ(_render_template(k.tmpl, c), k.expected) << k.tmpl;
    // The smallest integer has no positive twin to format.
    const TemplateContext extreme = {{"number", "-9223372036854775808"}};
    // The value is longer than width 2, so it comes back unchanged.
    EXPECT_EQ(_render_template("{number:02d}", extreme), "-9223372036854775808");
    // Width 21 against 20 characters puts one zero after the sign.
    EXPECT_EQ(_render_template("{number:021d}", extreme), "-09223372036854775808");
}

TEST(NamingTemplateTest, SanitizeTable) {
    struct Case {
        std::string in, fallback, expected;
    };
    // Forbidden characters and control bytes are removed, and leading and trailing blanks and
    // trailing dots are trimmed. An empty result takes the fallback. Stems such as CON, nul, Aux,
    // com1 and LPT9 get an underscore before any extension, while COM0, Console and CONSOLE.con
    // are left alone. Aux . is trimmed first and then marked.
    const Case cases[] = {
        {"AC:DC?", "x", "ACDC"},
        {R"(a\b/c*d?e:f"g<h>i|j)", "x", "abcdefghij"},
        {"  name. . ", "x", "name"},
        {"...", "fb", "fb"},
        {"", "fb", "fb"},
        {"tab\there\x01\x7f", "x", "tabhere"},  // control characters go too
        {"a\x1f" "b\x1b[31mc\x10", "x", "ab[31mc"},
        {"? lead", "x", "lead"},                 // rules repeat until nothing changes
        {"name .", "x", "name"},
        // Windows device names, with or without extension, in any case.
        {"CON", "x", "CON_"},
        {"nul.txt", "x", "nul_.txt"},
        {"Aux .", "x", "Aux_"},
        {"com1", "x", "com1_"},
        {"LPT9.tar.gz", "x", "LPT9_.tar.gz"},
        {"COM0", "x", "COM0"},
        {"Console", "x", "Console"},
        {"CONSOLE.con", "x", "CONSOLE.con"},
        {"Čaša ž", "x", "Čaša ž"},
        {" ?lead", "x", "lead"},
    };
    for (const auto& k : cases) EXPECT_EQ(_sanitize_component(k.in, k.fallback), k.expected) << k.in;
}

class NamingPathTest : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name so that parallel processes and tests
    // do not share a folder. Removing it first clears anything an earlier run left behind.
    NamingPathTest() {
        root = fs::temp_directory_path() / ("veltrano-naming-" + std::to_string(veltrano::testing::test_process_id()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~NamingPathTest() override { fs::remove_all(root); }
    // build calls _build_output_path with the default file template, no subfolder template and
    // .flac unless told otherwise.
    std::string build(const json& track, const std::string& file_tmpl = DEFAULT_FILENAME_TEMPLATE,
                      const std::string& sub_tmpl = "", const std::string& ext = ".flac") {
        return _build_output_path(track, ext, root.string(), file_tmpl, sub_tmpl);
    }
    fs::path root;
};

TEST_F(NamingPathTest, DefaultNameAndCounterForTakenNames) {
    const json track = {{"id", 7}, {"name", "Title"}, {"artists", {{{"name", "A"}}, {{"name", "B"}}}}};
    const fs::path first = build(track);
    // The default template renders as artists - name (mix name) [id], with Original Mix filling
    // the missing mix name.
    EXPECT_EQ(first, root / "A, B - Title (Original Mix) [7].flac");
    std::ofstream(first) << "x";
    // Once the name is taken, a counter starting at 2 is appended in parentheses before the
    // extension, and then 3 once that is taken too.
    EXPECT_EQ(fs::path(build(track)), root / "A, B - Title (Original Mix) [7] (2).flac");
    std::ofstream(root / "A, B - Title (Original Mix) [7] (2).flac") << "x";
    EXPECT_EQ(fs::path(build(track)), root / "A, B - Title (Original Mix) [7] (3).flac");
    // The taken names all end in .flac, so the .m4a name needs no counter.
    EXPECT_EQ(fs::path(build(track, DEFAULT_FILENAME_TEMPLATE, "", ".m4a")),
              root / "A, B - Title (Original Mix) [7].m4a");
}

TEST_F(NamingPathTest, LongNamesAreCutInCharacters) {
    const json ascii = {{"id", 1}, {"name", std::string(250, 'n')}};
    // 250 characters are cut to 190 before the extension is added.
    EXPECT_EQ(fs::path(build(ascii, "{name}")).filename().string(), std::string(190, 'n') + ".flac");
    // Cut at 190 code points, then trailing blanks go.
    const json blanks = {{"id", 1}, {"name", std::string(189, 'n') + "   tail"}};
    EXPECT_EQ(fs::path(build(blanks, "{name}")).filename().string(), std::string(189, 'n') + ".flac");
    // Multi-byte names are also kept within what a file system takes (255 bytes):
    // 190 characters of two bytes each would not fit, so whole characters up to 230 bytes stay.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "ž";
    std::string expected;
    for (int i = 0; i < 115; ++i) expected += "ž";
    const fs::path wide_path = path_from_utf8(build(json{{"id", 1}, {"name", wide}}, "{name}"));
    EXPECT_EQ(path_to_utf8(wide_path.filename()), expected + ".flac");
    std::ofstream(wide_path) << "x";
    EXPECT_TRUE(fs::exists(wide_path));
    std::string mixed = "a";
    for (int i = 0; i < 120; ++i) mixed += "ž";
    // a plus 120 two-byte characters is 241 bytes. Within 230 bytes, one byte plus 114 two-byte
    // characters fit, 229 bytes, since one more would reach 231.
    EXPECT_EQ(_output_base_name("{name}", TemplateContext{{"name", mixed}}).size(), 229u) << "never half a character";
}

TEST_F(NamingPathTest, ACutNameKeepsItsIdSoTheExistingFileIsFound) {
    const json track = {{"id", 4711}, {"name", std::string(250, 'n')}, {"artists", {{{"name", "A"}}}}};
    const fs::path path = build(track);
    const std::string stem = path.stem().string();
    // The id suffix survives the cut: 190 characters minus "A - " (4) and " [4711]" (7) leave 179
    // for the name.
    EXPECT_EQ(stem, "A - " + std::string(190 - 4 - 7, 'n') + " [4711]");
    std::ofstream(path) << "x";
    // The search finds the cut file through its [4711] suffix.
    EXPECT_EQ(fs::path(_existing_download_path(track, ".flac", root.string())), path);
    // Also when the byte limit is the one that cuts.
    std::string wide;
    for (int i = 0; i < 180; ++i) wide += "ž";
    const std::string base = _output_base_name("{name} [{id}]", TemplateContext{{"name", wide}, {"id", "4711"}});
    // The name is cut rather than the id suffix, and the result stays within MAX_BASE_NAME_BYTES.
    EXPECT_TRUE(base.ends_with("ž [4711]")) << base;
    EXPECT_LE(base.size(), MAX_BASE_NAME_BYTES);
}

TEST_F(NamingPathTest, FallbackNameCleansTheId) {
    // When the name sanitizes to nothing, Track is used with the cleaned id in brackets; when the
    // id also cleans to nothing, Track alone.
    EXPECT_EQ(_output_base_name("{name}", TemplateContext{{"id", "a/b:c"}, {"name", "???"}}), "Track [abc]");
    EXPECT_EQ(_output_base_name("{name}", TemplateContext{{"id", "/"}, {"name", "??"}}), "Track");
}

TEST_F(NamingPathTest, NoPieceClimbsOutOfTheDownloadFolder) {
    // Each piece is cut to 90 characters: ".." + 88 blanks + "x" becomes ".." when the
    // blanks are trimmed after the cut, unless the rules run again.
    std::string climb;
    for (int i = 0; i < 4; ++i) climb += ".." + std::string(88, ' ') + "x/";
    for (const std::string& name : {climb, ".." + std::string(88, ' ') + ". /x", std::string(89, 'a') + " ./CON"}) {
        SCOPED_TRACE(name);
        // The file template is the plain text N while {name} drives the subfolders, so each piece
        // of the relative path must come out as an ordinary name.
        const fs::path path = build(json{{"id", 1}, {"name", name}}, "N", "{name}");
        const fs::path relative = path.lexically_relative(root);
        ASSERT_FALSE(relative.empty());
        for (const auto& piece : relative) {
            EXPECT_NE(piece, "..");
            EXPECT_NE(piece, ".");
            EXPECT_FALSE(piece.string().empty());
            EXPECT_NE(piece.string().back(), ' ');
            EXPECT_NE(piece.string().back(), '.');
        }
        EXPECT_EQ(path.filename(), "N.flac");
    }
    // The last guard refuses what still leaves the folder.
    const std::string dl = (root / "dl").string();
    // The folder itself, its path with a trailing slash, and a path that climbs back inside after
    // normalizing all pass.
    for (const std::string& inside : {dl, dl + "/", dl + "/a/../b/x.flac"}) EXPECT_NO_THROW(_ensure_inside_folder(dl, inside));
    // A climb out, a sibling whose name merely begins with the folder's name, and an unrelated
    // absolute path are refused with a VeltranoError whose message starts with a fixed prefix.
    for (const std::string& outside : {dl + "/../x.flac", (root / "dl2").string(), std::string("/etc/passwd")}) {
        try {
            _ensure_inside_folder(dl, outside);
            ADD_FAILURE() << outside;
        } catch (const VeltranoError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("izhodna pot je zunaj mape za prenose (", 0), 0u) << e.what();
        }
    }
}

TEST_F(NamingPathTest, SubfolderTemplates) {
    const json track = {{"id", 42}, {"name", "N"},
                        {"release", {{"label", {{"name", "Deep:Beats"}}}, {"new_release_date", "2019-03-01"}}}};
    // The colon is removed from the label, each rendered piece becomes one folder, and the folders
    // are created.
    EXPECT_EQ(fs::path(build(track, "{name}", "{label}/{year}")), root / "DeepBeats" / "2019" / "N.flac");
    EXPECT_TRUE(fs::is_directory(root / "DeepBeats" / "2019"));

    const json no_label = {{"id", 43}, {"name", "N"}};
    // A subfolder piece that renders empty is replaced by the id.
    EXPECT_EQ(fs::path(build(no_label, "{name}", "{label}")), root / "43" / "N.flac");

    // Dot-only pieces, runs of separators and blank pieces disappear; nothing escapes the folder.
    EXPECT_EQ(fs::path(build(no_label, "{name}", "..//\\ x /../.")), root / "x" / "N.flac");
    // The trailing blank is cut off with everything beyond 90 characters.
    EXPECT_EQ(fs::path(build(json{{"id", 1}, {"name", "N"}, {"slug", std::string(100, 's') + " "}}, "{name}", "{slug}")),
              root / std::string(90, 's') / "N.flac");
    // A blank subfolder template adds no folder.
    EXPECT_EQ(fs::path(build(no_label, "{name}", "   ")), root / "N.flac");
    std::string euros, kept;
    for (int i = 0; i < 90; ++i) euros += "€";  // 270 bytes: too long for one name
    for (int i = 0; i < 85; ++i) kept += "€";
    // A folder piece keeps up to 255 bytes, so 85 three-byte characters remain.
    EXPECT_EQ(fs::path(build(json{{"id", 1}, {"name", "N"}, {"slug", euros}}, "{name}", "{slug}")),
              root / kept / "N.flac");
}

TEST_F(NamingPathTest, FolderThatCannotBeMadeRaises) {
    // A plain file stands where the download folder should be, so creating folders under it fails.
    std::ofstream(root / "blocker") << "file, not folder";
    EXPECT_THROW(_build_output_path(json{{"id", 1}}, ".flac", (root / "blocker").string(), "", ""),
                 fs::filesystem_error);
}

TEST_F(NamingPathTest, ExistingDownloadSearch) {
    const json track = {{"id", 123}};
    // An empty folder tree holds no earlier download.
    EXPECT_EQ(_existing_download_path(track, ".flac", root.string()), "");
    fs::create_directories(root / "a" / "b");
    std::ofstream(root / "a" / "b" / "X [123].m4a") << "x";
    std::ofstream(root / "a" / ".veltrano-123-1-0.part") << "x";
    std::ofstream(root / "a" / "X [1234].flac") << "x";
    // Neither the other extension, the temporary .part file, nor the file with id 1234 counts as a
    // match for 123.
    EXPECT_EQ(_existing_download_path(track, ".flac", root.string()), "");
    std::ofstream(root / "a" / "b" / "X [123].FLAC") << "x";
    // The extension is compared without case, and nested subfolders are searched.
    EXPECT_EQ(fs::path(_existing_download_path(track, ".flac", root.string())), root / "a" / "b" / "X [123].FLAC");
    // A record without an id, and a folder that does not exist, both give an empty result rather
    // than an error.
    EXPECT_EQ(_existing_download_path(json::object(), ".flac", root.string()), "");
    EXPECT_EQ(_existing_download_path(track, ".flac", (root / "missing").string()), "");
}

TEST_F(NamingPathTest, ExistingDownloadSearchLooksAtAFoldersFilesBeforeItsSubfolders) {
    // Many matching subfolders, so a walk that mixes files and folders in
    // listing order would almost surely meet one of them first.
    for (int i = 0; i < 24; ++i) {
        fs::create_directories(root / ("sub" + std::to_string(i)) / "deeper");
        std::ofstream(root / ("sub" + std::to_string(i)) / "deeper" / "D [5].flac") << "x";
    }
    // Searching sub7, its direct file must win over the match in sub7/deeper.
    std::ofstream(root / "sub7" / "S [5].flac") << "x";
    EXPECT_EQ(fs::path(_existing_download_path(json{{"id", 5}}, ".flac", (root / "sub7").string())),
              root / "sub7" / "S [5].flac");
    std::ofstream(root / "Top [5].flac") << "x";
    // At the top, the direct file wins over all 24 nested matches.
    EXPECT_EQ(fs::path(_existing_download_path(json{{"id", 5}}, ".flac", root.string())), root / "Top [5].flac");
}

}  // namespace
}  // namespace veltrano
