// The track-selection dialog: cell texts, cleaning, buttons and counts.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/search/playlist_preview_dialog.h"
#include "gui/widgets/row_hover_table_view.h"

using nlohmann::json;
using veltrano::KeyNotationHooks;
using veltrano::PlaylistPreviewDialog;
namespace cells = veltrano::playlist_cells;

namespace {

// A small stand-in notation: two known keys.
KeyNotationHooks notation(const char* which) {
    // The fake notation reports the name it was built with, so one helper serves the Original,
    // Camelot and Open Key cases alike.
    KeyNotationHooks keys;
    keys.notation = [which] { return QString::fromLatin1(which); };
    // Only "A Minor" converts (to "8A"); "Blank" converts to an empty string, which lets the tests
    // check the fallback when a conversion yields nothing; any other key passes through unchanged.
    keys.to_camelot = [](const QString& key) {
        if (key == QLatin1String("A Minor")) return QStringLiteral("8A");
        if (key == QLatin1String("Blank")) return QString();
        return key;
    };
    // "8A" becomes "8m" and "Odd" becomes empty, mirroring the Camelot stub so both conversion
    // steps have a hit, a miss and an empty result.
    keys.camelot_to_open = [](const QString& code) {
        return code == QLatin1String("8A") ? QStringLiteral("8m") : code == QLatin1String("Odd") ? QString() : code;
    };
    // Only the code "8A" gets the distinctive colour, so a cell showing it proves the colour was
    // looked up from the converted Camelot code.
    keys.key_color = [](const QString& key) { return key == QLatin1String("8A") ? QColor("#4dd7a8") : QColor(1, 2, 3); };
    return keys;
}

// Ids run from 101 to 100 + count and names from T1 upward, so row r (zero-based) holds the track
// named T(r+1).
std::vector<json> numbered_tracks(int count) {
    std::vector<json> tracks;
    for (int i = 1; i <= count; ++i) tracks.push_back({{"id", 100 + i}, {"name", "T" + std::to_string(i)}});
    return tracks;
}

}  // namespace

