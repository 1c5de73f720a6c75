// Pure rules of the Search page: key notation, the BPM slider's geometry,
// display cleaning, release dates, and the filter and sort tables.
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/foundation/key_notation.h"
#include "gui/search/search_filters.h"
#include "gui/search/search_row.h"
#include "gui/widgets/bpm_range_slider.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// Each row gives a store key name with the Camelot code, Open Key code and colour expected for it;
// G# and Ab Major share one entry, and "C-minor" and "Ab_Major" show that hyphens and underscores
// between note and mode are accepted like spaces.
TEST(KeyNotation, TableOfNamesCodesAndColours) {
    struct Case {
        const char* name;
        const char* camelot;
        const char* open;
        const char* color;
    };
    const Case cases[] = {
        {"A Minor", "8A", "8m", "#4dd7a8"},   {"G# Major", "4B", "4d", "#ffd17f"},
        {"Ab Major", "4B", "4d", "#ffd17f"},  {"B Major", "1B", "1d", "#ff8f97"},
        {"E Major", "12B", "12d", "#b28fff"}, {"F# Minor", "11A", "11m", "#6f88ff"},
        {"C-minor", "5A", "5m", "#f9f871"},   {"Ab_Major", "4B", "4d", "#ffd17f"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        // Original notation returns the name exactly as given, so odd spellings such as "C-minor"
        // are shown unchanged.
        EXPECT_EQ(key_display(name, KeyNotation::Original), name);
        EXPECT_EQ(key_display(name, KeyNotation::Camelot), QLatin1String(c.camelot));
        EXPECT_EQ(key_display(name, KeyNotation::OpenKey), QLatin1String(c.open));
        // One colour whatever the notation shows.
        for (const QString& shown : {name, QString::fromLatin1(c.camelot), QString::fromLatin1(c.open)})
            EXPECT_EQ(_key_color(shown).name(), QLatin1String(c.color)) << shown.toStdString();
    }
}

TEST(KeyNotation, UnknownNamesAndOddCodes) {
    // Unknown names pass through every notation in the neutral colour.
    EXPECT_EQ(key_display(QStringLiteral("Cb Major"), KeyNotation::Camelot), QStringLiteral("Cb Major"));
    EXPECT_EQ(key_display(QStringLiteral("Cb Major"), KeyNotation::OpenKey), QStringLiteral("Cb Major"));
    EXPECT_EQ(_key_color(QStringLiteral("Cb Major")), neutral_key_color());
    EXPECT_EQ(key_display(QStringLiteral("-"), KeyNotation::Camelot), QStringLiteral("-"));
    EXPECT_EQ(_key_color(QStringLiteral("-")), neutral_key_color());
    EXPECT_EQ(_key_color(QString()), neutral_key_color());
    // "13A" lies outside the twelve positions of the Camelot wheel, so no colour matches it.
    EXPECT_EQ(_key_color(QStringLiteral("13A")), neutral_key_color());
    // The letter of a code is matched without regard to case.
    EXPECT_EQ(_key_color(QStringLiteral("12b")).name(), QStringLiteral("#b28fff"));
    // A leading zero in the number still matches position 8.
    EXPECT_EQ(_key_color(QStringLiteral("08A")).name(), QStringLiteral("#4dd7a8"));
    // A code whose number is not numeric, or that has no letter, comes back from the conversion
    // unchanged.
    EXPECT_EQ(_camelot_to_open(QStringLiteral("xA")), QStringLiteral("xA"));
    EXPECT_EQ(_camelot_to_open(QStringLiteral("8")), QStringLiteral("8"));
    // Normalizing trims the ends, collapses inner runs of spaces to one, lowercases, and shortens
    // "Minor" to "min".
    EXPECT_EQ(_normalize_key_name(QStringLiteral("  F#   Minor ")), QStringLiteral("f# min"));
}

// The key is read only from a string under the "name" field of a "key" object; a plain string
// under "key", a null, an empty object or a null name all give the dash.
TEST(KeyNotation, TrackWithoutAKeyShowsADash) {
    struct Case {
        const char* track;
        const char* shown;
    };
    const Case cases[] = {
        {R"({"id": 1})", "-"},
        {R"({"key": null})", "-"},
        {R"({"key": {}})", "-"},
        {R"({"key": {"name": null}})", "-"},
        {R"({"key": "A Minor"})", "-"},
        {R"({"key": {"name": "A Minor"}})", "8A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        EXPECT_EQ(_get_track_key_display(nlohmann::json::parse(c.track), KeyNotation::Camelot), QLatin1String(c.shown));
    }
}

// At width 190 the cases put value 0 at x 8 and value 300 at x 182, so x 95, halfway across those
// 174 pixels, reads as 150; positions beyond either end clamp to 0 or 300.
TEST(BPMRangeSlider, PixelsValuesAndDrags) {
    BPMRangeSlider slider;
    slider.resize(190, 22);
    struct Case {
        int x;
        int value;
    };
    for (const Case c : {Case{95, 150}, Case{8, 0}, Case{-20, 0}, Case{182, 300}, Case{400, 300}})
        EXPECT_EQ(slider._val_for_x(c.x), c.value) << c.x;
    EXPECT_EQ(slider._x_for_val(150), 95);

    QSignalSpy spy(&slider, &BPMRangeSlider::rangeChanged);
    slider.setValues(400, -5);  // already 0..300: nothing changes
    EXPECT_EQ(spy.count(), 0);
    // The arguments arrive high-first, yet the slider stores them as low 100 and high 200, and
    // this real change emits rangeChanged once.
    slider.setValues(200, 100);
    EXPECT_EQ(std::make_pair(slider.low(), slider.high()), std::make_pair(100, 200));
    ASSERT_EQ(spy.count(), 1);
    // The same range given low-first changes nothing, so no second signal is emitted.
    slider.setValues(100, 200);
    EXPECT_EQ(spy.count(), 1);

    // Dragging the low handle past the high one stops at it.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider._x_for_val(100), 11));
    QTest::mouseMove(&slider, QPoint(182, 11));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(182, 11));
    // The drag ends at x 182, value 300, but the low handle stops at the high handle's 200, so
    // both end at 200.
    EXPECT_EQ(std::make_pair(slider.low(), slider.high()), std::make_pair(200, 200));

    // Midway between separated handles picks the low one.
    slider.setValues(0, 300);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(95, 11));
    // x 95 is value 150, exactly midway between 0 and 300, and the tie goes to the low handle.
    EXPECT_EQ(std::make_pair(slider.low(), slider.high()), std::make_pair(150, 300));

    // Handles together at the minimum: a press to the right widens the range.
    slider.setValues(0, 0);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(95, 11));
    EXPECT_EQ(std::make_pair(slider.low(), slider.high()), std::make_pair(0, 150));
}

