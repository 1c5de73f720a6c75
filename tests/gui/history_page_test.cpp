// The Downloaded page against a real history file in a temporary folder:
// listing, sorting and filtering in the background, the table model, the
// folder label, the statistics, and the row actions with their questions.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/paths.h"

#include <filesystem>

#include "config/config_manager.h"
#include "downloader/cover_art.h"
#include "gui/history/coalesced_refresh.h"
#include "gui/history/history_page.h"
#include "gui/history/history_statistics.h"
#include "gui/history/history_table_model.h"
#include "gui/history/history_undo_notice.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/style/style_sheet.h"
#include "gui/widgets/row_number_delegate.h"
#include "gui_test_env.h"
#include "support/file_helpers.h"
#include "support/generated_media.h"
#include "support/portable.h"

// Gives googletest a readable form for QString values in failure messages: the text as UTF-8
// between double quotes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// Builds one history record from four base fields. A default `extra` is a null json value, not an
// object, so nothing is merged; an object's keys replace base fields of the same name, so passing
// a "title" would override `title`.
HistoryRow record(long long id, const std::string& title, const std::string& stamp, HistoryRow extra = {}) {
    HistoryRow row{{"track_id", id}, {"title", title}, {"artist", "Ana"}, {"download_timestamp", stamp}};
    if (extra.is_object()) row.update(extra);
    return row;
}

// One yes/no prompt the page raised, kept in order so tests can check both how many were asked and
// their wording.
struct Question {
    QString title;
    QString text;
};

