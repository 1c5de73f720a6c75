// The data tables' row replacement under QAbstractItemModelTester: for each
// (shown rows, new rows) the signals the results and Downloaded models emit,
// from "identical: nothing" to "another list: a reset", and the selection
// keeper across a reset and rows arriving above a scrolled table.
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
#include "gui/search/search_results_model.h"
#include "gui/widgets/row_hover_table_view.h"
#include "gui/widgets/table_selection_keeper.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// What a model emitted, one text per signal, grouped by kind in a fixed order.
class Signals {
public:
    explicit Signals(QAbstractItemModel* model)
        : reset_(model, &QAbstractItemModel::modelReset),
          layout_(model, &QAbstractItemModel::layoutChanged),
          removed_(model, &QAbstractItemModel::rowsRemoved),
          inserted_(model, &QAbstractItemModel::rowsInserted),
          changed_(model, &QAbstractItemModel::dataChanged) {}

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (qsizetype i = 0; i < reset_.size(); ++i) out.push_back("reset");
        for (qsizetype i = 0; i < layout_.size(); ++i) out.push_back("layout");
        const auto rows = [&out](const QSignalSpy& spy, const char* what) {
            for (const QList<QVariant>& args : spy)
                out.push_back(std::string(what) + " " + std::to_string(args[1].toInt()) + "-" +
                              std::to_string(args[2].toInt()));
        };
        rows(removed_, "removed");
        rows(inserted_, "inserted");
        for (const QList<QVariant>& args : changed_) {
            const QModelIndex from = args[0].toModelIndex();
            const QModelIndex to = args[1].toModelIndex();
            out.push_back("changed " + std::to_string(from.row()) + "-" + std::to_string(to.row()) + " c" +
                          std::to_string(from.column()) + "-" + std::to_string(to.column()));
        }
        return out;
    }

private:
    QSignalSpy reset_, layout_, removed_, inserted_, changed_;
};

using Texts = std::vector<std::string>;

// --- the results model --------------------------------------------------------------------

json result_track(long long id, const std::string& title) {
    return json{{"id", id}, {"name", title}, {"artists", json::array({{{"name", "Ana"}}})}, {"bpm", 120}};
}

