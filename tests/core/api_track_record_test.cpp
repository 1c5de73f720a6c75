// Shared readings of the store's track record.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "api/track_record.h"

namespace veltrano {
namespace {

using nlohmann::json;

// An artist without a name leaves an empty slot ("A, , C"). The text "124.7" reads as 124 and
// "360000" as 360000. The genre name is trimmed, the mix is appended in parentheses, and genre and
// subgenre are joined with " / ".
TEST(TrackRecord, ReadsAFullRecord) {
    const json t = {
        {"id", 17},
        {"name", "Nightfall"},
        {"mix_name", "Extended Mix"},
        {"artists", {{{"name", "A"}}, {{"id", 2}}, {{"name", "C"}}}},
        {"remixers", {{{"name", "R"}}}},
        {"bpm", "124.7"},
        {"length_ms", "360000"},
        {"key", {{"name", "A Minor"}}},
        {"genre", {{"name", " Techno "}}},
        {"subgenre", {{"name", "Peak Time"}}},
        {"number", 3},
        {"release", {{"label", {{"name", "Deep Label"}}}}},
    };
    EXPECT_EQ(track::id(t), 17);
    EXPECT_EQ(track::artists_text(t), "A, , C");
    EXPECT_EQ(track::remixers_text(t), "R");
    EXPECT_EQ(track::display_title(t), "Nightfall (Extended Mix)");
    EXPECT_EQ(track::bpm_int(t), 124);
    EXPECT_EQ(track::length_ms(t), 360000);
    EXPECT_EQ(track::key_name(t), "A Minor");
    EXPECT_EQ(track::genre_name(t), "Techno");
    EXPECT_EQ(track::label_text(t), "Deep Label");
    EXPECT_EQ(track::text(t, "number"), "3");
    EXPECT_EQ(track::_track_genre_display(t), "Techno / Peak Time");
}

TEST(TrackRecord, AbsentAndNullMembersReadAsTheirDefaults) {
    // The same defaults hold whether a member is absent or null.
    for (const json& t : {json{{"name", "Solo"}, {"artists", json::array()}},
                          json{{"name", "Solo"}, {"artists", nullptr}, {"mix_name", nullptr},
                               {"release", nullptr}, {"bpm", nullptr}, {"id", nullptr},
                               {"genre", nullptr}, {"key", nullptr}, {"length_ms", nullptr}}}) {
        SCOPED_TRACE(t.dump());
        EXPECT_FALSE(track::id(t));
        EXPECT_EQ(track::artists_text(t), "");
        // A missing mix name shows as "Original Mix".
        EXPECT_EQ(track::display_title(t), "Solo (Original Mix)");
        EXPECT_EQ(track::label_text(t), "");
        // release() gives an empty object where member() gives null, so callers can index into it
        // without a check.
        EXPECT_TRUE(track::release(t).is_object());
        EXPECT_TRUE(track::release(t).empty());
        EXPECT_EQ(track::bpm_int(t), 0);
        EXPECT_EQ(track::length_ms(t), 0);
        EXPECT_EQ(track::key_name(t), "");
        EXPECT_EQ(track::_track_genre_display(t), "-");
        EXPECT_EQ(track::member(t, "release"), nullptr);
    }
}

TEST(TrackRecord, IdsAndNumbersAreReadStrictly) {
    // A text or float id reads as no id at all.
    EXPECT_FALSE(track::id(json{{"id", "17"}}));  // shown, never registered or queued
    EXPECT_FALSE(track::id(json{{"id", 17.0}}));
    EXPECT_EQ(track::bpm_int(json{{"bpm", 128}}), 128);
    EXPECT_EQ(track::bpm_int(json{{"bpm", "fast"}}), 0);
    EXPECT_EQ(track::bpm_int(json{{"bpm", "nan"}}), 0);
    EXPECT_EQ(track::bpm_int(json{{"bpm", true}}), 0);
    // BPM text accepts surrounding spaces and a leading sign and cuts the decimals, but refuses
    // words, "nan", booleans and hex.
    EXPECT_EQ(track::bpm_int(json{{"bpm", "0x80"}}), 0);  // no hexadecimal forms
    EXPECT_EQ(track::bpm_int(json{{"bpm", " +126.5 "}}), 126);
}

TEST(TrackRecord, NumericTextIgnoresTheProcessLocale) {
    // The window runs under the user's locale; a decimal comma there must not
    // change how the store's "126.5" reads.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    // Tries decimal-comma locales in order and keeps the first one the system accepts.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "sl_SI.UTF-8", "sl_SI.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no decimal-comma locale installed";
    const long long bpm = track::bpm_int(json{{"bpm", "126.5"}});
    const long long length = track::length_ms(json{{"length_ms", "1500.9"}});
    // Restored before the checks, so a failing expectation cannot leave the process in the chosen
    // locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(bpm, 126) << chosen;
    EXPECT_EQ(length, 1500) << chosen;
}

TEST(TrackRecord, GenreDisplayTable) {
    struct Case {
        json genre;
        json subgenre;
        const char* expected;
    };
    // A subgenre that equals the genre apart from case and trailing space is not repeated. A blank
    // genre and a blank subgenre both show as "-".
    const Case cases[] = {
        {"House", "Deep House", "House / Deep House"},
        {"House", "house ", "House"},
        {"House", nullptr, "House"},
        {nullptr, "Minimal", "Minimal"},
        {"  ", "", "-"},
    };
    for (const auto& c : cases) {
        json t = json::object();
        // A null in a row means the member is left out entirely.
        if (!c.genre.is_null()) t["genre"] = {{"name", c.genre}};
        if (!c.subgenre.is_null()) t["subgenre"] = {{"name", c.subgenre}};
        EXPECT_EQ(track::_track_genre_display(t), c.expected) << t.dump();
    }
}

// Every flag the store may carry, at its own level only: `preorder` belongs
// to the release, a false or null flag is no pre-order.
TEST(TrackRecord, PreorderFlags) {
    struct Case {
        json track;
        bool preorder;
    };
    // At track level, "is_preorder" and "is_pre_order" count, and a 1 counts as true, but "yes"
    // and a bare "preorder" do not. On the release, all three keys count. A true release flag wins
    // over a false track flag, and a release that is not an object counts as no flag.
    const std::vector<Case> cases{
        {json{{"id", 1}}, false},
        {json{{"is_preorder", true}}, true},
        {json{{"is_pre_order", true}}, true},
        {json{{"is_preorder", 1}}, true},
        {json{{"preorder", true}}, false},
        {json{{"is_preorder", false}, {"release", {{"is_preorder", false}}}}, false},
        {json{{"is_preorder", nullptr}, {"release", {{"is_pre_order", nullptr}}}}, false},
        {json{{"is_preorder", "yes"}}, false},
        {json{{"release", {{"is_preorder", true}}}}, true},
        {json{{"release", {{"is_pre_order", true}}}}, true},
        {json{{"release", {{"preorder", true}}}}, true},
        {json{{"is_preorder", false}, {"release", {{"preorder", true}}}}, true},
        {json{{"release", "not an object"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(track::is_preorder(c.track), c.preorder) << c.track.dump();
}

TEST(TrackRecord, PreordersAreSplitOffWithTheirDays) {
    const std::vector<json> tracks{
        json{{"id", 1}},
        json{{"id", 2}, {"is_preorder", true}, {"new_release_date", "2027-03-01"}},
        json{{"id", 3}, {"release", {{"preorder", true}, {"release_date", "2027-01-15T00:00:00Z"}}}},
        json{{"id", 4}, {"is_pre_order", true}},  // no day at all
        json{{"id", 5}, {"release", {{"is_preorder", false}}}},
    };
    // Non-preorders are kept in their input order. Preorders are only counted, and their days set
    // the earliest and latest dates.
    const track::PreorderSplit split = track::split_preorders(tracks);
    ASSERT_EQ(split.kept.size(), 2u);
    EXPECT_EQ(split.kept[0]["id"], 1);
    EXPECT_EQ(split.kept[1]["id"], 5);
    EXPECT_EQ(split.preorders, 3);
    // The release timestamp is cut to its day. Track 4, which has no day, is counted but moves
    // neither end of the range.
    EXPECT_EQ(split.first_day, "2027-01-15");
    EXPECT_EQ(split.last_day, "2027-03-01");
    // The track's own date before the release's.
    EXPECT_EQ(track::release_day(json{{"publish_date", "2027-02-02"}, {"release", {{"new_release_date", "2027-09-09"}}}}),
              "2027-02-02");
    // An empty date text gives "", and a number in "date" is not read as a day.
    EXPECT_EQ(track::release_day(json{{"new_release_date", ""}, {"date", 7}}), "");
}

}  // namespace
}  // namespace veltrano