// Each test gets its own temporary folder holding the history store and a fresh configuration
// file. The page itself is built only by open(), so a test can fill the store first and have the
// first listing already show those rows.
class HistoryPageTest : public ::testing::Test {
protected:
    // ASSERT_TRUE in SetUp stops SetUp at once, so no store is built inside a folder that could
    // not be made.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<HistoryDB>(dir.filePath(QStringLiteral("store")).toStdString());
        config = std::make_unique<ConfigManager>(gui_test::fresh_config_path().toStdString());
    }
    // Waits for the shared work queue to empty while the page still exists, then destroys the
    // page. A page that was never opened has no jobs to wait for.
    void TearDown() override {
        if (page) settle_jobs();
        page.reset();
    }

    // Replaces every hook the page calls out through with recorders. The status line, toasts,
    // questions and message boxes land in the fixture's lists, and `answer` decides every yes/no
    // question.
    void open() {
        page = std::make_unique<HistoryPage>(*db, *config, work);
        page->set_status = [this](const QString& text) { statuses << text; };
        // A toast is kept as "kind|title|detail", for example "done|History updated|Removed 1
        // row.", so one string comparison checks all three parts.
        page->toast_queue_event = [this](const QString& kind, const QVariantMap& payload) {
            toasts << kind + QLatin1Char('|') + payload.value(QStringLiteral("title")).toString() + QLatin1Char('|') +
                          payload.value(QStringLiteral("detail")).toString();
        };
        page->ask_yes_no = [this](const QString& title, const QString& text) {
            questions.push_back({title, text});
            return answer;
        };
        // A message box is kept as "info|title|text" when `ok` is true and "warning|title|text"
        // otherwise.
        page->show_message = [this](bool ok, const QString& title, const QString& text) {
            messages << (ok ? QStringLiteral("info|") : QStringLiteral("warning|")) + title + QLatin1Char('|') + text;
        };
        page->engine_folder = [] { return std::string(); };
        // A wide, shown window gives the table real geometry, which visualRect, the cell grabs and
        // the elided folder label later depend on.
        page->resize(1400, 700);
        page->show();
        // The listing below stands in for the page's start-up request; left
        // waiting, that one would land mid-test on a slow machine.
        QCoreApplication::processEvents();
        // With the debounce timer stopped, the queued start-up listing never fires, and the
        // explicit refresh below is the only listing in flight.
        page->history_refresh->debounce_timer().stop();
        refresh();
    }
    // One listing, run at once and waited for.
    void refresh() {
        settle_jobs();
        page->refresh_history_view();
        settle_jobs();
    }
    // qWaitFor keeps the event loop running for up to ten seconds until no background job is
    // counted. The extra processEvents pass then delivers anything posted back to the UI thread as
    // the last job finished.
    void settle_jobs() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return work.background_job_count() == 0; }, 10000));
        QCoreApplication::processEvents();
    }
    // The display texts of one column, top to bottom in the model's current order. Column 1 is the
    // title in these tests.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < page->history_model->rowCount(); ++r)
            out << page->history_model->index(r, c).data().toString();
        return out;
    }
    // Clears the selection, then selects each listed row whole. An empty list therefore leaves
    // nothing selected.
    void select_rows(std::initializer_list<int> rows) {
        auto* selection = page->history_table->selectionModel();
        selection->clearSelection();
        for (int r : rows)
            selection->select(page->history_model->index(r, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Writes a small file into the test folder and returns its path. The default content is five
    // plain bytes, not decodable audio.
    std::string file(const char* name, const std::string& bytes = "audio") {
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        veltrano::testing::write_all(path, bytes);
        return path;
    }

    // The QTemporaryDir is declared first, so it is destroyed last, after the store, configuration
    // and page that live inside it.
    QTemporaryDir dir;
    std::unique_ptr<HistoryDB> db;
    std::unique_ptr<ConfigManager> config;
    BackgroundWork work;
    std::unique_ptr<HistoryPage> page;
    QStringList statuses, toasts, messages;
    std::vector<Question> questions;
    // The reply every question gets unless a test changes this value or replaces ask_yes_no.
    bool answer = true;
};

// --- the model ----------------------------------------------------------------------------

TEST(HistoryTableModelTest, CellsRolesAndArtRepaintUnderTheModelTester) {
    // The model tester is Fatal, so any breach of the item-model rules during the rest of the test
    // aborts it on the spot.
    HistoryTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An icon is returned only when the payload has an "image" field. Row 0's art_url becomes that
    // field through the payload built below, and row 1 has none.
    model.track_icon = [](const nlohmann::json& payload) {
        return payload.contains("image") ? QApplication::style()->standardIcon(QStyle::SP_DirIcon) : QIcon();
    };
    // Only key "8A" gets a colour; every other key gets an invalid QColor.
    model.key_color = [](const QString& key) { return key == QLatin1String("8A") ? QColor(Qt::red) : QColor(); };
    // Three rows, two of them for track 5, so that the art refresh below has to repaint more than
    // one row for a single track.
    model.set_rows(std::vector<HistoryRow>{
        record(5, "One (Dub)", "2026-03-01T18:04:05+00:00",
               {{"bpm", 0}, {"track_key", "8A"}, {"file_size_bytes", 1536}, {"file_path", "/music/one.flac"},
                {"art_url", "https://img.test/5.jpg"}, {"source_url", "https://store.test/track/one/5"}}),
        record(6, "Two", "", {{"bpm", 126}, {"genre", "Techno"}}),
        record(5, "One again", "2026-03-02T18:04:05+00:00"),
    });
    ASSERT_EQ(model.rowCount(), 3);
    // Ten columns: the row number, then the cells checked below through index 9, the folder
    // column.
    ASSERT_EQ(model.columnCount(), 10);
    const auto cell = [&](int r, int c, int role = Qt::DisplayRole) { return model.index(r, c).data(role); };
    // Row numbers are one-based: row 0 shows "1" and row 2 shows "3".
    EXPECT_EQ(RowNumberDelegate::row_number_text(model.index(0, 0)), QStringLiteral("1"));
    EXPECT_EQ(RowNumberDelegate::row_number_text(model.index(2, 0)), QStringLiteral("3"));
    // A missing genre and a bpm of 0 both show "-", while row 1's 126 and "Techno" show as they
    // are.
    EXPECT_EQ(cell(0, 3).toString(), QStringLiteral("-"));
    EXPECT_EQ(cell(0, 4).toString(), QStringLiteral("-"));  // bpm 0
    EXPECT_EQ(cell(1, 4).toString(), QStringLiteral("126"));
    EXPECT_EQ(cell(1, 3).toString(), QStringLiteral("Techno"));
    EXPECT_EQ(cell(0, 5).toString(), QStringLiteral("8A"));
    EXPECT_EQ(cell(0, 5, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(cell(1, 6).toString(), QStringLiteral("-"));
    EXPECT_EQ(cell(1, 7).toString(), QStringLiteral("-"));  // no timestamp
    // 1536 bytes divided by 1024 gives 1.5, shown with one decimal as "1.5 KB".
    EXPECT_EQ(cell(0, 8).toString(), QStringLiteral("1.5 KB"));
    // The folder column shows no text. Its tooltip is the file path when there is one, and "Open
    // file location" otherwise.
    EXPECT_EQ(cell(0, 9).toString(), QString());
    EXPECT_EQ(cell(0, 9, Qt::ToolTipRole).toString(), QStringLiteral("/music/one.flac"));
    EXPECT_EQ(cell(1, 9, Qt::ToolTipRole).toString(), QStringLiteral("Open file location"));
    // The title cell's tooltip is "title - artist".
    EXPECT_EQ(cell(1, 2, Qt::ToolTipRole).toString(), QStringLiteral("Two - Ana"));
    EXPECT_FALSE(cell(0, 1, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(cell(1, 1, Qt::DecorationRole).value<QIcon>().isNull());
    // Numeric cells such as bpm are centred, while the title is left-aligned and vertically
    // centred.
    EXPECT_EQ(cell(0, 4, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
    EXPECT_EQ(cell(0, 2, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Date Downloaded"));
    EXPECT_EQ(model.headerData(9, Qt::Horizontal).toString(), QString());

    // The payload maps art_url to both "image" and "release.image", and source_url to both
    // "source_url" and "track_url". A record without either field yields only its id, as row 1
    // shows.
    const nlohmann::json payload = _history_track_payload(*model.rows()[0].record);
    EXPECT_EQ(payload, (nlohmann::json{{"id", 5},
                                       {"image", "https://img.test/5.jpg"},
                                       {"release", {{"image", "https://img.test/5.jpg"}}},
                                       {"source_url", "https://store.test/track/one/5"},
                                       {"track_url", "https://store.test/track/one/5"}}));
    EXPECT_EQ(_history_track_payload(*model.rows()[1].record), (nlohmann::json{{"id", 6}}));

    // Both rows of track 5 show its cover; nothing else repaints.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refresh_track_art(5);
    model.refresh_track_art(404);
    ASSERT_EQ(changed.size(), 2);
    // The loop steps `row` through 0 and 2, the two rows of track 5, in the order the signals
    // came.
    for (int i = 0, row = 0; i < 2; ++i, row += 2) {
        EXPECT_EQ(changed[i][0].toModelIndex(), model.index(row, 1));
        EXPECT_EQ(changed[i][1].toModelIndex(), model.index(row, 1));
        EXPECT_EQ(changed[i][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});
    }

    // Each of the three setter calls emits refresh_requested, so three signals. The stored filter
    // is trimmed, and an empty sort key falls back to "date".
    QSignalSpy asked(&model, &HistoryTableModel::refresh_requested);
    model.set_sort_key(QStringLiteral(" BPM "));
    model.set_filter_text(QStringLiteral("  house "));
    model.set_sort_key(QString());
    EXPECT_EQ(model.sort_key(), "date");
    EXPECT_EQ(model.filter_text(), "house");
    EXPECT_EQ(asked.size(), 3);
}

// --- listing -----------------------------------------------------------------------------------

TEST_F(HistoryPageTest, ListsNewestFirstSortsFiltersIgnoringCaseAndPrefetchesArt) {
    // Inserted out of time order at 10:00, 12:00 and 11:00. Newest first, the listing is therefore
    // Twelve, Eleven, Ten.
    db->insert_download(record(1, "Ten", "2026-03-01T10:00:00+00:00", {{"genre", "Électronica"}, {"bpm", 128}}));
    db->insert_download(record(2, "Twelve", "2026-03-01T12:00:00+00:00", {{"genre", "Tech House"}, {"bpm", 0}}));
    db->insert_download(record(3, "Eleven", "2026-03-01T11:00:00+00:00",
                               {{"genre", "Tech House"}, {"bpm", 122}, {"art_url", "https://img.test/3.jpg"}}));
    std::vector<std::vector<nlohmann::json>> prefetches;
    open();
    // The prefetch hook is set after open(), so only the refresh below is recorded. It is one
    // batch of three payloads in listing order, and index 1 is Eleven, the record with art.
    page->schedule_history_art_prefetch = [&](const std::vector<nlohmann::json>& payloads) {
        prefetches.push_back(payloads);
    };
    refresh();
    EXPECT_EQ(column(1), (QStringList{"Twelve", "Eleven", "Ten"}));
    ASSERT_EQ(prefetches.size(), 1u);
    ASSERT_EQ(prefetches[0].size(), 3u);
    EXPECT_EQ(prefetches[0][1]["image"], "https://img.test/3.jpg");

    // Menu entry 1 sets the label, the sort key and the debounce timer, but lists nothing yet; the
    // refresh that follows does the listing.
    page->history_sort_btn->menu()->actions()[1]->trigger();  // "BPM"
    EXPECT_EQ(page->history_sort_btn->text(), QStringLiteral("Sort: BPM"));
    EXPECT_EQ(page->history_model->sort_key(), "bpm");
    EXPECT_TRUE(page->history_refresh->debounce_timer().isActive());
    refresh();
    // Ascending bpm: Twelve's 0, then Eleven's 122, then Ten's 128.
    EXPECT_EQ(column(1), (QStringList{"Twelve", "Eleven", "Ten"}));  // 0, 122, 128
    // Alphabetical by title: Eleven, Ten, Twelve.
    page->_set_history_sort(QStringLiteral("title"), QStringLiteral("Title"));
    refresh();
    EXPECT_EQ(column(1), (QStringList{"Eleven", "Ten", "Twelve"}));

    // Typing waits for the pause, then lists only the matches, also across
    // accents written in another case and across field boundaries.
    for (const char* text : {"é", "éL", "éLE", "éLECTRONICA"}) page->history_search_input->setText(QString::fromUtf8(text));
    // Each keystroke restarts the filter timer, so the model still holds no filter until typing
    // pauses.
    EXPECT_TRUE(page->history_filter_timer->isActive());
    EXPECT_EQ(page->history_model->filter_text(), "");
    // "éLECTRONICA" matches the genre "Électronica", with case ignored on the accented letter as
    // well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->history_model->rowCount() == 1; }, 10000));
    EXPECT_EQ(page->history_model->filter_text(), "éLECTRONICA");
    EXPECT_EQ(column(1), QStringList{"Ten"});
    // The surrounding spaces are dropped, and both "Tech House" records match.
    page->history_search_input->setText(QStringLiteral("  HOUSE "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->history_model->rowCount() == 2; }, 10000));
    // "Twelve" matches the title and "Ana" the artist, so one query spans two fields of the same
    // record.
    page->history_search_input->setText(QStringLiteral("Twelve Ana"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->history_model->rowCount() == 1; }, 10000));
    EXPECT_EQ(column(1), QStringList{"Twelve"});
}

// With no rows, the empty label sits where the table's rows would be and gives the plain
// no-downloads text.
TEST_F(HistoryPageTest, AnEmptyListingSaysWhyWhereTheRowsWouldBe) {
    open();
    refresh();
    EXPECT_FALSE(page->history_empty_lbl->isHidden());
    EXPECT_EQ(page->history_empty_lbl->text(), QStringLiteral("No downloads yet."));

    db->insert_download(record(1, "Ten", "2026-03-01T10:00:00+00:00"));
    refresh();
    EXPECT_TRUE(page->history_empty_lbl->isHidden());

    // A filter that leaves nothing quotes the filter text back in the label.
    page->history_model->set_filter_text(QStringLiteral("nothing like it"));
    refresh();
    EXPECT_FALSE(page->history_empty_lbl->isHidden());
    EXPECT_EQ(page->history_empty_lbl->text(), QStringLiteral("No downloads match \"nothing like it\"."));

    // Removing the last row, or clearing all, says so at once too.
    page->history_model->set_filter_text(QString());
    refresh();
    ASSERT_EQ(page->history_model->rowCount(), 1);
    // The default `answer` of true approves the removal. The row and label change at once, before
    // the store write finishes in the background, which settle_jobs then waits for.
    page->_remove_download_history_rows({0});
    EXPECT_FALSE(page->history_empty_lbl->isHidden());
    EXPECT_EQ(page->history_empty_lbl->text(), QStringLiteral("No downloads yet."));
    settle_jobs();

    db->insert_download(record(2, "Eleven", "2026-03-02T10:00:00+00:00"));
    refresh();
    ASSERT_EQ(page->history_model->rowCount(), 1);
    EXPECT_TRUE(page->history_empty_lbl->isHidden());
    // The button goes through the same question. Answered yes, the label shows the plain empty
    // text right away.
    page->history_clear_all_btn->click();
    EXPECT_FALSE(page->history_empty_lbl->isHidden());
    EXPECT_EQ(page->history_empty_lbl->text(), QStringLiteral("No downloads yet."));
}

// A history file that cannot be read lists nothing: the page says why where
// the rows would be, and a notice names the file and what becomes of it.
TEST_F(HistoryPageTest, ADamagedFileIsToldInANoticeAndWhereTheRowsWouldBe) {
    // The store may not have made its folder yet, so the folder is created before the file that
    // cannot be parsed is written.
    fs::create_directories(fs::path(db->cache_path()).parent_path());
    veltrano::testing::write_all(db->cache_path(), "not json");
    open();
    // The fault text replaces the usual empty text, and the "emptyFault" property marks this label
    // state as a fault.
    EXPECT_EQ(page->history_model->rowCount(), 0);
    EXPECT_EQ(page->history_empty_lbl->text(),
              QStringLiteral("The download history could not be read (it is not JSON). "
                             "Downloads finished from now on are listed here."));
    EXPECT_TRUE(page->history_empty_lbl->property("emptyFault").toBool());
    // Without a lasting notice wired, a plain one.
    const QString told = QStringLiteral(
        "warn|History Damaged|history_cache.json could not be read (it is not JSON); the Downloaded page starts "
        "empty. It is kept as history_cache.json.damaged when the next download is recorded.");
    // With warn_lasting not wired, the notice arrives as a "warn" toast naming the file and the
    // ".damaged" name it will be kept under.
    EXPECT_EQ(toasts, QStringList{told});
    refresh();
    // Listing the same damaged file again adds no second toast.
    EXPECT_EQ(toasts.size(), 1) << "told once, not at every listing";
    // A filter that finds nothing says so, as ever.
    page->history_model->set_filter_text(QStringLiteral("x"));
    refresh();
    EXPECT_EQ(page->history_empty_lbl->text(), QStringLiteral("No downloads match \"x\"."));
    page->history_model->set_filter_text(QString());

    // Damaged another way: the window's lasting notice, under its key.
    QStringList lasting;
    // Once warn_lasting is set, the damage notice goes there under the key "history-damaged"
    // instead of being a toast.
    page->warn_lasting = [&lasting](const QString& key, const QString& title, const QString& body) {
        lasting << key + QLatin1Char('|') + title + QLatin1Char('|') + body;
    };
    // Valid JSON whose "downloads" is a number: a different reason, "not a list", reported through
    // the lasting notice.
    veltrano::testing::write_all(db->cache_path(), R"({"downloads": 5})");
    refresh();
    ASSERT_EQ(lasting.size(), 1);
    EXPECT_EQ(lasting.front(),
              QStringLiteral("history-damaged|History Damaged|history_cache.json could not be read (its downloads are "
                             "not a list); the Downloaded page starts empty. It is kept as "
                             "history_cache.json.damaged when the next download is recorded."));

    // The next recorded download keeps the file aside and starts the list.
    db->insert_download(record(1, "First", "2026-03-01T10:00:00+00:00"));
    refresh();
    EXPECT_EQ(column(1), QStringList{"First"});
    EXPECT_TRUE(page->history_empty_lbl->isHidden());
    EXPECT_TRUE(fs::exists(db->cache_path() + ".damaged"));
    // After the last row is removed, the label shows the plain text again, not the fault text, and
    // no second lasting notice is raised.
    page->_remove_download_history_rows({0});
    settle_jobs();
    EXPECT_EQ(page->history_empty_lbl->text(), QStringLiteral("No downloads yet."));
    EXPECT_EQ(lasting.size(), 1);
}

// A record of the wrong shape used to fail the whole listing; the good rows are listed.
TEST_F(HistoryPageTest, ARecordOfTheWrongShapeLeavesTheOthersListed) {
    // One good record is listed first, then the file is overwritten with a record whose track_id
    // is a string beside a well-formed one.
    db->insert_download(record(1, "Kept", "2026-03-01T10:00:00+00:00"));
    open();
    ASSERT_EQ(page->history_model->rowCount(), 1);
    veltrano::testing::write_all(db->cache_path(), R"({"downloads":[{"track_id":"x1","title":"Bad"},)"
                                                   R"({"track_id":2,"title":"Good","download_timestamp":"t"}]})");
    // Only "Good" is listed. No "History refresh warning: " status appears, and the sort button
    // stays enabled, so this listing counts as a success.
    refresh();
    EXPECT_EQ(column(1), QStringList{"Good"});
    for (const QString& status : statuses) EXPECT_FALSE(status.startsWith(QStringLiteral("History refresh warning: ")));
    EXPECT_TRUE(page->history_sort_btn->isEnabled());
    // The left-out record is told once, with where the file goes before the next write drops it.
    const QString told = QStringLiteral(
        "warn|History Partly Read|1 record of history_cache.json could not be read and is not listed. The file is "
        "kept as history_cache.json.damaged when the next download is recorded.");
    // The toast counts the records left out, one here, and names where the file will be kept.
    EXPECT_EQ(toasts, QStringList{told});
    refresh();
    EXPECT_EQ(toasts, QStringList{told});
    // The next insert keeps the old file aside and rewrites the store whole, so a later listing
    // reads everything and raises no further toast.
    db->insert_download(record(3, "Third", "2026-03-02T10:00:00+00:00"));
    refresh();
    EXPECT_TRUE(fs::exists(db->cache_path() + ".damaged"));
    EXPECT_EQ(toasts, QStringList{told}) << "the rewritten file reads whole";
}

// T0 to T3 are stamped 10:00 to 13:00, so the rows newest first are T3, T2, T1, T0. Rows 1 and 3
// are T2 and T0.
TEST_F(HistoryPageTest, SelectionSurvivesARefresh) {
    for (int i = 0; i < 4; ++i)
        db->insert_download(record(i, "T" + std::to_string(i), "2026-03-01T1" + std::to_string(i) + ":00:00+00:00"));
    open();
    select_rows({1, 3});
    db->insert_download(record(9, "Newest", "2026-03-02T00:00:00+00:00"));
    // Newest lands on top and shifts every row down by one, yet the selection still holds T2 and
    // T0. It follows the records, not the row numbers.
    refresh();
    QStringList selected;
    for (const QModelIndex& index : page->history_table->selectionModel()->selectedRows())
        selected << page->history_model->index(index.row(), 1).data().toString();
    selected.sort();
    EXPECT_EQ(selected, (QStringList{"T0", "T2"}));
}

// A finished download is one row more, not a new table: the rows shown stay
// where the view has them, with their selection.
TEST_F(HistoryPageTest, ARecordedDownloadIsOneInsertedRow) {
    for (int i = 0; i < 3; ++i)
        db->insert_download(record(i, "T" + std::to_string(i), "2026-03-01T1" + std::to_string(i) + ":00:00+00:00"));
    open();
    select_rows({1});
    QSignalSpy reset(page->history_model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(page->history_model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(page->history_model, &QAbstractItemModel::dataChanged);
    // A listing that finds the same records emits no reset, insert or change at all.
    refresh();  // nothing new: nothing happens
    EXPECT_EQ(reset.size() + inserted.size() + changed.size(), 0);

    // One newer record gives one rowsInserted covering rows 0 to 0 and no model reset. The
    // selected T1 moves from row 1 to row 2 along with it.
    db->insert_download(record(9, "Newest", "2026-03-02T00:00:00+00:00"));
    refresh();
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    EXPECT_EQ(column(1), (QStringList{"Newest", "T2", "T1", "T0"}));
    const QModelIndexList selected = page->history_table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 2);
}

// A selected row looks selected, and columns can be dragged to a new place.
TEST_F(HistoryPageTest, SelectionShowsAndColumnsMove) {
    for (int i = 0; i < 3; ++i)
        db->insert_download(record(i, "T" + std::to_string(i), "2026-03-01T1" + std::to_string(i) + ":00:00+00:00"));
    open();
    // Under the window's style sheet, the cell image grabbed before and after selecting must
    // differ, proving the selection is painted.
    page->setStyleSheet(build_main_style_sheet());  // the window's look: items paint no selection
    QTableView* table = page->history_table;
    const QRect row_one = table->visualRect(page->history_model->index(1, HistoryTableModel::COL_BPM));
    const QImage before = table->viewport()->grab(row_one).toImage();
    select_rows({1});
    QCoreApplication::processEvents();
    EXPECT_NE(table->viewport()->grab(row_one).toImage(), before) << "no selection highlight";
    EXPECT_TRUE(table->horizontalHeader()->sectionsMovable());
}

// --- folder label ------------------------------------------------------------------------------

TEST_F(HistoryPageTest, FolderLabelElidesAndCopiesThePath) {
    open();
    // A 120-character folder under "~/". The tooltip shows the "~" expanded to the home folder and
    // the separators in the platform's native form.
    const std::string long_folder = "~/" + std::string(120, 'm');
    config->set("download_folder", long_folder);
    page->_refresh_history_location_label();
    // Shown as the system writes paths (backslashes on Windows).
    const QString path = QDir::toNativeSeparators(QString::fromStdString(veltrano::home_dir()) + QLatin1Char('/') +
                                                  QString(120, QLatin1Char('m')));
    EXPECT_EQ(page->history_location_lbl->toolTip(), path);
    // At 150 pixels the label shows no text at all. At 400 pixels it keeps the "Downloads Folder:
    // " prefix, an ellipsis (U+2026) and the path's tail.
    page->history_location_lbl->setFixedWidth(150);
    page->_update_history_location_label_elide();
    EXPECT_EQ(page->history_location_lbl->text(), QString());
    page->history_location_lbl->setFixedWidth(400);
    page->_update_history_location_label_elide();
    const QString shown = page->history_location_lbl->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Downloads Folder: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("mmm")));

    // One left click copies the full native path to the clipboard and reports it both in the
    // status line and as an "info" toast.
    QTest::mouseClick(page->history_location_lbl, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), path);
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder path copied"));
    EXPECT_EQ(toasts.last(), QStringLiteral("info|Path copied|") + path);
}

// --- statistics ----------------------------------------------------------------------------------

TEST(HistoryStatisticsTest, ComputedValues) {
    // Computes the statistics of the given records and formats them as five texts: count, total
    // size, top genre, top bpm and top key.
    const auto texts = [](std::vector<HistoryRow> rows) {
        return history_statistics_texts(compute_history_statistics(rows));
    };
    // No records: count "0", "0 B", and "-" for the three tops. In the four-record case below, the
    // count is 4 records. The size counts "/m/A.flac" and "/m/a.flac" as one file: 1024+2048+512 =
    // 3584 bytes = "3.5 KB". Genre is "techno" with two matches, and "-" is not counted. The bpm
    // tie of 124 against 128, two each, goes to 124 from the newest record, stamped "4". Key "9A"
    // wins with two.
    EXPECT_EQ(texts({}), (QStringList{"0", "0 B", "-", "-", "-"}));
    // Newest first. Genre and key by count ignoring case (the newest
    // spelling shown), ties to the newest; one file recorded twice counts once.
    EXPECT_EQ(texts({
                  record(1, "a", "4", {{"genre", "techno"}, {"bpm", 124}, {"track_key", "8A"}, {"file_size_bytes", 1024},
                                       {"file_path", "/m/A.flac"}}),
                  record(2, "b", "3", {{"genre", "House"}, {"bpm", 128}, {"track_key", "-"}, {"file_size_bytes", 1024},
                                       {"file_path", "/m/a.flac"}}),
                  record(3, "c", "2", {{"genre", "Techno"}, {"bpm", 128}, {"track_key", "9A"}, {"file_size_bytes", 2048}}),
                  record(4, "d", "1", {{"genre", "-"}, {"bpm", 124}, {"track_key", "9A"}, {"file_size_bytes", 512}}),
              }),
              (QStringList{"4", "3.5 KB", "techno", "124", "9A"}));
}

TEST_F(HistoryPageTest, StatisticsShowDotsThenValuesAndUseTheCacheUntilForced) {
    db->insert_download(record(1, "a", "2026-03-01T10:00:00+00:00", {{"genre", "Techno"}, {"file_size_bytes", 2048}}));
    open();
    // The statistics are reached through the page's own object, so the cache and background jobs
    // are the ones the page uses.
    HistoryStatistics& stats = *page->statistics;
    QSignalSpy values(&stats, &HistoryStatistics::statistics_changed);
    qint64 now = 5'000'000;
    // Replacing the clock makes cache age depend only on `now`, which the test moves by hand.
    stats.refresh().clock = [&] { return now; };

    // The first refresh emits five "..." placeholders, then the values. 2048 bytes gives "2.0 KB",
    // and no bpm or key gives "-".
    stats.refresh_account_statistics();
    settle_jobs();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0][0].toStringList(), QStringList(5, QStringLiteral("...")));
    EXPECT_EQ(values[1][0].toStringList(), (QStringList{"1", "2.0 KB", "Techno", "-", "-"}));
    EXPECT_FALSE(stats.loading());

    db->insert_download(record(2, "b", "2026-03-01T11:00:00+00:00", {{"genre", "Techno"}}));
    // Nineteen thousand clock units later, the refresh is served from the cache with no background
    // job, so the count stays "1" although the store has two records.
    now += 19'000;
    stats.refresh_account_statistics();  // cached
    EXPECT_EQ(work.background_job_count(), 0u);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[2][0].toStringList()[0], QStringLiteral("1"));

    // A forced request skips the cache. Calling the debounce timeout directly runs it now instead
    // of waiting, and the new count is "2".
    stats.request_stats_refresh(true);  // after a change of the history
    stats.refresh()._on_debounce_timeout();
    settle_jobs();
    EXPECT_EQ(values.last()[0].toStringList()[0], QStringLiteral("2"));
}

TEST_F(HistoryPageTest, RefreshingLabelOnlyAfterTheDelay) {
    open();
    HistoryStatistics& stats = *page->statistics;
    QSignalSpy shown(&stats, &HistoryStatistics::statistics_loading);
    // Loading that ends before the delay emits only the false signal, so no refreshing label ever
    // appears.
    stats._set_settings_loading(true);
    stats._set_settings_loading(false);  // ended before the delay: never shown
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0][0].toBool());
    stats._set_settings_loading(true);
    // Loading that lasts past the delay emits true once the delay has passed. Ending it then emits
    // false at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 5000));
    EXPECT_TRUE(shown[1][0].toBool());
    stats._set_settings_loading(false);
    EXPECT_FALSE(shown.last()[0].toBool());
}

// --- row actions ---------------------------------------------------------------------------------

TEST_F(HistoryPageTest, RemovingOneOfTwoDownloadsOfATrackKeepsTheOther) {
    // The same track downloaded twice. Newest first, row 0 is the 11:00 download.
    db->insert_download(record(7, "Same", "2026-03-01T10:00:00+00:00"));
    db->insert_download(record(7, "Same", "2026-03-01T11:00:00+00:00"));
    open();
    // Answering no leaves both rows, although the question was asked and shows "artist - title".
    answer = false;
    page->_remove_download_history_rows({0});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Remove Download History"));
    EXPECT_EQ(questions[0].text, QStringLiteral("Remove this downloaded history row?\n\nAna - Same\n\nThis removes the "
                                                "history entry. It does not delete the downloaded audio file."));
    EXPECT_EQ(page->history_model->rowCount(), 2);

    answer = true;
    // The removal goes by record, not by track id: only the 11:00 download goes, and the stored
    // record left is the 10:00 one.
    page->_remove_download_history_rows({0});
    EXPECT_EQ(page->history_model->rowCount(), 1);
    EXPECT_EQ(statuses.last(), QStringLiteral("Removed 1 history row"));
    EXPECT_EQ(toasts.last(), QStringLiteral("done|History updated|Removed 1 row."));
    settle_jobs();
    const auto stored = db->list_rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["download_timestamp"], "2026-03-01T10:00:00+00:00");

    select_rows({});
    page->history_table->selectionModel()->clear();
    // With no row numbers given, the selection is used, and an empty selection only sets a status.
    page->_remove_download_history_rows();
    EXPECT_EQ(statuses.last(), QStringLiteral("No downloaded rows selected"));
}

