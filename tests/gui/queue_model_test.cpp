// DownloadsTableModel applies each new row list as removals, moves,
// insertions and changed cells: never a reset, and the selection and the
// current row stay on their tracks.
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/queue/downloads_table_model.h"

namespace {

using veltrano::DownloadsTableModel;
using veltrano::QueueRow;

// A row per id; a negative id stands for the track's "Waiting" row.
std::vector<QueueRow> rows_of(const std::vector<long long>& ids) {
    // Each signed id gives one row for its absolute value: a negative id gets the "Waiting"
    // status, any other the numeric status 5, shown as "5%"; rows_of({-1, 2}) is a waiting row for
    // track 1 and a 5% row for track 2.
    std::vector<QueueRow> rows;
    for (long long signed_id : ids) {
        QueueRow row;
        row.track_id = std::llabs(signed_id);
        row.track_text = QStringLiteral("Track %1").arg(row.track_id);
        row.status = signed_id < 0 ? veltrano::DownloadStatus(std::string("Waiting")) : veltrano::DownloadStatus(5);
        row.status_text = veltrano::status_display_text(row.status);
        rows.push_back(row);
    }
    return rows;
}

// Track ids in the model's current row order.
std::vector<long long> shown_ids(const DownloadsTableModel& model) {
    std::vector<long long> ids;
    for (const QueueRow& row : model.rows()) ids.push_back(row.track_id);
    return ids;
}

// Maps each selected row to its track id and sorts them, so the comparison ignores the order
// selectedRows returns; every selected row must have a track id, as the optional is read without a
// check.
std::vector<long long> selected_ids(const DownloadsTableModel& model, const QItemSelectionModel& selection) {
    std::vector<long long> ids;
    for (const QModelIndex& index : selection.selectedRows()) ids.push_back(*model.track_id_for_row(index.row()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// before and after use the signed form of rows_of, so a change of sign alone moves a track between
// its waiting and status rows.
struct Transition {
    const char* name;
    std::vector<long long> before;
    std::vector<long long> after;
    std::vector<long long> selected;  // track ids selected before
    long long current;                // track id of the current row before
};

TEST(QueueModel, RowListChangesNeverResetAndKeepTheSelection) {
    const std::vector<Transition> cases{
        // One refresh dispatches track 1 and its worker reports at once: its
        // waiting row becomes a status row at the end.
        {"dispatch", {-1, -2, -3, 10, 11}, {-2, -3, 10, 11, 1}, {1, 11}, 1},
        {"removal in the middle", {1, 2, 3, 4, 5}, {1, 2, 4, 5}, {2, 3, 4}, 4},
        {"clear completed", {-7, 1, 2, 3}, {-7}, {7, 2}, 7},
        {"insertions", {3, 4}, {-1, -2, 3, 4, 5}, {4}, 3},
        // Retry Failed: failed rows go back to waiting, at the top.
        {"retry", {10, 11, 12}, {-12, -11, 10}, {11, 10}, 12},
        {"everything at once", {1, 2, 3, 4, 5, 6}, {-7, 5, 1, -3, 8}, {1, 3, 4}, 5},
        {"empty queue", {-1, -2, -3}, {}, {2}, 2},
    };
    for (const Transition& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadsTableModel model;
        // In Fatal mode the tester stops the test at the first breach of the item model rules
        // during any set_rows below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QItemSelectionModel selection(&model);
        // The first set_rows fills the model before any spy exists, so only the transition itself
        // is counted.
        model.set_rows(rows_of(c.before));
        for (int r = 0; r < model.rowCount(); ++r) {
            const long long id = *model.track_id_for_row(r);
            if (std::count(c.selected.begin(), c.selected.end(), id))
                selection.select(model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate makes the row current without adding it to or taking it from the selection.
            if (id == c.current) selection.setCurrentIndex(model.index(r, 0), QItemSelectionModel::NoUpdate);
        }
        // A reset or a layout change would lose the selection by row; the transition must instead
        // be told as row-level signals.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

        model.set_rows(rows_of(c.after));

        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(layout.count(), 0);
        std::vector<long long> expected_ids;
        for (long long id : c.after) expected_ids.push_back(std::llabs(id));
        ASSERT_EQ(shown_ids(model), expected_ids);
        // Moved rows show their new status.
        for (int r = 0; r < model.rowCount(); ++r)
            EXPECT_EQ(model.index(r, DownloadsTableModel::COL_STATUS).data().toString(),
                      c.after[r] < 0 ? QStringLiteral("Waiting") : QStringLiteral("5%"));
        // Only selected tracks that still have a row can stay selected: in "removal in the
        // middle", {2, 3, 4} before and {1, 2, 4, 5} after leave {2, 4}.
        std::vector<long long> still_selected;
        for (long long id : c.selected)
            if (std::count(expected_ids.begin(), expected_ids.end(), id)) still_selected.push_back(id);
        std::sort(still_selected.begin(), still_selected.end());
        EXPECT_EQ(selected_ids(model, selection), still_selected);
        // The current row is checked only when its track survives; in "empty queue" track 2 is
        // gone and nothing is checked.
        if (std::count(expected_ids.begin(), expected_ids.end(), c.current)) {
            EXPECT_EQ(model.track_id_for_row(selection.currentIndex().row()), c.current);
        }
    }
}

TEST(QueueModel, AnIdenticalListSignalsNothingAndAChangedStatusOneSpan) {
    DownloadsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.set_rows(rows_of({-1, 2, 3, 4}));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // Sums the structural signals only; dataChanged is counted apart, since a status change must
    // come as data and not as structure.
    const auto signals_seen = [&] {
        return reset.count() + layout.count() + inserted.count() + removed.count() + moved.count();
    };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The very same list again must give no signal of any kind.
    model.set_rows(rows_of({-1, 2, 3, 4}));
    EXPECT_EQ(signals_seen() + changed.count(), 0);

    // Two neighbouring rows change status, rows 2 and 3, and the model must tell them as one
    // dataChanged span rather than one signal per row.
    std::vector<QueueRow> next = rows_of({-1, 2, 3, 4});
    next[2].status = 60;
    next[2].status_text = QStringLiteral("60%");
    next[3].status = 70;
    next[3].status_text = QStringLiteral("70%");
    model.set_rows(next);
    EXPECT_EQ(signals_seen(), 0);
    ASSERT_EQ(changed.count(), 1);
    // The span's first index is row 2 and its last is row 3.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 3);
}

}  // namespace