TEST(BPMRangeSlider, KeysMoveTheFocusedHandle) {
    QWidget before;
    auto* first = new QLineEdit(&before);
    // The four numbers are the minimum, maximum, low and high; End and Home below move a handle to
    // the maximum or to the other handle.
    auto* slider = new BPMRangeSlider(0, 300, 100, 200, &before);
    auto* after = new QLineEdit(&before);
    before.show();
    // The window must be active for focus and key events to reach the line edit and the slider.
    QApplication::setActiveWindow(&before);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&before));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(slider->hasFocus());
    // Tab lands on the low handle, then the high one, then leaves the slider.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_PageDown);
    // Right moved the low handle from 100 to 101 and PageDown took 10 off it, giving 91.
    EXPECT_EQ(std::make_pair(slider->low(), slider->high()), std::make_pair(91, 200));
    QTest::keyClick(slider, Qt::Key_Tab);
    ASSERT_TRUE(slider->hasFocus());
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->high(), 300);
    QTest::keyClick(slider, Qt::Key_Home);  // the high handle stops at the low one
    EXPECT_EQ(std::make_pair(slider->low(), slider->high()), std::make_pair(91, 91));
    // A Tab from the high handle leaves the slider for the next widget.
    QTest::keyClick(slider, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // Shift+Tab comes back to the high handle.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(slider->hasFocus());
    QTest::keyClick(slider, Qt::Key_PageUp);
    // PageUp adds 10 to the high handle, taking it from 91 to 101.
    EXPECT_EQ(slider->high(), 101);
}