TEST_F(HistoryPageTest, RemovingWithFilesCountsEachExistingFileOnce) {
    // In that environment the system trash does not keep files, so the file checks below could not
    // hold.
    if (veltrano::testing::running_under_wine()) GTEST_SKIP() << "Wine's Recycle Bin does not keep files";
    // Only Song.flac and Other.m4a exist on disk. "song.flac" exists here only where the file
    // system ignores case, and then it names the same file as Song.flac.
    const std::string song = file("Song.flac");
    const std::string other = file("Other.m4a");
    const std::string lower = dir.filePath(QStringLiteral("song.flac")).toStdString();
    db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00", {{"file_path", song}}));
    db->insert_download(record(2, "B", "2026-03-01T11:00:00+00:00", {{"file_path", lower}}));
    db->insert_download(record(3, "C", "2026-03-01T12:00:00+00:00", {{"file_path", other}}));
    db->insert_download(record(4, "D", "2026-03-01T13:00:00+00:00", {{"file_path", "/nowhere/gone.flac"}}));
    db->insert_download(record(1, "A", "2026-03-01T09:00:00+00:00", {{"file_path", song}}));  // recorded again
    open();
    // Newest first the rows are D, C, B, A(10:00), A(09:00). Rows 1 to 4 are C, B and A twice, so
    // the files are Other.m4a and Song.flac, each counted once: 2.
    select_rows({1, 2, 3, 4});  // C, B (a spelling that is missing here), A, A
    // An empty row list together with `true`, meaning delete the files too, acts on the selection.
    // Counting runs as a job, so the question comes only after it settles.
    page->_remove_download_history_rows({}, true);
    // The files are counted and deleted by jobs that report back to the page.
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(work.background_job_count(), 1u);
    settle_jobs();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Remove Download History And Files"));
    EXPECT_EQ(questions[0].text, QStringLiteral("Remove 4 downloaded history rows?\n\nThis removes the history entry.\n\n"
                                                "It will move 2 downloaded files to the Trash."));
    // Once approved, the rows leave the model at once. The files move to the Trash in a second
    // job, which the next settle waits for.
    EXPECT_EQ(column(1), QStringList{"D"});  // the rows go at once
    settle_jobs();
    EXPECT_FALSE(fs::exists(song));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(statuses.last(), QStringLiteral("Removed 4 history rows and moved 2 files to the Trash"));
    EXPECT_EQ(toasts.last(), QStringLiteral("done|History updated|Removed 4 rows and moved 2 files to the Trash."));
    settle_jobs();
    // Only D stays in the store.
    EXPECT_EQ(db->list_rows().size(), 1u);

    // One row: the question names the track it removes.
    page->_remove_download_history_rows({0}, true);
    settle_jobs();
    EXPECT_EQ(questions.back().text.section(QStringLiteral("\n\n"), 1, 1), QStringLiteral("Ana - D"));
    EXPECT_EQ(questions.back().text.section(QStringLiteral("\n\n"), 3),
              QStringLiteral("It will move 0 downloaded files to the Trash."));
}

