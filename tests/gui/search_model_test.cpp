// The results model under QAbstractItemModelTester: cells and roles, key
// notation switches, art announcements, and id lookups.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "gui/search/search_results_model.h"
#include "gui/widgets/row_number_delegate.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// The first record fills every column with a numeric id. The second has a text id "55", a mix name
// and nothing else, so it exercises the fallbacks.
std::vector<json> page_tracks() {
    return {
        json::parse(R"({"id": 123, "name": "One", "bpm": 124, "key": {"name": "A Minor"},
                        "artists": [{"name": "X"}], "release": {"label": {"name": "Lab"}}})"),
        json::parse(R"({"id": "55", "name": "Two", "mix_name": "Dub"})"),
    };
}

TEST(SearchResultsModel, CellsRolesAndRunningNumbers) {
    ReactSearchResultsModel model;
    // Fatal mode aborts as soon as any later call breaks the model's structural rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.set_icon_provider([](const SearchRow&) { return QIcon(); });
    // With the offset of 50, running numbers start at 51: row 0 is 51 and row 1 is 52.
    model.set_tracks(page_tracks(), 50);  // page 3 at 25 per page

    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 7);
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model.data(model.index(row, column), role);
    };
    // The number column paints the vertical header's running number.
    EXPECT_FALSE(cell(0, 0).isValid());
    // Row 1 is 50 + 2 = 52.
    EXPECT_EQ(RowNumberDelegate::row_number_text(model.index(1, 0)), QStringLiteral("52"));
    // A record with no mix name shows "(Original Mix)" after its title; row 1 shows its own mix,
    // "Dub".
    EXPECT_EQ(cell(0, 1).toString(), QStringLiteral("One (Original Mix)"));
    EXPECT_EQ(cell(0, 3).toString(), QStringLiteral("124"));
    EXPECT_EQ(cell(0, 4).toString(), QStringLiteral("A Minor"));
    EXPECT_EQ(cell(0, 6).toString(), QStringLiteral("Lab"));
    EXPECT_EQ(cell(1, 1).toString(), QStringLiteral("Two (Dub)"));
    // Missing fields show "-", as in the key and column 5 of the sparse record.
    EXPECT_EQ(cell(1, 4).toString(), QStringLiteral("-"));
    EXPECT_EQ(cell(1, 5).toString(), QStringLiteral("-"));
    // The title tooltip is the title and the artists joined by " - ".
    EXPECT_EQ(cell(0, 1, Qt::ToolTipRole).toString(), QStringLiteral("One (Original Mix) - X"));
    EXPECT_EQ(cell(0, 4, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(cell(0, 2, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_FALSE(cell(0, 2, Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Key"));
    // The vertical header gives the running number of row 0, 50 + 1.
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toInt(), 51);
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));

    // Notation changes only the key column, in the same colour.
    const QColor colour = cell(0, 4, Qt::ForegroundRole).value<QBrush>().color();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.set_key_notation(KeyNotation::OpenKey);
    // One dataChanged whose top-left and bottom-right are both in column 4, so no other column
    // repaints.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().column(), 4);
    EXPECT_EQ(changed[0][1].toModelIndex().column(), 4);
    // In Open Key notation the same "A Minor" reads "8m".
    EXPECT_EQ(cell(0, 4).toString(), QStringLiteral("8m"));
    EXPECT_EQ(cell(0, 4, Qt::ForegroundRole).value<QBrush>().color(), colour);
}

TEST(SearchResultsModel, PreordersAreMarkedWithTheirDayInTheToolTip) {
    ReactSearchResultsModel model;
    // The first record marks a pre-order inside its release; the second has a top-level flag set
    // to false and no artists. The offset is 0.
    model.set_tracks({json::parse(R"({"id": 7, "name": "Soon", "artists": [{"name": "X"}],
                                      "release": {"is_pre_order": true, "new_release_date": "2027-01-15"}})"),
                      json::parse(R"({"id": 8, "name": "Now", "is_preorder": false})")},
                     0);
    const auto cell = [&](int row, int role) { return model.data(model.index(row, 1), role).toString(); };
    // A pre-order shows a prefix before the title.
    EXPECT_EQ(cell(0, Qt::DisplayRole), QStringLiteral("Pre-order \u00B7 Soon (Original Mix)"));
    EXPECT_EQ(cell(0, Qt::ToolTipRole),
              QStringLiteral("Soon (Original Mix) - X\nPre-order: it can be downloaded from 2027-01-15"));
    EXPECT_EQ(cell(1, Qt::DisplayRole), QStringLiteral("Now (Original Mix)"));
    // With no artists the tooltip ends in "-".
    EXPECT_EQ(cell(1, Qt::ToolTipRole), QStringLiteral("Now (Original Mix) - -"));
}

TEST(SearchResultsModel, IdLookupAndArtAnnouncements) {
    ReactSearchResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // No offset is given here; the tests below only read ids and records.
    model.set_tracks(page_tracks());
    EXPECT_EQ(model.row_for_track_id(QStringLiteral("123")), 0);
    // The text id "55" matches when asked for as text.
    EXPECT_EQ(model.row_for_track_id(QStringLiteral("55")), 1);  // text id, asked as text
    EXPECT_EQ(model.row_for_track_id(QStringLiteral("9")), -1);
    // Row 2 is past the two rows and gives nothing.
    EXPECT_FALSE(model.track_at(2));
    EXPECT_EQ((*model.track_at(0))["name"], "One");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // An id with no row announces nothing.
    model.refresh_track_art(999);
    EXPECT_EQ(changed.count(), 0);
    // The announcement covers only cell (0, 1) and only the decoration role, so no text repaints.
    model.refresh_track_art(123);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, 1));
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});

    // An empty list leaves no rows.
    model.set_tracks({});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace

#include "gui/widgets/row_hover_table_view.h"

namespace {

TEST(RowHoverTableView, HoversAnyRowButNeverWhileLoading) {
    veltrano::ReactSearchResultsModel model;
    model.set_tracks(page_tracks());
    veltrano::RowHoverTableView view;
    // Rows 44 pixels high, as the last line checks, put y 5 in row 0, y 50 in row 1 and y 250
    // below both rows, which end at 88.
    veltrano::_setup_data_table(&view, 44);
    view.setModel(&model);
    view.resize(600, 300);
    view.show();
    veltrano::RowHoverTracker* tracker = view.hover_tracker();

    tracker->set_hover_from(QPoint(10, 5));  // row 0 is a row like any other
    EXPECT_EQ(view.property("hoverRow").toInt(), 0);
    tracker->set_hover_from(QPoint(10, 50));
    EXPECT_EQ(view.property("hoverRow").toInt(), 1);
    tracker->set_hover_from(QPoint(10, 250));  // below the rows
    EXPECT_EQ(view.property("hoverRow").toInt(), -1);

    tracker->set_hover_from(QPoint(10, 5));
    // Entering the loading state clears the hover, and while loading a point over a row leaves it
    // at -1.
    view.set_loading_rows(true);
    EXPECT_EQ(view.property("hoverRow").toInt(), -1);
    tracker->set_hover_from(QPoint(10, 5));
    EXPECT_EQ(view.property("hoverRow").toInt(), -1);
    // Leaving the loading state lets hovering work again at once.
    view.set_loading_rows(false);
    tracker->set_hover_from(QPoint(10, 5));
    EXPECT_EQ(view.property("hoverRow").toInt(), 0);
    EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), 44);
}

}  // namespace