TEST(SearchRow, CellsOfAwkwardRecords) {
    // A null mix name is shown as "Original Mix", the subgenre "house" matches the genre apart
    // from case, and the label starts with a stray "| ".
    const RowPtr full = build_search_row(json::parse(R"({
        "id": 7, "name": "Deep", "mix_name": null, "bpm": 128,
        "artists": [{"name": "A"}, {"name": "B"}], "key": {"name": "A Minor"},
        "genre": {"name": "House"}, "subgenre": {"name": "house"},
        "release": {"label": {"name": "| Label"}}})"));
    EXPECT_EQ(full->title, QStringLiteral("Deep (Original Mix)"));
    EXPECT_EQ(full->artists, QStringLiteral("A, B"));
    // A subgenre equal to the genre apart from case is left out; a different one is joined after a
    // slash, as in the bare record below.
    EXPECT_EQ(full->genre, QStringLiteral("House"));
    // The leading "| " of the label is stripped.
    EXPECT_EQ(full->label, QStringLiteral("Label"));
    EXPECT_EQ(full->tooltip(), QStringLiteral("Deep (Original Mix) - A, B"));
    EXPECT_EQ(full->key_camelot, QStringLiteral("8A"));

    // A string id yields no id at all, and a record without a name gets "Unknown".
    const RowPtr bare = build_search_row(json::parse(R"({"id": "x", "genre": {"name": "Techno"},
        "subgenre": {"name": "Peak"}, "release": {"label": {"name": "-"}}})"));
    EXPECT_FALSE(bare->id);
    EXPECT_EQ(bare->title, QStringLiteral("Unknown (Original Mix)"));
    EXPECT_EQ(bare->bpm_text, QStringLiteral("-"));
    EXPECT_EQ(bare->key_original, QStringLiteral("-"));
    EXPECT_EQ(bare->genre, QStringLiteral("Techno / Peak"));
    // A label that is only a dash stays a single dash.
    EXPECT_EQ(bare->label, QStringLiteral("-"));
    // The tooltip joins title and artists with " - ", so missing artists read as "-".
    EXPECT_EQ(bare->tooltip(), QStringLiteral("Unknown (Original Mix) - -"));

    // Leading dashes, bullets and middle dots are stripped with the spaces around them, a text of
    // dashes only or an empty text becomes one "-", and a dash inside the text is kept.
    for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("- Title"), QStringLiteral("Title")},
             {QStringLiteral("---"), QStringLiteral("-")},
             {QStringLiteral(" \u2022 \u00B7 x "), QStringLiteral("x")},
             {QStringLiteral(""), QStringLiteral("-")},
             {QStringLiteral("a - b"), QStringLiteral("a - b")}})
        EXPECT_EQ(_sanitize_display_text(in), out) << in.toStdString();
}

TEST(SearchRow, ReleaseDatesAndBpmReadings) {
    const auto ms = [](const char* iso) { return QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toMSecsSinceEpoch(); };
    // A date without a time is taken as midnight UTC.
    EXPECT_EQ(parse_release_date(QStringLiteral("2024-05-31")), ms("2024-05-31T00:00:00Z"));
    EXPECT_EQ(parse_release_date(QStringLiteral("2024-05-31T10:00:00")), ms("2024-05-31T10:00:00Z"));
    // An explicit offset is converted, so 10:00 at +02:00 is 08:00 UTC.
    EXPECT_EQ(parse_release_date(QStringLiteral("2024-05-31T10:00:00+02:00")), ms("2024-05-31T08:00:00Z"));
    EXPECT_EQ(parse_release_date(QStringLiteral("2024-05-31T10:00:00.250Z")), ms("2024-05-31T10:00:00Z") + 250);
    // An unparsable text gives an empty result, not zero.
    EXPECT_FALSE(parse_release_date(QStringLiteral("soon")));
    // An unparsable track date falls through to the release's.
    EXPECT_EQ(_extract_date(json::parse(R"({"new_release_date": "bad", "release": {"date": "2020-01-02"}})")),
              ms("2020-01-02T00:00:00Z"));

    struct Case {
        const char* bpm;
        long long value;
    };
    // Numbers and numeric strings are cut toward zero, so 127.9 gives 127; null, an empty string
    // and an array all read as 0.
    for (const Case c : {Case{"128", 128}, Case{"127.9", 127}, Case{"\"126\"", 126}, Case{"\"126.5\"", 126},
                         Case{"null", 0}, Case{"\"\"", 0}, Case{"[1]", 0}})
        EXPECT_EQ(_track_bpm(json{{"bpm", json::parse(c.bpm)}}), c.value) << c.bpm;
}