TEST_F(HistoryPageTest, ClearAllWithAFilterRemovesOnlyTheListedRows) {
    if (veltrano::testing::running_under_wine()) GTEST_SKIP() << "Wine's Recycle Bin does not keep files";
    const std::string song = file("clear.flac");
    db->insert_download(record(1, "Deep", "2026-03-01T10:00:00+00:00", {{"genre", "House"}, {"file_path", song}}));
    db->insert_download(record(2, "Dark", "2026-03-01T11:00:00+00:00", {{"genre", "Techno"}}));
    db->insert_download(record(3, "Dawn", "2026-03-01T12:00:00+00:00", {{"genre", "Techno"}}));
    open();
    QSignalSpy values(page->statistics, &HistoryStatistics::statistics_changed);
    // With the filter "house", only Deep is listed, so the clear below concerns that one row and
    // its single existing file.
    page->history_model->set_filter_text(QStringLiteral("house"));
    refresh();
    ASSERT_EQ(page->history_model->rowCount(), 1);

    // The question counts the listed row and its file, and the row leaves the model before the
    // file job finishes.
    page->_clear_download_history(true);
    settle_jobs();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Clear Download History And Files"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Clear all 1 downloaded history rows?\n\nThis will move 1 downloaded file to the Trash."));
    EXPECT_EQ(page->history_model->rowCount(), 0);
    settle_jobs();
    EXPECT_FALSE(fs::exists(song));
    EXPECT_EQ(statuses.last(), QStringLiteral("Cleared 1 history rows and moved 1 file to the Trash"));
    EXPECT_EQ(toasts.last(), QStringLiteral("done|History cleared|Removed 1 row and moved 1 file to the Trash."));
    settle_jobs();
    // The question named one row: the rows the filter hides stay.
    EXPECT_EQ(db->list_rows().size(), 2u);
    // The store changed: a forced statistics refresh follows.
    EXPECT_TRUE(page->statistics->refresh().force_next());
    page->statistics->refresh()._on_debounce_timeout();
    settle_jobs();
    EXPECT_EQ(values.last()[0].toStringList().value(0), QStringLiteral("2"));

    // With nothing listed, the clear only reports "already empty" and asks no question.
    page->_clear_download_history();
    EXPECT_EQ(statuses.last(), QStringLiteral("Download history is already empty"));
    EXPECT_EQ(questions.size(), 1u);

    // Without a filter Clear All empties the whole store.
    page->history_model->set_filter_text(QString());
    // Without a filter, both remaining rows are listed, and clearing them empties the store.
    refresh();
    ASSERT_EQ(page->history_model->rowCount(), 2);
    page->_clear_download_history();
    EXPECT_EQ(questions.back().text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Clear all 2 downloaded history rows?"));
    settle_jobs();
    EXPECT_TRUE(db->list_rows().empty());
}

