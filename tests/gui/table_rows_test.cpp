// The data tables' row replacement under QAbstractItemModelTester: for each
// (shown rows, new rows) the signals the results, Queue and Downloaded models
// emit, from "identical: nothing" through moves to "another list: a reset",
// and the selection keeper across a reset and rows arriving above a scrolled
// table.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "gui/history/history_table_model.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/search/search_results_model.h"
#include "gui/widgets/row_hover_table_view.h"
#include "gui/widgets/row_number_delegate.h"
#include "gui/widgets/table_selection_keeper.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// What a model emitted, one text per signal, in emission order.
class Signals {
public:
    // Each connection uses context_ as its context object, so every one of them ends when this
    // Signals is destroyed. The lambdas hold add, which holds this. The QObject member makes
    // Signals non-copyable and non-movable, so that pointer cannot go stale while the connections
    // live.
    explicit Signals(QAbstractItemModel* model) {
        const auto add = [this](std::string text) { texts_.push_back(std::move(text)); };
        // span(2, 3) gives "2-3" and a single row gives "1-1", so one-row and many-row signals
        // read alike in the expectations.
        const auto span = [](int first, int last) { return std::to_string(first) + "-" + std::to_string(last); };
        QObject::connect(model, &QAbstractItemModel::modelReset, &context_, [add] { add("reset"); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &context_, [add] { add("layout"); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context_,
                         [add, span](const QModelIndex&, int first, int last) { add("removed " + span(first, last)); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &context_,
                         [add, span](const QModelIndex&, int first, int last) { add("inserted " + span(first, last)); });
        // Qt counts the destination in the numbering before the move. So "moved 0-0 to 3" in a
        // four-row table puts the first row just before the old fourth row: "1 2 3 4" becomes "2 3
        // 1 4".
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &context_,
                         [add, span](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             add("moved " + span(first, last) + " to " + std::to_string(to));
                         });
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, &context_,
                         [add, span](Qt::Orientation, int first, int last) { add("header " + span(first, last)); });
        // The column span and the roles are part of the text, so a model that names more cells or
        // roles than changed fails the comparison. "changed 1-1 c1-1 text" is row 1, column 1,
        // display role only. An empty role list adds nothing after the column span.
        QObject::connect(model, &QAbstractItemModel::dataChanged, &context_,
                         [add, span](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             std::string text = "changed " + span(from.row(), to.row()) + " c" +
                                                span(from.column(), to.column());
                             for (int role : roles) text += " " + role_name(role);
                             add(text);
                         });
    }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    // Only the four roles the expectations use get words. Any other role is written as its number,
    // so an unexpected role still shows in a failed comparison.
    static std::string role_name(int role) {
        switch (role) {
            case Qt::DisplayRole: return "text";
            case Qt::DecorationRole: return "icon";
            case Qt::ToolTipRole: return "tip";
            case Qt::ForegroundRole: return "colour";
            default: return std::to_string(role);
        }
    }
    QObject context_;
    std::vector<std::string> texts_;
};

using Texts = std::vector<std::string>;

// --- the results model --------------------------------------------------------------------

json result_track(long long id, const std::string& title) {
    // Only id and name differ between tracks, so the title is the one cell a "!" row changes.
    return json{{"id", id}, {"name", title}, {"artists", json::array({{{"name", "Ana"}}})}, {"bpm", 120}};
}

// Rows by word: "3" the shown row object of id 3, "3*" a new object with the
// same content (the same track read again), "3!" a new object with another title.
struct RowPool {
    // Plain ids are looked up here. try_emplace builds a row only the first time its id is asked
    // for, so every later plain mention, in any list of this pool, returns that same object. That
    // is what lets a model tell a kept row from one read again.
    std::map<long long, RowPtr> shown;
    RowList list(const std::string& words) {
        RowList rows;
        std::istringstream in(words);
        for (std::string word; in >> word;) {
            // std::stoll reads the leading digits and stops at the mark, so "12*" gives 12 and
            // "3!" gives 3. For a plain word, back() is a digit and the last branch is taken.
            const long long id = std::stoll(word);
            const char mark = word.back();
            const std::string title = "Track " + std::to_string(id);
            // "*" and "!" rows are built fresh and never stored, so each such word yields an
            // object distinct from the shown row of its id.
            if (mark == '*') rows.push_back(build_search_row(result_track(id, title)));
            else if (mark == '!') rows.push_back(build_search_row(result_track(id, title + " (edit)")));
            else rows.push_back(shown.try_emplace(id, build_search_row(result_track(id, title))).first->second);
        }
        return rows;
    }
};

struct ResultsCase {
    const char* name;
    std::string shown;
    std::string fresh;
    // Offset added to the displayed row numbers: with base 25 the first row reads "26".
    int fresh_base;
    Texts expected;
};

std::string ids(int first, int last) {
    std::string out;
    // Counts inclusively in whichever direction the two ends give: ids(1, 3) is "1 2 3 " and
    // ids(3, 1) is "3 2 1 ". RowPool::list's stream skips the trailing space.
    for (int id = first; first <= last ? id <= last : id >= last; id += first <= last ? 1 : -1)
        out += std::to_string(id) + " ";
    return out;
}

// Re-read or identical rows emit nothing. A forty-row reversal is one layoutChanged, not many
// moves. A new base with wholly new ids, or a duplicated id, is a reset. The same rows on a later
// page change only the header and the number column.
TEST(TableRows, ResultsModelEmitsOnlyWhatChanged) {
    const ResultsCase cases[] = {
        {"identical", "1 2 3", "1 2 3", 0, {}},
        {"same tracks read again", "1 2 3", "1 2* 3*", 0, {}},
        {"one row changed", "1 2 3", "1 2! 3", 0, {"changed 1-1 c1-1 text"}},
        {"rows appended", "1 2", "1 2 3 4", 0, {"inserted 2-3"}},
        {"row inserted above", "2 3", "1 2 3", 0, {"inserted 0-0"}},
        {"rows removed", "1 2 3 4", "1 4", 0, {"removed 1-2"}},
        {"removed and inserted", "1 2 3", "1 3 5", 0, {"removed 1-1", "inserted 2-2"}},
        {"re-sorted", "1 2 3", "3 1 2", 0, {"moved 2-2 to 0"}},
        {"grown and re-sorted", "1 2", "2 1 3", 0, {"moved 0-0 to 2", "inserted 2-2"}},
        {"moved and changed", "1 2 3 4", "2 3! 1 4", 0, {"moved 0-0 to 3", "changed 1-1 c1-1 text"}},
        {"everything at once", "1 2 3 4 5", "6 4! 1 7 3", 0,
         {"removed 4-4", "removed 1-1", "moved 2-2 to 0", "inserted 0-0", "inserted 3-3", "changed 1-1 c1-1 text"}},
        {"a long list sorted the other way", ids(1, 40), ids(40, 1), 0, {"layout"}},
        {"another page", "1 2", "7 8", 25, {"reset"}},
        {"first rows", "", "1 2", 0, {"inserted 0-1"}},
        {"all rows gone", "1 2", "", 0, {"removed 0-1"}},
        {"same rows further on", "1 2", "1 2", 25, {"header 0-1", "changed 0-1 c0-0 text"}},
        {"a repeated id", "1 2", "1 1*", 0, {"reset"}},
    };
    for (const ResultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReactSearchResultsModel model;
        // The tester is attached before the first set_rows. With Fatal reporting, any inconsistent
        // signal sequence or row count aborts the case, whether it comes from the fill or the
        // replacement.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        RowPool pool;
        model.set_rows(pool.list(c.shown));
        // Recording starts after the shown rows are in, so only the replacement's signals are
        // compared.
        const Signals emitted(&model);
        // Drawn from the same pool, so plain ids in the new list are the very objects already
        // shown.
        const RowList fresh = pool.list(c.fresh);
        model.set_rows(fresh, c.fresh_base);
        EXPECT_EQ(emitted.texts(), c.expected);
        // Whatever the signals, the model now shows the new rows, numbered from the base.
        ASSERT_EQ(model.rowCount(), static_cast<int>(fresh.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            // The model must hold exactly the handles in fresh, including the new "*" objects that
            // emitted no signal.
            EXPECT_EQ(model.row_at(row), fresh[static_cast<std::size_t>(row)]);
            // Row numbers continue after the base: with base 25, row 0 reads "26" and row 1 reads
            // "27".
            EXPECT_EQ(RowNumberDelegate::row_number_text(model.index(row, SearchResultsModel::ID)),
                      QString::number(c.fresh_base + row + 1));
            EXPECT_EQ(model.index(row, SearchResultsModel::TITLE).data().toString(), fresh[row]->title);
        }
    }
}

// --- the Downloaded model -------------------------------------------------------------------

HistoryTableRow downloaded(long long id, const std::string& stamp, long long size = 1024) {
    return make_history_table_row(HistoryRow{{"track_id", id},
                                             {"title", "Track " + std::to_string(id)},
                                             {"artist", "Ana"},
                                             {"download_timestamp", stamp},
                                             {"file_size_bytes", size}});
}

// Newest first, as the page lists them: words are ids, "3+" id 3 with a bigger file.
std::vector<HistoryTableRow> listing(const std::string& words) {
    std::vector<HistoryTableRow> rows;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        const long long id = std::stoll(word);
        // stoll stops before a trailing "+", so "2+" is id 2 with a 4096-byte file instead of
        // 1024. Each id gets its own timestamp built from the id.
        rows.push_back(downloaded(id, "2026-03-0" + std::to_string(id) + "T10:00:00+00:00",
                                  word.back() == '+' ? 4096 : 1024));
    }
    return rows;
}

// A re-listed file emits nothing, and a changed size names one cell of column 8. Reversing "3 2 1"
// takes two moves to the end: row 1 (id 2) first gives "3 1 2", then row 0 (id 3) gives "1 2 3".
TEST(TableRows, DownloadedModelInsertsAndRemovesRecords) {
    const struct {
        const char* name;
        std::string shown, fresh;
        Texts expected;
    } cases[] = {
        {"the same file listed again", "3 2 1", "3 2 1", {}},
        {"a download recorded", "3 2 1", "4 3 2 1", {"inserted 0-0"}},
        {"an entry removed", "3 2 1", "3 1", {"removed 1-1"}},
        {"the oldest entry removed", "3 2 1", "3 2", {"removed 2-2"}},
        {"a file measured again", "3 2 1", "3 2+ 1", {"changed 1-1 c8-8 text"}},
        {"sorted oldest first", "3 2 1", "1 2 3", {"moved 1-1 to 3", "moved 0-0 to 3"}},
        {"cleared", "3 2 1", "", {"removed 0-2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.set_rows(listing(c.shown));
        const Signals emitted(&model);
        const std::vector<HistoryTableRow> fresh = listing(c.fresh);
        model.set_rows(fresh);
        EXPECT_EQ(emitted.texts(), c.expected);
        ASSERT_EQ(model.rowCount(), static_cast<int>(fresh.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            // listing rebuilds the rows on each call, so rows are matched by uid.
            EXPECT_EQ(model.row_at(row)->uid, fresh[static_cast<std::size_t>(row)].uid);
            EXPECT_EQ(RowNumberDelegate::row_number_text(model.index(row, HistoryTableModel::COL_ID)),
                      QString::number(row + 1));
            // The size column shows the text the record carries, so after "2+" row 1 must show the
            // larger size.
            EXPECT_EQ(model.index(row, HistoryTableModel::COL_SIZE).data().toString(), fresh[row].size);
        }
    }
}

// --- the Queue model ---------------------------------------------------------------------------

// Words: "5" track 5 at 5 %, "5:60" at 60 %, "-5" waiting.
std::vector<QueueRow> queue_rows(const std::string& words) {
    std::vector<QueueRow> rows;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        QueueRow row;
        // stoll reads "-5" as -5 and "5:60" as 5, stopping at the colon. The sign marks a waiting
        // row, and llabs recovers the track id.
        const long long id = std::stoll(word);
        row.track_id = std::llabs(id);
        row.track_text = QStringLiteral("Track %1").arg(row.track_id);
        const std::size_t colon = word.find(':');
        row.status = id < 0 ? DownloadStatus(std::string("Waiting"))
                            : DownloadStatus(colon == std::string::npos ? 5 : std::stoi(word.substr(colon + 1)));
        row.status_text = status_display_text(row.status);
        rows.push_back(row);
    }
    return rows;
}

// Two adjacent rows with new progress are reported as one span, "changed 2-3". In the dispatch
// case, track 1's waiting row moves past all four rows, and its status cell (column 3) then
// changes text and tooltip. A wholly different list is a removal plus an insertion, not a reset.
// In the retry case, row 39 (track 40) moves to 0, then row 39 (track 39) moves to 1, giving 40 39
// 1…38.
TEST(TableRows, QueueModelMovesRowsAndNamesTheChangedCells) {
    const struct {
        const char* name;
        std::string shown, fresh;
        Texts expected;
    } cases[] = {
        {"an unchanged tick", "-1 2 3 4", "-1 2 3 4", {}},
        {"progress on two rows", "-1 2 3 4", "-1 2 3:60 4:70", {"changed 2-3 c3-3 text tip"}},
        // The waiting row of track 1 becomes a status row at the end.
        {"a dispatch", "-1 -2 -3 10", "-2 -3 10 1", {"moved 0-0 to 4", "changed 3-3 c3-3 text tip"}},
        {"another list altogether", "1 2", "3 4", {"removed 0-1", "inserted 0-1"}},
        {"failed rows retried at the top", ids(1, 40), "-40 -39 " + ids(1, 38), {"moved 39-39 to 0",
                                                                                  "moved 39-39 to 1",
                                                                                  "changed 0-1 c3-3 text tip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadsTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.set_rows(queue_rows(c.shown));
        const Signals emitted(&model);
        const std::vector<QueueRow> fresh = queue_rows(c.fresh);
        model.set_rows(fresh);
        EXPECT_EQ(emitted.texts(), c.expected);
        // The model's whole row list must equal fresh under QueueRow's operator==.
        EXPECT_EQ(model.rows(), fresh);
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(RowNumberDelegate::row_number_text(model.index(row, DownloadsTableModel::COL_ID)),
                      QString::number(row + 1));
    }
}

// --- the selection keeper ---------------------------------------------------------------------

struct KeptTable : ::testing::Test {
    ReactSearchResultsModel model;
    RowHoverTableView view;
    // The keeper identifies rows by the id text it reads through the model at call time, so it can
    // find a remembered row after rows moved or were rebuilt. Members are built in declaration
    // order, so view exists before the keeper takes its address, and the view is destroyed before
    // the model it shows.
    TableSelectionKeeper keeper{&view, [this](int row) { return model.row_at(row)->id_text(); }};
    RowPool pool;

    void SetUp() override {
        _setup_data_table(&view, 30);
        view.setModel(&model);
        // The viewport is six times 30 units tall plus both frame edges. This is the same 30 the
        // scroll position in the second test is counted in.
        view.resize(500, 30 * 6 + 2 * view.frameWidth());
        view.show();
    }
    // Each id's whole row is added to the selection. The current index is then set with NoUpdate,
    // so choosing it does not change what is selected.
    void select(std::initializer_list<long long> ids, long long current) {
        QItemSelectionModel* selection = view.selectionModel();
        for (long long id : ids)
            selection->select(model.index(model.row_for_track_id(QString::number(id)), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->setCurrentIndex(model.index(model.row_for_track_id(QString::number(current)), 0),
                                   QItemSelectionModel::NoUpdate);
    }
    std::vector<QString> selected_ids() const {
        std::vector<QString> out;
        for (const QModelIndex& index : view.selectionModel()->selectedRows())
            out.push_back(model.row_at(index.row())->id_text());
        // Sorted so the comparison does not depend on the order selectedRows returns.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The id of the row at the viewport's top edge, even when that row is only partly visible.
    QString top_id() const { return model.row_at(view.rowAt(0))->id_text(); }
};

TEST_F(KeptTable, SelectionAndCurrentRowComeBackByIdAfterAReset) {
    // Plain ids from one pool keep rows 9 and 5 as the same objects, so the selection follows them
    // through persistent indexes without the keeper. Current id 9 ends at row 0.
    model.set_rows(pool.list(ids(1, 10)));
    select({5, 9}, 9);
    // Rows come, go and move: the selection follows its rows by itself.
    model.set_rows(pool.list("9 11 5 12 1"));
    EXPECT_EQ(selected_ids(), (std::vector<QString>{"5", "9"}));
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 0);

    // remember must come before the replacement. The duplicated 1 forces a reset that clears the
    // selection. restore then reselects 5 and 9 by id and returns 0, the row where current id 9
    // now stands.
    keeper.remember();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.set_rows(pool.list("9 11 5 12 1 1*"));  // a repeated id: a reset
    ASSERT_EQ(reset.size(), 1);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(keeper.restore(), 0);
    EXPECT_EQ(selected_ids(), (std::vector<QString>{"5", "9"}));
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 0);

    // Neither selected nor current row listed any more.
    keeper.remember();
    model.set_rows(pool.list("20 21"));
    // When no remembered id is listed, restore returns -1 and leaves nothing selected.
    EXPECT_EQ(keeper.restore(), -1);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
}

TEST_F(KeptTable, RowsArrivingAboveLeaveTheTopRowInPlace) {
    model.set_rows(pool.list(ids(10, 60)));
    QApplication::processEvents();  // the view lays its rows out
    // Ids 10 to 60 fill rows 0 to 50, so id 30 is row 20. A value of 30 * 20 + 7 puts it at the
    // top with seven units hidden.
    view.verticalScrollBar()->setValue(30 * 20 + 7);  // row of id 30 at the top, partly scrolled
    const QString top = top_id();
    const int top_y = view.rowViewportPosition(view.rowAt(0));
    select({31}, 31);
    {
        // The Scope spans the replacement. The ASSERT after the block checks that the top row is
        // already back when the scope ends, before any event is processed.
        const TableSelectionKeeper::Scope keep(keeper);
        // Ids 1 to 9 arrive above and push id 30 down to row 29. With the scroll value unchanged,
        // another row would be on top.
        model.set_rows(pool.list(ids(1, 60)));  // nine rows above
    }
    ASSERT_EQ(top_id(), top) << "not laid out yet";
    QApplication::processEvents();
    EXPECT_EQ(top_id(), top);
    // The partial offset of the top row must survive, not only which row is on top.
    EXPECT_EQ(view.rowViewportPosition(view.rowAt(0)), top_y);
    EXPECT_EQ(selected_ids(), std::vector<QString>{"31"});

    // A table at its top stays at its top: new first rows are seen.
    view.verticalScrollBar()->setValue(0);
    {
        const TableSelectionKeeper::Scope keep(keeper);
        model.set_rows(pool.list("100 " + ids(1, 60)));
    }
    // A table scrolled to 0 stays at 0, so the inserted id 100 becomes the top row instead of the
    // old first row being held.
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(top_id(), QStringLiteral("100"));
}

}  // namespace