// Rows by word: "3" the shown row object of id 3, "3*" a new object with the
// same content (the same track read again), "3!" a new object with another title.
struct RowPool {
    std::map<long long, RowPtr> shown;
    RowList list(const std::string& words) {
        RowList rows;
        std::istringstream in(words);
        for (std::string word; in >> word;) {
            const long long id = std::stoll(word);
            const char mark = word.back();
            const std::string title = "Track " + std::to_string(id);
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
    int fresh_base;
    Texts expected;
};

TEST(TableRows, ResultsModelEmitsOnlyWhatChanged) {
    const ResultsCase cases[] = {
        {"identical", "1 2 3", "1 2 3", 0, {}},
        {"same tracks read again", "1 2 3", "1 2* 3*", 0, {}},
        {"one row changed", "1 2 3", "1 2! 3", 0, {"changed 1-1 c0-6"}},
        {"rows appended", "1 2", "1 2 3 4", 0, {"inserted 2-3"}},
        {"row inserted above", "2 3", "1 2 3", 0, {"inserted 0-0", "changed 1-2 c0-0"}},
        {"rows removed", "1 2 3 4", "1 4", 0, {"removed 1-2", "changed 1-1 c0-0"}},
        {"removed and inserted", "1 2 3", "1 3 5", 0, {"removed 1-1", "inserted 2-2", "changed 1-1 c0-0"}},
        {"re-sorted", "1 2 3", "3 1 2", 0, {"layout", "changed 0-2 c0-0"}},
        {"another page", "1 2", "7 8", 25, {"reset"}},
        {"grown and re-sorted", "1 2", "2 1 3", 0, {"reset"}},
        {"first rows", "", "1 2", 0, {"inserted 0-1"}},
        {"all rows gone", "1 2", "", 0, {"removed 0-1"}},
        {"same rows further on", "1 2", "1 2", 25, {"changed 0-1 c0-0"}},
        {"a repeated id", "1 2", "1 1*", 0, {"reset"}},
    };
    for (const ResultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReactSearchResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        RowPool pool;
        model.set_rows(pool.list(c.shown));
        const Signals emitted(&model);
        const RowList fresh = pool.list(c.fresh);
        model.set_rows(fresh, c.fresh_base);
        EXPECT_EQ(emitted.texts(), c.expected);
        // Whatever the signals, the model now shows the new rows, numbered from the base.
        ASSERT_EQ(model.rowCount(), static_cast<int>(fresh.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.row_at(row), fresh[static_cast<std::size_t>(row)]);
            EXPECT_EQ(model.index(row, SearchResultsModel::ID).data().toInt(), c.fresh_base + row + 1);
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
        rows.push_back(downloaded(id, "2026-03-0" + std::to_string(id) + "T10:00:00+00:00",
                                  word.back() == '+' ? 4096 : 1024));
    }
    return rows;
}

TEST(TableRows, DownloadedModelInsertsAndRemovesRecords) {
    const struct {
        const char* name;
        std::string shown, fresh;
        Texts expected;
    } cases[] = {
        {"the same file listed again", "3 2 1", "3 2 1", {}},
        {"a download recorded", "3 2 1", "4 3 2 1", {"inserted 0-0", "changed 1-3 c0-0"}},
        {"an entry removed", "3 2 1", "3 1", {"removed 1-1", "changed 1-1 c0-0"}},
        {"the oldest entry removed", "3 2 1", "3 2", {"removed 2-2"}},
        {"a file measured again", "3 2 1", "3 2+ 1", {"changed 1-1 c0-9"}},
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
            EXPECT_EQ(model.row_at(row)->uid, fresh[static_cast<std::size_t>(row)].uid);
            EXPECT_EQ(model.index(row, HistoryTableModel::COL_ID).data().toInt(), row + 1);
            EXPECT_EQ(model.index(row, HistoryTableModel::COL_SIZE).data().toString(), fresh[row].size);
        }
    }
}

// --- the selection keeper ---------------------------------------------------------------------

struct KeptTable : ::testing::Test {
    ReactSearchResultsModel model;
    RowHoverTableView view;
    TableSelectionKeeper keeper{&view, [this](int row) { return model.row_at(row)->id_text(); }};
    RowPool pool;

    void SetUp() override {
        _setup_data_table(&view, 30);
        view.setModel(&model);
        view.resize(500, 30 * 6 + 2 * view.frameWidth());
        view.show();
    }
    static std::string ids(int first, int last) {
        std::string out;
        for (int id = first; id <= last; ++id) out += std::to_string(id) + " ";
        return out;
    }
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
        std::sort(out.begin(), out.end());
        return out;
    }
    QString top_id() const { return model.row_at(view.rowAt(0))->id_text(); }
};

TEST_F(KeptTable, SelectionAndCurrentRowComeBackByIdAfterAReset) {
    model.set_rows(pool.list(ids(1, 10)));
    select({5, 9}, 9);
    keeper.remember();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.set_rows(pool.list("9 11 5 12 1"));  // rows come and the rest move: a reset
    ASSERT_EQ(reset.size(), 1);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(keeper.restore(), 0);
    EXPECT_EQ(selected_ids(), (std::vector<QString>{"5", "9"}));
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 0);

    // Neither selected nor current row listed any more.
    keeper.remember();
    model.set_rows(pool.list("20 21"));
    EXPECT_EQ(keeper.restore(), -1);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
}

TEST_F(KeptTable, RowsArrivingAboveLeaveTheTopRowInPlace) {
    model.set_rows(pool.list(ids(10, 60)));
    QApplication::processEvents();  // the view lays its rows out
    view.verticalScrollBar()->setValue(30 * 20 + 7);  // row of id 30 at the top, partly scrolled
    const QString top = top_id();
    const int top_y = view.rowViewportPosition(view.rowAt(0));
    select({31}, 31);
    {
        const TableSelectionKeeper::Scope keep(keeper);
        model.set_rows(pool.list(ids(1, 60)));  // nine rows above
    }
    ASSERT_EQ(top_id(), top) << "not laid out yet";
    QApplication::processEvents();
    EXPECT_EQ(top_id(), top);
    EXPECT_EQ(view.rowViewportPosition(view.rowAt(0)), top_y);
    EXPECT_EQ(selected_ids(), std::vector<QString>{"31"});

    // A table at its top stays at its top: new first rows are seen.
    view.verticalScrollBar()->setValue(0);
    {
        const TableSelectionKeeper::Scope keep(keeper);
        model.set_rows(pool.list("100 " + ids(1, 60)));
    }
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(top_id(), QStringLiteral("100"));
}

}  // namespace