// The trash of the freedesktop.org desktops lives under XDG_DATA_HOME: each
// test of it gets its own.
class HistoryTrashTest : public HistoryPageTest {
protected:
    // The old XDG_DATA_HOME, and whether it was set at all, are saved before it is pointed into
    // the test folder.
    void SetUp() override {
        HistoryPageTest::SetUp();
        saved_data_home = qgetenv("XDG_DATA_HOME");
        had_data_home = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        use_data_home(dir.filePath(QStringLiteral("data")));
    }
    // The base TearDown runs first, so the page's jobs finish while the test's trash is still in
    // place. The variable is then restored, or unset if it was unset before.
    void TearDown() override {
        HistoryPageTest::TearDown();
        if (had_data_home) qputenv("XDG_DATA_HOME", saved_data_home);
        else qunsetenv("XDG_DATA_HOME");
    }
    void use_data_home(const QString& path) { qputenv("XDG_DATA_HOME", path.toUtf8()); }
    // The trash is looked for at "data/Trash" in the test folder, the place use_data_home set in
    // SetUp.
    fs::path trash() const { return fs::path(dir.filePath(QStringLiteral("data")).toStdString()) / "Trash"; }
    QByteArray saved_data_home;
    bool had_data_home = false;
};

TEST_F(HistoryTrashTest, RemovedFilesGoToTheTrashAndUndoBringsThemAndTheRowsBack) {
    if (veltrano::testing::running_under_wine()) GTEST_SKIP() << "Wine's Recycle Bin does not keep files";
    const std::string song = file("Song.flac");
    const std::string other = file("Other.m4a");
    db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00", {{"file_path", song}}));
    db->insert_download(record(2, "B", "2026-03-01T11:00:00+00:00", {{"file_path", other}}));
    db->insert_download(record(3, "C", "2026-03-01T12:00:00+00:00"));
    open();
    // Newest first the rows are C, B, A, so rows 1 and 2 are B and A, both with files.
    select_rows({1, 2});  // B, A
    page->_remove_download_history_rows({}, true);
    // Two settles: the first for the job that counts the files, the second for the one that moves
    // them and writes the store.
    settle_jobs();
    settle_jobs();
    EXPECT_FALSE(fs::exists(song));
    // Per the freedesktop trash layout, each file sits under "files" with a matching ".trashinfo"
    // entry under "info".
    EXPECT_TRUE(fs::exists(trash() / "files" / "Song.flac"));
    EXPECT_TRUE(fs::exists(trash() / "files" / "Other.m4a"));
    EXPECT_TRUE(fs::exists(trash() / "info" / "Song.flac.trashinfo"));
    EXPECT_EQ(db->list_rows().size(), 1u);
    // The undo notice offers itself for 10000 ms. Clicking undo hides it first, then a job puts
    // the files and records back.
    ASSERT_TRUE(page->history_undo_notice->offering());
    EXPECT_FALSE(page->history_undo_notice->isHidden());
    EXPECT_EQ(page->history_undo_notice->text_lbl->text(), QStringLiteral("Removed 2 history rows; 2 files in the Trash"));
    EXPECT_EQ(page->history_undo_notice->expiry->interval(), 10000);
    EXPECT_TRUE(page->history_undo_notice->expiry->isActive());

    page->history_undo_notice->undo_btn->click();
    EXPECT_TRUE(page->history_undo_notice->isHidden());
    settle_jobs();
    EXPECT_EQ(statuses.last(), QStringLiteral("Restored 2 history rows and 2 files"));
    EXPECT_TRUE(fs::exists(song));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(trash() / "files" / "Song.flac"));
    EXPECT_FALSE(fs::exists(trash() / "info" / "Song.flac.trashinfo"));
    EXPECT_EQ(db->list_rows().size(), 3u);
    // The restore schedules a debounced listing. It is stopped so the explicit refresh is the only
    // one, and it lists C, B, A again.
    page->history_refresh->debounce_timer().stop();
    refresh();
    EXPECT_EQ(column(1), (QStringList{"C", "B", "A"}));
}