// Fixture: tracks in store order; ids give the order in expectations.
RowList fixture_rows() {
    // Track 2 has no BPM, track 3 has only a subgenre, track 4 has 301 BPM and no key, and each
    // record dates itself through a different field.
    return build_search_rows({
        json::parse(R"({"id": 1, "name": "b", "bpm": 120, "genre": {"name": "House"}, "key": {"name": "A Minor"},
                        "new_release_date": "2026-12-14", "artists": [{"name": "Zed"}], "release": {"label": {"name": "L2"}}})"),
        json::parse(R"({"id": 2, "name": "a", "genre": {"name": "Techno"}, "key": {"name": "Ab Major"},
                        "artists": [{"name": "amy"}], "release": {"date": "2026-12-10T12:00:00Z"}})"),
        json::parse(R"({"id": 3, "name": "c", "bpm": 120, "subgenre": {"name": "Dub"}, "key": {"name": "A Major"},
                        "publish_date": "2026-12-14T23:00:00Z", "artists": [{"name": "Émile"}]})"),
        json::parse(R"({"id": 4, "name": "B", "bpm": 301, "genre": {"name": "House"}, "release_date": "2025-01-01"})"),
    });
}

// A row without an id appears as -1, so expectations stay plain lists of numbers.
std::vector<long long> ids(const RowList& rows) {
    std::vector<long long> out;
    for (const RowPtr& row : rows) out.push_back(row->id.value_or(-1));
    return out;
}

// Now is 2026-12-15 12:00 UTC; track 3, at 23:00 the day before, is 13 hours old, while track 1,
// at midnight of the same day, is 36 hours old, which is why only track 3 passes 24h.
TEST(SearchFilters, TableOfFilterStates) {
    const qint64 now = QDateTime::fromString(QStringLiteral("2026-12-15T12:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    struct Case {
        const char* what;
        std::function<void(FilterState&)> set;
        std::vector<long long> kept;
    };
    // Track 4 appears only in the case that raises the BPM maximum to 400, so the default range
    // ends below 301; an empty genre set keeps nothing, unlike a state that sets no genres.
    const std::vector<Case> cases = {
        {"default order is newest first, undated last", [](FilterState&) {}, {3, 1, 2}},
        {"24h keeps yesterday-later and today", [](FilterState& s) { s.release_date = QStringLiteral("24h"); }, {3}},
        {"7d", [](FilterState& s) { s.release_date = QStringLiteral("7d"); }, {3, 1, 2}},
        {"low end 1 drops tracks without BPM", [](FilterState& s) { s.bpm_min = 1; }, {3, 1}},
        {"301 BPM passes a wider range", [](FilterState& s) { s.bpm_max = 400; }, {3, 1, 2, 4}},
        {"both ends of the range are included",
         [](FilterState& s) { s.bpm_min = 120; s.bpm_max = 120; }, {3, 1}},
        {"genre set; subgenre stands in", [](FilterState& s) { s.genres = QSet<QString>{QStringLiteral("Dub")}; }, {3}},
        {"empty genre set keeps nothing", [](FilterState& s) { s.genres = QSet<QString>{}; }, {}},
        {"key names compare exactly", [](FilterState& s) { s.keys = QSet<QString>{QStringLiteral("A Minor")}; }, {1}},
        {"BPM ascending keeps store order among equals",
         [](FilterState& s) { s.header_sort_col = SortKey::Bpm; }, {2, 1, 3}},
        {"BPM descending keeps store order among equals",
         [](FilterState& s) { s.header_sort_col = SortKey::Bpm; s.header_sort_desc = true; }, {1, 3, 2}},
        {"title ignores case, stable", [](FilterState& s) { s.header_sort_col = SortKey::Title; }, {2, 1, 3}},
        {"artist folds case; accents after z",
         [](FilterState& s) { s.header_sort_col = SortKey::Artist; }, {2, 1, 3}},
        {"key by store names", [](FilterState& s) { s.header_sort_col = SortKey::Key; }, {3, 1, 2}},
        {"genre by its display text", [](FilterState& s) { s.header_sort_col = SortKey::Genre; }, {3, 1, 2}},
        {"label: empty first", [](FilterState& s) { s.header_sort_col = SortKey::Label; }, {2, 3, 1}},
    };
    const RowList rows = fixture_rows();
    for (const Case& c : cases) {
        FilterState state;
        // A fixed now keeps the age filters independent of the clock.
        state.now_ms = now;
        c.set(state);
        EXPECT_EQ(ids(_compute_filtered_tracks(rows, state)), c.kept) << c.what;
    }
}

}  // namespace