TEST(PlaylistCells, NamedValuesArtistsLabelsAndGenres) {
    const struct {
        const char* node;
        const char* text;
    } named[] = {
        {R"({"name": "  ", "title": " Title "})", "Title"},
        {R"({"value": 12})", "12"},
        {R"([{"name": "A"}, "", {"x": 1}, " B "])", "A, B"},
        {R"(" {\"name\": \"Parsed\"} ")", "Parsed"},
        {R"("[{\"name\": \"X\"}, {\"label\": \"Y\"}]")", "X, Y"},
        {R"("{not json")", "{not json"},
        {R"(42)", ""},
        {R"(null)", ""},
    };
    // Blank names fall back to the next field, numbers become text, arrays are joined with ", "
    // while skipping empty and unnamed entries, strings holding JSON are parsed first, unparseable
    // strings stay as they are, and a bare number or null yields an empty string.
    for (const auto& c : named) EXPECT_EQ(cells::named_value(json::parse(c.node)), QString::fromUtf8(c.text)) << c.node;

    const struct {
        const char* track;
        const char* artists;
        const char* label;
        const char* genre;
    } rows[] = {
        {R"({"artists": [{"name": "A"}, {"name": "B"}], "label_name": "| Label", "genre": {"name": "House"}})",
         "A, B", "Label", "House"},
        {R"({"artists": [], "artist": " Solo ", "release": {"label": {"name": "- Deep"}}, "genres": [{"name": "X"}, {"name": "Y"}]})",
         "Solo", "Deep", "X, Y"},
        {R"({"release": {"name": "Release"}, "subgenre": "\u2022 Sub"})", "", "Release", "Sub"},
        {R"({"label": "---", "genre": null})", "", "-", "-"},
        {R"({})", "", "-", "-"},
    };
    // Leading "| ", "- " and bullet marks are stripped from labels and genres; a value that is
    // only dashes or missing shows as "-", while missing artists stay empty.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.track);
        const json track = json::parse(r.track);
        EXPECT_EQ(cells::artists_text(track), QString::fromUtf8(r.artists));
        EXPECT_EQ(cells::label_text(track), QString::fromUtf8(r.label));
        EXPECT_EQ(cells::genre_text(track), QString::fromUtf8(r.genre));
    }
}

TEST(PlaylistCells, KeyTextInEachNotation) {
    const struct {
        const char* track;
        const char* notation;
        const char* text;
    } cases[] = {
        {R"({"key": {"name": "A Minor"}})", "Original", "A Minor"},
        {R"({"key": {"name": "A Minor"}})", "Camelot", "8A"},
        {R"({"key": {"name": "A Minor"}})", "Open Key", "8m"},
        {R"({"key": {"name": " ", "label": "Cb Major"}})", "Camelot", "Cb Major"},
        {R"({"key": {"camelot": "8a"}})", "Original", "8A"},
        {R"({"key": " Blank "})", "Camelot", "Blank"},  // an empty conversion falls back to the key
        {R"({"key": "Odd"})", "Open Key", "Odd"},
        {R"({"key": null, "key_name": "F Major"})", "Original", "F Major"},
        {R"({"key": {}})", "Camelot", "-"},
        {R"({})", "Open Key", "-"},
    };
    // A blank "name" falls back to "label", a "camelot" field is upper-cased, and a null key
    // object defers to "key_name"; with nothing usable the cell reads "-".
    for (const auto& c : cases)
        EXPECT_EQ(cells::key_text(json::parse(c.track), notation(c.notation)), QString::fromUtf8(c.text))
            << c.track << " " << c.notation;
}

// Ids compare as trimmed text, so "5 " duplicates 5; tracks without an id compare by name and
// artists only, so the copy with an extra bpm is dropped while the one with id 6 is kept.
TEST(PlaylistCells, CleaningDropsNonObjectsAndLaterDuplicates) {
    const std::vector<json> tracks = {
        {{"id", 5}, {"name", "first"}},
        json("not a track"),
        {{"id", "5 "}, {"name", "same id as text"}},
        {{"name", "n"}, {"artists", {{{"name", "a"}}}}},
        {{"name", "n"}, {"artists", {{{"name", "a"}}}}, {"bpm", 1}},
        {{"name", "n"}, {"artists", {{{"name", "b"}}}}},
        {{"id", 6}, {"name", "n"}, {"artists", {{{"name", "a"}}}}},
    };
    const auto cleaned = cells::clean_tracks(tracks);
    std::vector<std::string> names;
    // Each entry is reduced to name plus dumped artists, so the expected list shows both which
    // tracks survived and their order.
    for (const json& t : cleaned) names.push_back(t.value("name", "") + "/" + t.value("artists", json()).dump());
    EXPECT_EQ(names, (std::vector<std::string>{"first/null", R"(n/[{"name":"a"}])", R"(n/[{"name":"b"}])",
                                               R"(n/[{"name":"a"}])"}));
}

TEST(PlaylistPreviewDialog, ButtonsChangeTheChecksAndTheCount) {
    // An empty icon callback is passed; the dialog starts with every row checked.
    PlaylistPreviewDialog dialog(numbered_tracks(10), notation("Original"), {});
    EXPECT_EQ(dialog.objectName(), QStringLiteral("playlistPreviewDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Playlist Preview"));
    EXPECT_EQ(dialog.resolved_lbl->text(), QStringLiteral("Resolved tracks: 10"));
    EXPECT_EQ(dialog.count_lbl->text(), QStringLiteral("Selected: 10 / 10"));

    // Unchecking three rows by hand (clicking their check boxes).
    dialog.show();
    // Rows 1, 4 and 8 are zero-based, so these are T2, T5 and T9; scrolling first keeps each row
    // visible so its rectangle is valid to click.
    for (int row : {1, 4, 8}) {
        dialog.table->scrollTo(dialog.table->model()->index(row, 0));
        const QRect visible = dialog.table->visualRect(dialog.table->model()->index(row, 0));
        QTest::mouseClick(dialog.table->viewport(), Qt::LeftButton, {}, visible.center());
    }
    EXPECT_EQ(dialog.count_lbl->text(), QStringLiteral("Selected: 7 / 10"));
    // Invert flips every row: the 7 checked become unchecked and the 3 unchecked become checked.
    QTest::mouseClick(dialog.invert_btn, Qt::LeftButton);
    EXPECT_EQ(dialog.count_lbl->text(), QStringLiteral("Selected: 3 / 10"));
    std::vector<std::string> chosen;
    // chosen_tracks returns the checked rows in table order, here the three rows clicked earlier.
    for (const json& t : dialog.chosen_tracks()) chosen.push_back(t["name"].get<std::string>());
    EXPECT_EQ(chosen, (std::vector<std::string>{"T2", "T5", "T9"}));

    QTest::mouseClick(dialog.select_none_btn, Qt::LeftButton);
    EXPECT_EQ(dialog.count_lbl->text(), QStringLiteral("Selected: 0 / 10"));
    QTest::mouseClick(dialog.select_all_btn, Qt::LeftButton);
    EXPECT_EQ(dialog.count_lbl->text(), QStringLiteral("Selected: 10 / 10"));
    EXPECT_EQ(dialog.chosen_tracks().size(), 10u);
}

TEST(PlaylistPreviewDialog, TableCellsButtonsAndColours) {
    std::vector<json> tracks = {
        {{"id", 77}, {"name", "Song"}, {"bpm", 0}, {"key", {{"name", "A Minor"}}}, {"artists", {{{"name", "Ana"}}}},
         {"genre", {{"name", "Techno"}}}, {"label_name", "Lbl"}},
        {{"name", "NoId"}, {"bpm", "128"}},
    };
    int icon_calls = 0;
    // The callback counts its calls and returns a null icon, so the dialog's own fallback icon is
    // what the art cell shows.
    PlaylistPreviewDialog dialog(tracks, notation("Camelot"), [&](const json&) {
        ++icon_calls;
        return QIcon();
    });
    QTableWidget* table = dialog.table;
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 9);
    QStringList headers;
    // Column 0 holds the check boxes, hence its empty header.
    for (int c = 0; c < 9; ++c) headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"", "ID", "Art", "Track", "Artist", "BPM", "Key", "Genre", "Label"}));
    EXPECT_EQ(table->objectName(), QStringLiteral("playlistPreviewTable"));
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(table->columnWidth(0), 34);
    EXPECT_EQ(table->columnWidth(6), 86);
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 34);
    EXPECT_EQ(table->iconSize(), QSize(28, 28));
    EXPECT_TRUE(table->property("customRowPaint").toBool());

    const auto text = [&](int row, int col) { return table->item(row, col)->text(); };
    // Column 1 shows the row number, not the track id; a bpm of 0 shows as an empty cell, and the
    // key is shown converted to Camelot.
    EXPECT_EQ((QStringList{text(0, 1), text(0, 3), text(0, 4), text(0, 5), text(0, 6), text(0, 7), text(0, 8)}),
              (QStringList{"1", "Song", "Ana", "", "8A", "Techno", "Lbl"}));
    // A bpm given as the string "128" is shown as is, and the missing key, genre and label each
    // fall back to "-".
    EXPECT_EQ((QStringList{text(1, 1), text(1, 3), text(1, 4), text(1, 5), text(1, 6), text(1, 7), text(1, 8)}),
              (QStringList{"2", "NoId", "", "128", "-", "-", "-"}));
    // The real id only appears in the tooltip, with "-" for a track that has none.
    EXPECT_EQ(table->item(0, 1)->toolTip(), QStringLiteral("Track ID: 77"));
    EXPECT_EQ(table->item(1, 1)->toolTip(), QStringLiteral("Track ID: -"));
    EXPECT_EQ(table->item(0, 6)->foreground().color(), QColor("#4dd7a8"));
    // One icon lookup per row: two tracks, two calls.
    EXPECT_EQ(icon_calls, 2);
    EXPECT_FALSE(table->item(0, 2)->icon().isNull());  // the default icon stands in

    EXPECT_EQ(dialog.load_btn->text(), QStringLiteral("Load Selected"));
    EXPECT_EQ(dialog.load_btn->objectName(), QStringLiteral("playlistPreviewPrimaryBtn"));
    EXPECT_EQ(dialog.cancel_btn->objectName(), QStringLiteral("playlistPreviewGhostBtn"));
    EXPECT_EQ(dialog.select_all_btn->objectName(), QStringLiteral("playlistPreviewPrimaryBtn"));
    EXPECT_EQ(dialog.count_lbl->objectName(), QStringLiteral("playlistPreviewMeta"));
    // The meta colour comes from the style sheet, which applies only once the widgets are
    // polished.
    dialog.ensurePolished();
    dialog.count_lbl->ensurePolished();
    EXPECT_EQ(dialog.count_lbl->palette().color(QPalette::WindowText), QColor("#FFB66D"));
}