TEST_F(HistoryTrashTest, UndoPutsBackTheRecordsOfARemovalAndOfAClear) {
    struct Case {
        const char* name;
        bool clear;
    };
    // Each case starts from a cleared store and a page opened afresh, so the first case's undo
    // notice cannot carry over into the second.
    for (const Case& c : {Case{"remove one row", false}, Case{"clear all", true}}) {
        db->clear_downloads();
        db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00"));
        db->insert_download(record(1, "A", "2026-03-02T10:00:00+00:00"));  // downloaded twice
        db->insert_download(record(2, "B", "2026-03-01T11:00:00+00:00"));
        // Newest first the rows are A(03-02), B, A(03-01), so row 1 is B. Undo must return the
        // exact list, with both A downloads in their order.
        const std::vector<HistoryRow> before = db->list_rows();
        page.reset();
        open();
        if (c.clear) page->_clear_download_history();
        else page->_remove_download_history_rows({1});
        settle_jobs();
        EXPECT_EQ(db->list_rows().size(), c.clear ? 0u : 2u) << c.name;
        ASSERT_TRUE(page->history_undo_notice->offering()) << c.name;
        page->history_undo_notice->undo_btn->click();
        settle_jobs();
        EXPECT_EQ(db->list_rows(), before) << c.name;
        EXPECT_FALSE(page->history_undo_notice->offering()) << c.name;
    }
}

TEST_F(HistoryTrashTest, WithoutATrashTheUserDecidesWhetherFilesGoForGood) {
    if (veltrano::testing::running_under_wine()) GTEST_SKIP() << "Wine's Recycle Bin does not keep files";
    struct Case {
        bool yes;
        bool file_left;
        const char* status;
    };
    // A data folder that cannot be made: there is no trash.
    veltrano::testing::write_all(dir.filePath(QStringLiteral("plain-file")).toStdString(), "x");
    // XDG_DATA_HOME points beneath a regular file, so the data folder cannot be made and no trash
    // exists.
    use_data_home(dir.filePath(QStringLiteral("plain-file/data")));
    for (const Case& c : {Case{true, false, "Removed 1 history row and moved 0 files to the Trash; deleted 1 file permanently"},
                          Case{false, true, "Removed 1 history row and moved 0 files to the Trash; kept 1 file on disk"}}) {
        const std::string song = file("Kept.flac");
        db->clear_downloads();
        db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00", {{"file_path", song}}));
        page.reset();
        questions.clear();
        open();
        // Yes to the removal, then the case's answer to deleting for good.
        page->ask_yes_no = [this, &c](const QString& title, const QString& text) {
            questions.push_back({title, text});
            return questions.size() == 1 || c.yes;
        };
        page->_remove_download_history_rows({0}, true);
        // Several settles cover the chain: counting, the failed move, the second question and the
        // final deletion or keeping of the file.
        for (int i = 0; i < 4; ++i) settle_jobs();
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_EQ(questions[1].title, QStringLiteral("Delete Files Permanently"));
        EXPECT_EQ(questions[1].text, QStringLiteral("1 downloaded file cannot be moved to the Trash: there is none for "
                                                    "it.\n\nDelete it permanently? This cannot be undone."));
        settle_jobs();
        EXPECT_EQ(fs::exists(song), c.file_left);
        EXPECT_EQ(statuses.last(), QString::fromLatin1(c.status));
        // Either way the history record is gone; only the file's fate follows the answer.
        EXPECT_TRUE(db->list_rows().empty());
    }
}

TEST_F(HistoryPageTest, ClearWithoutFilesAsksItsOwnQuestion) {
    db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00"));
    db->insert_download(record(2, "B", "2026-03-01T11:00:00+00:00"));
    open();
    // The Clear All button without files asks its own question. Answered no, it keeps both rows
    // and starts no job.
    answer = false;
    page->history_clear_all_btn->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Clear Download History"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Clear all 2 downloaded history rows?\n\nThis does not delete downloaded audio files."));
    EXPECT_EQ(page->history_model->rowCount(), 2);
    EXPECT_EQ(work.background_job_count(), 0u);
}

TEST_F(HistoryPageTest, ARefreshRunningDuringARemovalDoesNotBringTheRowsBack) {
    db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00"));
    db->insert_download(record(2, "B", "2026-03-01T11:00:00+00:00"));
    open();
    // This listing is still running when the removal happens. Newest first, row 0 is B.
    page->refresh_history_view();  // in flight, lists both
    page->_remove_download_history_rows({0});
    settle_jobs();
    QCoreApplication::processEvents();
    settle_jobs();
    // When the late listing arrives it does not bring B back, and the store keeps only A.
    EXPECT_EQ(column(1), QStringList{"A"});
    EXPECT_EQ(db->list_rows().size(), 1u);
}

TEST_F(HistoryPageTest, VerifyArtworkReportsFoundAndMissingPictures) {
    const std::string flac = dir.filePath(QStringLiteral("cover.flac")).toStdString();
    const std::string m4a = dir.filePath(QStringLiteral("bare.m4a")).toStdString();
    const std::string jpg = dir.filePath(QStringLiteral("c.jpg")).toStdString();
    // Real one-second audio files are generated, and a picture is embedded only into the FLAC. The
    // ".ogg" is five plain bytes.
    veltrano::testing::generate_audio(flac, 1.0);
    veltrano::testing::generate_audio(m4a, 1.0);
    veltrano::testing::generate_picture(jpg);
    _embed_cover_art(flac, jpg);
    const std::string ogg = file("x.ogg");
    db->insert_download(record(1, "Covered", "2026-03-01T13:00:00+00:00", {{"file_path", flac}}));
    db->insert_download(record(2, "Bare", "2026-03-01T12:00:00+00:00", {{"file_path", m4a}}));
    db->insert_download(record(3, "", "2026-03-01T11:00:00+00:00", {{"file_path", ogg}}));
    db->insert_download(record(4, "No path", "2026-03-01T10:00:00+00:00"));
    // Newest first the rows are Covered, Bare, the untitled .ogg and "No path".
    open();

    // TagLib reads the file on a job; its answer comes back to the page.
    page->_verify_history_artwork_row(0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(work.background_job_count(), 1u);
    settle_jobs();
    EXPECT_EQ(statuses.last(), QStringLiteral("Artwork verified for Covered"));
    EXPECT_EQ(toasts.last(), QStringLiteral("done|Artwork OK|Covered\nFLAC pictures found: 1"));
    EXPECT_EQ(messages.last(), QStringLiteral("info|Artwork Verification|Covered\n\nFLAC pictures found: 1"));

    page->_verify_history_artwork_row(1);
    settle_jobs();
    EXPECT_EQ(statuses.last(), QStringLiteral("Artwork missing for Bare"));
    EXPECT_EQ(toasts.last(), QStringLiteral("error|Artwork Missing|Bare\nMP4 covers found: 0"));
    EXPECT_EQ(messages.last(), QStringLiteral("warning|Artwork Verification|Bare\n\nMP4 covers found: 0"));

    // The untitled record is reported as "Track", and the extension decides that no check is
    // supported for it.
    page->_verify_history_artwork_row(2);
    settle_jobs();
    EXPECT_EQ(messages.last(),
              QStringLiteral("warning|Artwork Verification|Track\n\nUnsupported format for verification: .ogg"));

    const auto shown = messages.size();
    // A record without a path, or a row number past the end like 9, only sets a status and starts
    // no job.
    page->_verify_history_artwork_row(3);
    EXPECT_EQ(statuses.last(), QStringLiteral("No file path available for this row"));
    page->_verify_history_artwork_row(9);
    EXPECT_EQ(statuses.last(), QStringLiteral("No history row selected"));
    EXPECT_EQ(work.background_job_count(), 0u);
    EXPECT_EQ(messages.size(), shown);

    // A page closed while its check runs hears nothing of it.
    page->_verify_history_artwork_row(0);
    page.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return work.background_job_count() == 0; }, 10000));
    EXPECT_EQ(messages.size(), shown);
}

TEST_F(HistoryPageTest, RightClickOnAnUnselectedRowSelectsOnlyItAndBuildsTheMenu) {
    const std::string song = file("menu.flac");
    // Only T4, the newest and so row 0, has an existing file. The others carry an empty path.
    for (int i = 0; i < 5; ++i)
        db->insert_download(record(i, "T" + std::to_string(i), "2026-03-01T1" + std::to_string(i) + ":00:00+00:00",
                                   {{"file_path", i == 4 ? song : std::string()}}));
    open();
    QStringList opened;
    page->show_in_explorer = [&](const QString& path) { opened << path; };
    select_rows({1, 2, 3});
    const QPoint on_first = page->history_table->visualRect(page->history_model->index(0, 2)).center();
    // Right-clicking row 0, which is not selected, replaces the selection of rows 1 to 3 with row
    // 0 alone.
    std::unique_ptr<QMenu> menu(page->_build_history_context_menu(on_first));
    EXPECT_EQ(page->_selected_history_rows(), std::vector<int>{0});
    QStringList texts;
    QList<bool> enabled;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        enabled << action->isEnabled();
    }
    // The empty text at index 2 is the separator. Every entry is enabled, since a row with a file
    // was clicked.
    EXPECT_EQ(texts, (QStringList{"Open Folder", "Verify Artwork", "", "Remove Row", "Remove Row And Delete Files",
                                  "Clear All History", "Clear All History And Delete Files"}));
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, true, true, true, true}));
    EXPECT_TRUE(menu->actions()[5]->icon().isNull());  // no "trash" icon in the set
    // Open Folder passes T4's file path to show_in_explorer. Remove Row then asks about one row
    // and, answered yes, removes T4.
    menu->actions()[0]->trigger();
    EXPECT_EQ(opened, QStringList{QString::fromStdString(song)});
    menu->actions()[3]->trigger();
    EXPECT_EQ(questions.back().text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Remove this downloaded history row?"));
    EXPECT_EQ(column(1), (QStringList{"T3", "T2", "T1", "T0"}));

    // Beside the rows: nothing clicked, two selected.
    select_rows({0, 1});
    // A point near the bottom-left of the viewport, below the remaining rows. With two rows
    // selected and none clicked, Open Folder and Verify Artwork are disabled and Remove reads
    // "Remove Selected".
    menu.reset(page->_build_history_context_menu(QPoint(5, page->history_table->viewport()->height() - 5)));
    enabled.clear();
    for (QAction* action : menu->actions()) enabled << action->isEnabled();
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Remove Selected"));
    EXPECT_EQ(enabled, (QList<bool>{false, false, true, true, true, true, true}));
}

TEST_F(HistoryPageTest, TheMenuActsOnTheRecordsItWasOpenedFor) {
    if (veltrano::testing::running_under_wine()) GTEST_SKIP() << "Wine's Recycle Bin does not keep files";
    const std::string mine = file("mine.flac");
    const std::string other = file("other.flac");
    db->insert_download(record(1, "Mine", "2026-03-01T10:00:00+00:00", {{"file_path", mine}}));
    db->insert_download(record(2, "Other", "2026-03-01T09:00:00+00:00", {{"file_path", other}}));
    open();
    ASSERT_EQ(column(1), (QStringList{"Mine", "Other"}));
    const QPoint on_mine = page->history_table->visualRect(page->history_model->index(0, 2)).center();
    // The menu is built for "Mine" in row 0 before a newer record pushes that row down.
    std::unique_ptr<QMenu> menu(page->_build_history_context_menu(on_mine));
    // A download finishes while the menu is open: its row arrives on top.
    db->insert_download(record(3, "New", "2026-03-01T11:00:00+00:00", {{"file_path", file("new.flac")}}));
    refresh();
    ASSERT_EQ(column(1), (QStringList{"New", "Mine", "Other"}));

    // Both actions still act on "Mine", not on the new row 0. Its five-byte ".flac" shows no
    // artwork, and removing it with files deletes only mine.flac.
    menu->actions()[1]->trigger();  // Verify Artwork
    settle_jobs();
    EXPECT_EQ(statuses.last(), QStringLiteral("Artwork missing for Mine"));
    menu->actions()[4]->trigger();  // Remove Row And Delete Files
    settle_jobs();
    EXPECT_EQ(questions.back().text.section(QStringLiteral("\n\n"), 1, 1), QStringLiteral("Ana - Mine"));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(column(1), (QStringList{"New", "Other"}));
}

TEST_F(HistoryPageTest, OnlyTheFolderColumnOpensAndShowsAHand) {
    const std::string song = file("click.flac");
    db->insert_download(record(1, "A", "2026-03-01T10:00:00+00:00", {{"file_path", song}}));
    db->insert_download(record(2, "B", "2026-03-01T09:00:00+00:00"));
    open();
    QStringList opened;
    page->show_in_explorer = [&](const QString& path) { opened << path; };
    // Clicks in column 8, or in column 9 of a row without a path, open nothing. Only column 9 with
    // a path opens.
    page->_on_history_table_clicked(page->history_model->index(0, 8));
    page->_on_history_table_clicked(page->history_model->index(1, 9));  // no path
    EXPECT_TRUE(opened.isEmpty());
    page->_on_history_table_clicked(page->history_model->index(0, 9));
    EXPECT_EQ(opened, QStringList{QString::fromStdString(song)});
    // Hovering the folder column shows a pointing hand, and any other column shows the arrow
    // again.
    page->_on_history_table_hovered(page->history_model->index(0, 9));
    EXPECT_EQ(page->history_table->viewport()->cursor().shape(), Qt::PointingHandCursor);
    page->_on_history_table_hovered(page->history_model->index(0, 3));
    EXPECT_EQ(page->history_table->viewport()->cursor().shape(), Qt::ArrowCursor);

    // The page's own opener: the status line is hidden, so failures are notices too.
    page->show_in_explorer = {};
    QStringList folders;
    bool handler_present = true;
    page->open_folder = [&](const QString& folder) {
        folders << folder;
        return handler_present;
    };
    // A missing file is reported as both a status and an error toast, and open_folder is never
    // called.
    page->_show_in_explorer(QStringLiteral("/nowhere/at/all.flac"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Downloaded file not found on disk"));
    EXPECT_EQ(toasts.last(), QStringLiteral("error|Open Folder|Downloaded file not found on disk"));
    EXPECT_TRUE(folders.isEmpty());

    const QString folder = QFileInfo(QString::fromStdString(song)).absolutePath();
    const qsizetype toasts_before = toasts.size();
    // An existing file opens its absolute folder, with no toast.
    page->_show_in_explorer(QString::fromStdString(song));
    EXPECT_EQ(folders, QStringList{folder});
    EXPECT_EQ(toasts.size(), toasts_before);

    // When open_folder returns false, the refusal naming the folder appears as both a status and
    // an error toast.
    handler_present = false;
    page->_show_in_explorer(QString::fromStdString(song));
    const QString refusal = QStringLiteral("Could not open %1: no file manager is set up for folders").arg(folder);
    EXPECT_EQ(statuses.last(), refusal);
    EXPECT_EQ(toasts.last(), QStringLiteral("error|Open Folder|") + refusal);
}

}  // namespace

namespace {

TEST(HistoryFilePathsTest, SpellingsDifferingInCaseAreOneFile) {
    QTemporaryDir dir;
    const std::string upper = dir.filePath(QStringLiteral("Mix.FLAC")).toStdString();
    veltrano::testing::write_all(upper, "x");
    // Where the file system ignores case, this write replaces the same file as Mix.FLAC; elsewhere
    // it makes a second file.
    const std::string lower = dir.filePath(QStringLiteral("mix.flac")).toStdString();
    // Paths are compared ignoring case, as on the disks that ignore it.
    veltrano::testing::write_all(lower, "y");
    // An empty path and a path naming a folder are both left out of the result.
    const std::vector<HistoryRow> records{
        record(1, "a", "1", {{"file_path", upper}}),
        record(2, "b", "2", {{"file_path", lower}}),
        record(3, "c", "3", {{"file_path", ""}}),
        record(4, "d", "4", {{"file_path", dir.path().toStdString()}}),  // a folder is no file
    };
    // The two spellings count as one path, and the first one met, upper, is the one kept.
    EXPECT_EQ(HistoryPage::_history_file_paths(records), std::vector<std::string>{upper});
}

}  // namespace
