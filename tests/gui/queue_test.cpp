// The queue controller and the Queue page inside the window, driven against a
// scripted engine whose statuses the test sets.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>

#include "config/config_manager.h"
#include "gui/history/history_page.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_page.h"
#include "gui/queue/queue_row_number_delegate.h"
#include "gui/queue/queue_rows.h"
#include "gui/foundation/background_work.h"
#include "gui/app/shell_navigation.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui/foundation/style/style_sheet.h"
#include "gui/app/side_bar.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/widgets/circular_queue_progress.h"
#include "gui/widgets/empty_view_label.h"
#include "gui_test_env.h"
#include "scripted_queue_engine.h"
#include "history/history_db.h"

namespace {

using nlohmann::json;
using veltrano::DownloadStatus;
using veltrano::QueueController;
using veltrano::ShellNavigation;
using veltrano::VeltranoReactDesignQtGUI;

// Builds the smallest track map the queue rows read; for example, track(50) shows as "Artist -
// Song 50 (Extended Mix) | 124 BPM | - | -" with genre "Techno", since it has no key and no label.
json track(long long id) {
    return json{{"id", id},
                {"name", "Song " + std::to_string(id)},
                {"mix_name", "Extended Mix"},
                {"artists", json::array({{{"name", "Artist"}}})},
                {"bpm", 124},
                {"genre", {{"name", "Techno"}}}};
}

// Returns tracks with consecutive ids from first to first + count - 1, so tracks(1, 10) gives ids
// 1 to 10, and a count of zero or less gives an empty vector.
std::vector<json> tracks(long long first, int count) {
    std::vector<json> out;
    for (int i = 0; i < count; ++i) out.push_back(track(first + i));
    return out;
}

// One call of the controller's toast_event hook, kept in call order so tests can check both the
// sequence of kinds and each payload.
struct Toast {
    QString kind;
    QVariantMap payload;
};

// Each test calls open() before anything else; q, d and tester point into the window it builds, so
// they are only valid while that window lives.
class Queue : public ::testing::Test {
protected:
    // Settings go through a ConfigManager that the inner braces destroy before the window is built
    // on the same path. Entries in settings are applied after the defaults, so passing
    // confirm_queue_destructive_actions = true overrides the false written here.
    void open(const json& settings = json::object(), bool inline_history = true) {
        {
            veltrano::ConfigManager config(config_path.toStdString());
            config.set("download_folder", folder.path().toStdString());
            config.set("confirm_queue_destructive_actions", false);
            for (const auto& [key, value] : settings.items()) config.set(key, value);
        }
        window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
        window->centralWidget()->setEnabled(true);
        // The timer must not refresh behind the test's back.
        window->_poll_timer->stop();
        // q and d are raw pointers into the window; EveryProgressFigureReadsOneCount resets the
        // window and calls open() again, which re-points them.
        q = window->queue;
        d = &q->dispatcher();
        // Every model signal of the test is checked for consistency.
        tester = std::make_unique<QAbstractItemModelTester>(window->downloads_page->downloads_model,
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // From here on, the controller reads statuses from the scripted engine, and tests read
        // engine.handed to see what was dispatched and in which order.
        q->set_engine(engine);
        // Every toast the controller raises is appended to toasts instead of being shown; tests
        // clear the vector to count only what a later step raises.
        q->toast_event = [this](const QString& kind, const QVariantMap& payload) {
            toasts.push_back({kind, payload});
        };
        // History writes inline, so the test sees them at once.
        if (inline_history) q->run_history_job = nullptr;
        // Queue All's already-downloaded check inline too.
        d->run_check_job = nullptr;
        // Both hooks return the fixture's vectors by value on every call, so reassigning page
        // between two Queue All calls changes what the second call sees.
        window->queue->page_tracks = [this] { return page; };
        window->queue->selected_tracks = [this] { return selected; };
    }
    // The model tester is destroyed before the window closes, so it no longer checks signals the
    // model emits during close.
    void TearDown() override {
        tester.reset();
        if (window) window->close();
    }
    // The status label holds the controller's latest message, which many tests compare word for
    // word.
    QString status() const { return window->reporter->status_label()->text(); }
    std::vector<QString> kinds() const {
        std::vector<QString> out;
        for (const Toast& t : toasts) out.push_back(t.kind);
        return out;
    }
    // std::count_if returns a difference type, which is why this returns long long rather than
    // int.
    long long count_kind(const QString& kind) const {
        return std::count_if(toasts.begin(), toasts.end(), [&](const Toast& t) { return t.kind == kind; });
    }
    // Keeps only the track id of each hand-over, in the order the engine received them, e.g. {1,
    // 2, ..., 8} after a Start with ten waiting.
    std::vector<long long> handed_ids() const {
        std::vector<long long> out;
        for (const auto& item : engine.handed) out.push_back(item.first);
        return out;
    }
    veltrano::DownloadsTableModel& model() const { return *window->downloads_page->downloads_model; }
    // Reads the display text of a cell; column 3 holds the status, such as "Waiting" or "50%".
    QString cell(int row, int column) const { return model().index(row, column).data().toString(); }
    // Row indices refer to the model as of the last refresh; the selection is replaced rather than
    // extended, and the current index is left as it was.
    void select_rows(std::initializer_list<int> rows) {
        QTableView* table = window->downloads_page->downloads_table;
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(model().index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The history file is shared by the suite's windows: count one track's entries.
    int history_entries(long long id) const {
        // A row without a track_id reads as 0, which never equals the positive ids that tests
        // query, so only the asked track's entries count.
        int n = 0;
        for (const auto& row : window->history_db->list_rows())
            if (row.value("track_id", 0LL) == id) ++n;
        return n;
    }

    // Used as the download folder; it also holds the files that tests create so that finished rows
    // point to real paths.
    QTemporaryDir folder;
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QueueController* q = nullptr;
    veltrano::QueueDispatcher* d = nullptr;
    // Declared in the fixture rather than owned by the window, so tests can set statuses and
    // finish tracks between controller calls.
    gui_test::ScriptedQueueEngine engine;
    std::vector<Toast> toasts;
    // Returned by page_tracks and read by Queue All.
    std::vector<json> page;
    // Returned by selected_tracks.
    std::vector<json> selected;
};

}  // namespace

// --- pure readings ------------------------------------------------------------------

// However narrow the page, every header button keeps its whole text and none
// covers another: the buttons wrap under the title, in one row or two.
TEST(QueuePageHeader, ButtonsWrapInsteadOfOverlapping) {
    // In a host without a layout, as in the window's page stack the page gets
    // the width it is given, not its own minimum.
    QWidget host;
    // The host carries the application's style sheet, so the buttons' size hints include the
    // padding they get in the window.
    host.setStyleSheet(veltrano::build_main_style_sheet());
    // Owned by host through the parent link and destroyed with it; the reference avoids a second
    // owner.
    veltrano::QueuePage& page = *new veltrano::QueuePage(&host);
    const std::vector<QPushButton*> buttons = {page.dl_start_queue_btn, page.dl_pause_queue_btn,
                                               page.dl_retry_failed_btn, page.dl_remove_selected_btn,
                                               page.dl_empty_queue_btn, page.dl_stop_queue_btn};
    // Every button is shown so that all six take part in the layout and in the overlap checks.
    for (QPushButton* button : buttons) button->show();
    // "Resume Queue" is longer than "Pause Queue", so the layout is checked with the wider of the
    // two labels.
    page.dl_pause_queue_btn->setText(QStringLiteral("Resume Queue"));
    // The host is wider than the largest width tried, so it never clips the page.
    host.resize(1800, 600);
    host.show();
    // From wide to narrow; at 560 px the row cannot fit beside the title and has to wrap.
    for (int width : {1700, 1000, 760, 560}) {
        SCOPED_TRACE(width);
        page.setGeometry(0, 0, width, 500);
        // Lets the page lay itself out at the new width before the geometries are read.
        QApplication::processEvents();
        // If the page kept its own minimum width instead of the given one, every check below would
        // measure the wrong width, so this stops the loop early.
        ASSERT_EQ(page.width(), width);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const QRect area = buttons[i]->geometry();
            // A button narrower than its size hint would cut off its text.
            EXPECT_GE(area.width(), buttons[i]->sizeHint().width()) << buttons[i]->text().toStdString();
            EXPECT_GE(area.left(), 0) << buttons[i]->text().toStdString();
            // Maps the button's right edge into page coordinates; it must not pass the page width.
            EXPECT_LE(buttons[i]->mapTo(&page, QPoint(area.width(), 0)).x(), width)
                << buttons[i]->text().toStdString();
            // Each pair is compared once, giving 15 checks for six buttons.
            for (std::size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(area.intersects(buttons[j]->geometry()))
                    << buttons[i]->text().toStdString() << " / " << buttons[j]->text().toStdString();
        }
    }
}

// A selected queue row looks selected, and its columns can be dragged.
TEST(QueuePageTable, SelectionShowsAndColumnsMove) {
    QWidget host;
    host.setStyleSheet(veltrano::build_main_style_sheet());  // items paint no selection of their own
    veltrano::QueuePage& page = *new veltrano::QueuePage(&host);
    // Three plain rows, ids 1 to 3, all waiting, so only the selection can change how row 1
    // paints.
    std::vector<veltrano::QueueRow> rows;
    for (long long id = 1; id <= 3; ++id) {
        veltrano::QueueRow row;
        row.track_id = id;
        row.track_text = QStringLiteral("Track %1").arg(id);
        row.status_text = QStringLiteral("Waiting");
        rows.push_back(row);
    }
    page.downloads_model->set_rows(rows);
    page.setGeometry(0, 0, 1000, 500);
    host.resize(1000, 500);
    host.show();
    QApplication::processEvents();
    QTableView* table = page.downloads_table;
    // The status cell of row 1 in viewport coordinates; the same rectangle is grabbed before and
    // after selecting.
    const QRect cell = table->visualRect(page.downloads_model->index(1, veltrano::DownloadsTableModel::COL_STATUS));
    const QImage before = table->viewport()->grab(cell).toImage();
    table->selectRow(1);
    QApplication::processEvents();
    EXPECT_NE(table->viewport()->grab(cell).toImage(), before) << "no selection highlight";
    // Movable sections are what let the user drag columns to new positions.
    EXPECT_TRUE(table->horizontalHeader()->sectionsMovable());
}

// A status is either a number (a percent that is still running, even at 100) or text; the text
// statuses listed as done include the error messages.
TEST(QueueReadings, DoneStatusesAndPercents) {
    struct Case {
        DownloadStatus status;
        bool done;
        std::optional<int> percent;
    };
    // Percent text is parsed and rounded half to even: " 42.5 %" gives 42, "43.5%" gives 44, and
    // "250" is clamped to 100. "Waiting" and the empty string are neither done nor a percent.
    const Case cases[] = {
        {0, false, 0},
        {100, false, 100},
        {std::string("Done"), true, std::nullopt},
        {std::string("Already downloaded"), true, std::nullopt},
        {std::string("FFmpeg error (1)"), true, std::nullopt},
        {std::string("Napaka pri URL: API napaka 403"), true, std::nullopt},
        {std::string("Napaka: timeout"), true, std::nullopt},
        {std::string("Waiting"), false, std::nullopt},
        {std::string(""), false, std::nullopt},
        {std::string(" 42.5 %"), false, 42},
        {std::string("43.5%"), false, 44},
        {std::string("250"), false, 100},
    };
    for (const Case& c : cases) {
        // The lower-cased status text only labels a failing case in the output.
        const std::string shown = veltrano::status_lower_text(c.status);
        EXPECT_EQ(veltrano::_is_done_download_status(c.status), c.done) << shown;
        EXPECT_EQ(veltrano::_extract_percent(c.status), c.percent) << shown;
    }
    // Dispatched, not yet picked up by a worker.
    EXPECT_FALSE(veltrano::_is_done_download_status(std::nullopt));
}

// The rounding is banker's rounding, so .5 results go to the nearest even number rather than
// always up.
TEST(QueueReadings, OverallProgressRoundsHalvesToEven) {
    // Three waiting, one at 50 %, two done: 41.67.
    EXPECT_EQ(veltrano::overall_progress(3, 1, 2, 50), 42);
    // One of eight done: 12.5 -> 12; 27 of 200: 13.5 -> 14.
    EXPECT_EQ(veltrano::overall_progress(7, 0, 1, 0), 12);
    EXPECT_EQ(veltrano::overall_progress(173, 0, 27, 0), 14);
    // With no tracks at all the result is 0 rather than a division by zero.
    EXPECT_EQ(veltrano::overall_progress(0, 0, 0, 0), 0);
}

// The row text has the form "artists - name (mix) | bpm BPM | key | label". A missing mix reads
// "Original Mix", a missing or null bpm, key or label reads "-", and without artists the "Artist -
// " prefix is dropped.
TEST(QueueReadings, RowTextOfABareTrack) {
    const json bare{{"id", 7}, {"name", "Tune"}, {"bpm", nullptr}};
    EXPECT_EQ(veltrano::_format_download_row_text(bare, "7"), QStringLiteral("Tune (Original Mix) | - BPM | - | -"));
    const json full{{"id", 8},
                    {"name", "Tune"},
                    {"mix_name", "Dub"},
                    {"artists", json::array({{{"name", "A"}}, {{"name", "B"}}})},
                    {"bpm", 126},
                    {"key", {{"name", "A min"}}},
                    {"release", {{"label", {{"name", "Lbl"}}}}}};
    EXPECT_EQ(veltrano::_format_download_row_text(full, "8"), QStringLiteral("A, B - Tune (Dub) | 126 BPM | A min | Lbl"));
    // A map with no name falls back to the id text passed as the second argument, here "9".
    EXPECT_EQ(veltrano::_format_download_row_text(json::object(), "9"), QStringLiteral("9 (Original Mix) | - BPM | - | -"));
}

// --- controller -----------------------------------------------------------------------

TEST_F(Queue, RefusalRules) {
    // Tracks 3, 4 and 5 are known to the engine without ever being queued here, to check which
    // engine statuses block a new queueing.
    open();
    engine.set(3, 42);                                  // running
    engine.set(4, std::string("FFmpeg error (187)"));   // failed: may run again
    engine.finish(5, "/x/5.flac");                      // finished: may run again
    // An id given as a string is refused.
    EXPECT_FALSE(d->_queue_track(json{{"id", "123"}}));
    EXPECT_TRUE(d->_queue_track(track(1)));
    // A second queueing of a waiting track is refused.
    EXPECT_FALSE(d->_queue_track(track(1)));
    // A track the engine reports as running (42 %) is refused.
    EXPECT_FALSE(d->_queue_track(track(3)));
    EXPECT_TRUE(d->_queue_track(track(4)));
    EXPECT_TRUE(d->_queue_track(track(5)));
    // Elements that are no maps are skipped.
    EXPECT_EQ(d->_queue_tracks({json(6), json::array(), track(6)}), 1);

    // Dispatched without a status yet: refused too.
    q->on_start_queue();
    // Dispatch follows queueing order, and track 3, running already, is not handed over again.
    EXPECT_EQ(handed_ids(), (std::vector<long long>{1, 4, 5, 6}));
    EXPECT_FALSE(d->_queue_track(track(1)));

    // Queue All with nothing new: n = 0 and no toast.
    page = {track(1), track(4)};
    toasts.clear();
    q->on_queue_all();
    EXPECT_EQ(status(), QStringLiteral("Added to queue: 0"));
    EXPECT_TRUE(toasts.empty());
}

TEST_F(Queue, QualityIsFixedWhenQueued) {
    struct Case {
        json level;
        const char* quality;
    };
    // Levels may be strings or ints: 0 low, 1 medium, 2 high, 3 lossless. An unknown level such as
    // "7", an empty string or null all fall back to lossless.
    const Case cases[] = {{"0", "low"}, {"1", "medium"}, {2, "high"}, {"3", "lossless"}, {"7", "lossless"},
                          {"", "lossless"}, {nullptr, "lossless"}};
    open();
    veltrano::ConfigManager& config = *window->config;
    long long id = 100;
    for (const Case& c : cases) {
        config.set("download_quality_level", c.level);
        // Each case gets a fresh id because a second queueing of the same track would be refused.
        ASSERT_TRUE(d->_queue_track(track(++id)));
        // The quality is stored with the waiting entry, which is why a later change of the setting
        // does not affect it.
        EXPECT_EQ(d->pending_downloads().back().second.quality, c.quality) << c.level.dump();
    }
    config.set("download_quality_level", "0");
    q->on_start_queue();
    EXPECT_EQ(engine.handed.back().second, "lossless");  // the setting at queueing time counts
}

// Ten tracks but only eight are handed over at Start; the other two wait for free slots.
TEST_F(Queue, TenWaitingStartEightThenOneMorePerFinishedTrack) {
    open();
    ASSERT_EQ(d->_queue_tracks(tracks(1, 10)), 10);
    toasts.clear();
    q->on_start_queue();
    EXPECT_EQ(handed_ids(), (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(status(), QStringLiteral("Started queue: 8 track(s). Remaining items will start as slots open."));
    ASSERT_GE(toasts.size(), 2u);
    // The second-to-last toast counts all ten queued tracks, and the last one reports the two
    // still waiting.
    EXPECT_EQ(toasts[toasts.size() - 2].kind, QStringLiteral("queue_start"));
    EXPECT_EQ(toasts[toasts.size() - 2].payload[QStringLiteral("count")].toInt(), 10);
    EXPECT_EQ(toasts.back().kind, QStringLiteral("dispatch"));
    EXPECT_EQ(toasts.back().payload[QStringLiteral("waiting")].toInt(), 2);

    // All eight running and reporting leaves no free slot, so a refresh starts nothing.
    for (long long id = 1; id <= 8; ++id) engine.set(id, 30);
    q->_refresh_download_status_table();
    EXPECT_EQ(engine.handed.size(), 8u);
    // Finishing track 3 frees one slot, which the next refresh gives to track 9.
    engine.finish(3, folder.filePath(QStringLiteral("3.flac")).toStdString());
    q->_refresh_download_status_table();
    EXPECT_EQ(handed_ids().back(), 9);
    engine.set(9, 0);
    q->_refresh_download_status_table();
    // Counts after that refresh: 1 waiting (track 10), 8 active (1, 2, 4 to 8 and 9), and 1 done
    // (track 3).
    EXPECT_EQ(window->downloads_page->active_dl_lbl->text(), QStringLiteral("Queue: 1 waiting | 8 active | 1 done"));

    // Resume with every slot busy starts nothing.
    q->on_pause_queue();
    EXPECT_EQ(status(), QStringLiteral("Queue paused. Active downloads will finish; waiting items will not start."));
    engine.finish(4, "/x/4.flac");
    q->_refresh_download_status_table();
    EXPECT_EQ(engine.handed.size(), 9u);  // paused: the free slot stays free
    // A second Pause resumes the queue; resuming fills the slot track 4 freed with track 10, hence
    // "1 track(s) started".
    q->on_pause_queue();
    EXPECT_EQ(status(), QStringLiteral("Queue resumed: 1 track(s) started"));
}

TEST_F(Queue, StateTable) {
    // With automatic start on, queueing tracks is enough to start or unpause the queue, which the
    // steps below depend on.
    open({{"auto_start_queue_on_added", true}});
    struct Step {
        std::function<void(QueueController&)> act;
        bool started;
        bool paused;
    };
    page = tracks(1, 3);
    const Step steps[] = {
        // Idle -> Paused (Pause before any Start), Paused -> Running (Resume starts it).
        {[](QueueController& c) { c.on_pause_queue(); }, false, true},
        {[](QueueController& c) { c.on_pause_queue(); }, true, false},
        // Stop: Idle. Queueing with automatic start: Running again.
        {[](QueueController& c) { c.on_stop_queue(); }, false, false},
        {[&](QueueController& c) {
             // Pending events are processed so that whatever Queue All leaves to the event loop
             // has run before the flags are read.
             c.on_queue_all();
             QApplication::processEvents();
         },
         true, false},
        // Queueing into a paused queue with automatic start unpauses it.
        {[](QueueController& c) { c.on_pause_queue(); }, true, true},
        {[&](QueueController& c) {
             // New ids 20 and 21, so they are not refused as duplicates of tracks 1 to 3.
             page = tracks(20, 2);
             c.on_queue_all();
             QApplication::processEvents();
         },
         true, false},
        // Empty keeps a started queue started.
        {[](QueueController& c) { c._empty_download_queue(); }, true, false},
    };
    // The step index labels any failing flag check.
    int index = 0;
    for (const Step& step : steps) {
        step.act(*q);
        EXPECT_EQ(d->started(), step.started) << "step " << index;
        EXPECT_EQ(d->paused(), step.paused) << "step " << index;
        ++index;
    }
    // A running queue takes new tracks at once, and Start is not called again.
    engine.handed.clear();
    toasts.clear();
    page = {track(30)};
    q->on_queue_all();
    QApplication::processEvents();
    EXPECT_EQ(handed_ids(), (std::vector<long long>{30}));
    EXPECT_EQ(count_kind(QStringLiteral("queue_start")), 0);
}

TEST_F(Queue, StopClearsWaitingAndLetsDispatchedTracksRun) {
    // Three tracks are dispatched, then the queue is paused so that the five queued next (ids 10
    // to 14) stay waiting.
    open();
    d->_queue_tracks(tracks(1, 3));
    q->on_start_queue();
    q->on_pause_queue();
    d->_queue_tracks(tracks(10, 5));
    for (long long id = 1; id <= 3; ++id) engine.set(id, 10);
    q->on_stop_queue();
    // Stop clears only the five waiting tracks; the three dispatched ones keep running and keep
    // their rows.
    EXPECT_EQ(status(), QStringLiteral("Stopped queue: cleared 5 waiting track(s). Active downloads continue."));
    EXPECT_TRUE(d->pending_downloads().empty());
    EXPECT_EQ(d->dispatched_download_ids().size(), 3u);
    EXPECT_EQ(model().rowCount(), 3);
    // Tracks queued after a Stop wait for the next Start.
    d->_queue_track(track(40));
    q->_refresh_download_status_table();
    // The queue is no longer started after Stop, so the refresh hands nothing to the engine and
    // handed stays at 3.
    EXPECT_EQ(engine.handed.size(), 3u);
}

TEST_F(Queue, RemoveSelectedLeavesActiveRowsAndActsOnlyOnTheQueuePage) {
    // Confirmation is switched on so that ask_question is called; the hook records the question
    // and answers yes.
    open({{"confirm_queue_destructive_actions", true}});
    QString asked;
    q->ask_question = [&](const QString& title, const QString& message) {
        asked = title + QStringLiteral(": ") + message;
        return true;
    };
    // Track 1 runs at 50 % and Stop keeps it running, so tracks 2 and 3 queued afterwards stay
    // waiting rows above it.
    d->_queue_tracks({track(1)});
    q->on_start_queue();
    engine.set(1, 50);
    q->on_stop_queue();
    d->_queue_tracks(tracks(2, 2));
    ASSERT_EQ(model().rowCount(), 3);  // two waiting rows, then the running one
    EXPECT_EQ(cell(2, 3), QStringLiteral("50%"));
    select_rows({0, 1, 2});

    // The Delete shortcut's path on the Search page.
    window->content_tabs->setCurrentIndex(0);
    // With the Search tab current, the remove call does nothing and asks nothing.
    window->queue->_remove_selected_queue_items();
    EXPECT_EQ(model().rowCount(), 3);
    EXPECT_TRUE(asked.isEmpty());

    window->content_tabs->setCurrentIndex(1);
    EXPECT_TRUE(window->downloads_page->dl_remove_selected_btn->isEnabled());
    window->queue->_remove_selected_queue_items();
    // The question counts only the removable rows: two of the three selected rows, since the
    // running one stays.
    EXPECT_EQ(asked, QStringLiteral("Remove Queue Rows: Remove 2 selected queue rows?"));
    EXPECT_EQ(status(), QStringLiteral("Removed 2 queue row(s); 1 active item(s) left in place"));
    EXPECT_EQ(model().rowCount(), 1);

    // Only the active row left: nothing to remove, and declining changes nothing.
    select_rows({0});
    window->queue->_remove_selected_queue_items();
    EXPECT_EQ(status(), QStringLiteral("Selected rows are active and cannot be removed yet"));
    // Once track 1 reports Done its row becomes removable; the new hook declines, so the row must
    // stay.
    engine.set(1, std::string("Done"));
    q->ask_question = [&](const QString& title, const QString& message) {
        asked = title + QStringLiteral(": ") + message;
        return false;
    };
    // Refreshes so the model shows track 1 as done before it is selected again.
    q->_refresh_download_status_table();
    select_rows({0});
    window->queue->_remove_selected_queue_items();
    EXPECT_EQ(model().rowCount(), 1);
    // One row: the question names the track.
    EXPECT_EQ(asked, QStringLiteral("Remove Queue Rows: Remove 1 selected queue row?\n\nArtist - Song 1 (Extended Mix)"));
}

TEST_F(Queue, ClearCompletedKeepsRunningAndWaitingRows) {
    // This leaves track 1 finished, track 2 failed, track 3 at 70 % and track 9 waiting, so Clear
    // Completed has each kind of row to sort.
    open();
    d->_queue_tracks(tracks(1, 3));
    q->on_start_queue();
    engine.finish(1, "/x/1.flac");
    engine.set(2, std::string("Napaka: timeout"));
    engine.set(3, 70);
    q->on_stop_queue();
    d->_queue_track(track(9));
    q->_clear_completed_download_rows();
    // A failed track counts as completed: two rows (1 and 2) are cleared, and the engine forgets
    // them while keeping track 3.
    EXPECT_EQ(status(), QStringLiteral("Cleared completed rows: 2"));
    EXPECT_EQ(engine.active.size(), 1u);
    EXPECT_TRUE(engine.completed.empty());
    // Left are track 9's waiting row and track 3's running row.
    EXPECT_EQ(model().rowCount(), 2);
    // The second Stop clears track 9, so Empty then finds no waiting track and reports the queue
    // as empty, although track 3 still runs.
    q->on_stop_queue();
    q->_empty_download_queue();
    EXPECT_EQ(status(), QStringLiteral("Queue is already empty"));
}

TEST_F(Queue, ClearCompletedKeepsARowThatStartedAgainWhileItsQuestionWasOpen) {
    open(json{{"confirm_queue_destructive_actions", true}});
    d->_queue_tracks(tracks(1, 2));
    q->on_start_queue();
    engine.finish(1, "/x/1.flac");
    engine.finish(2, "/x/2.flac");
    q->_refresh_download_status_table();
    // The hook changes the queue between the question and the clearing, so the rows to clear have
    // to be decided after the answer; deciding before it would also drop track 1's new run.
    q->ask_question = [&](const QString&, const QString&) {
        // Meanwhile track 1 is queued again and its new transfer starts.
        d->_queue_track(track(1));
        d->_dispatch_pending_downloads();
        engine.set(1, 5);
        return true;
    };
    q->_clear_completed_download_rows();
    EXPECT_EQ(status(), QStringLiteral("Cleared completed rows: 1"));
    EXPECT_EQ(engine.active.count(1), 1u);
    EXPECT_EQ(engine.active.count(2), 0u);
    // Still running: it keeps its slot, so no ninth transfer can start beside it.
    EXPECT_EQ(q->_active_download_count(), 1);
}

TEST_F(Queue, AnEmptyQueueSaysHowToFillIt) {
    // With nothing queued, the empty label explains how to fill the queue; any row hides it, and
    // emptying the queue shows it again.
    open();
    const auto* empty = window->downloads_page->downloads_empty_lbl;
    q->_refresh_download_status_table();
    EXPECT_FALSE(empty->isHidden());
    EXPECT_EQ(empty->text(), QStringLiteral("The queue is empty. Queue tracks from the Search page to download them."));
    d->_queue_track(track(5));
    q->_refresh_download_status_table();
    EXPECT_TRUE(empty->isHidden());
    q->_empty_download_queue();
    q->_refresh_download_status_table();
    EXPECT_FALSE(empty->isHidden());
}

TEST_F(Queue, ButtonStates) {
    open();
    struct Expect {
        bool start, pause, empty, stop;
        const char* pause_text;
    };
    // Takes the caller's line, passed as __LINE__, so a failure names the state being checked.
    const auto check = [&](const Expect& e, int line) {
        const veltrano::QueuePage& p = *window->downloads_page;
        EXPECT_EQ(p.dl_start_queue_btn->isEnabled(), e.start) << line;
        EXPECT_EQ(p.dl_pause_queue_btn->isEnabled(), e.pause) << line;
        EXPECT_EQ(p.dl_empty_queue_btn->isEnabled(), e.empty) << line;
        EXPECT_EQ(p.dl_stop_queue_btn->isEnabled(), e.stop) << line;
        EXPECT_EQ(p.dl_pause_queue_btn->text(), QString::fromLatin1(e.pause_text)) << line;
        EXPECT_FALSE(p.dl_start_queue_btn->isHidden()) << line;
    };
    q->_update_queue_buttons();
    // Nothing queued: every queue button is disabled.
    check({false, false, false, false, "Pause Queue"}, __LINE__);
    d->_queue_track(track(1));
    check({true, true, true, true, "Pause Queue"}, __LINE__);
    q->on_pause_queue();
    // While paused, Start is disabled and the pause button offers Resume.
    check({false, true, true, true, "Resume Queue"}, __LINE__);
    q->on_pause_queue();  // resume: dispatches the waiting track
    // The waiting track is dispatched on resume, so nothing is left to empty.
    check({true, true, false, true, "Pause Queue"}, __LINE__);
    q->on_start_queue();
    // Start stays enabled but finds nothing waiting and says so.
    EXPECT_EQ(status(), QStringLiteral("No queued tracks ready to start"));
}

// --- page ---------------------------------------------------------------------------------

TEST_F(Queue, RowsKeepTheirOrderAndARequeuedTrackReturnsToItsPlace) {
    // Ids 50 to 52 are dispatched in that order; their rows follow that order even though the
    // first reports arrive as 52, 50, 51.
    open();
    d->_queue_tracks(tracks(50, 3));
    q->on_start_queue();
    // First reports in dispatch order, whatever the ids.
    engine.set(52, 5);
    engine.set(50, 5);
    engine.set(51, 5);
    q->_refresh_download_status_table();
    // The ID column shows positions, painted by the page: the model's rows move under them.
    const auto* numbers = qobject_cast<veltrano::QueueRowNumberDelegate*>(
        window->downloads_page->downloads_table->itemDelegateForColumn(veltrano::DownloadsTableModel::COL_ID));
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->row_number_text(model().index(0, 0)), QStringLiteral("1"));
    EXPECT_EQ(numbers->row_number_text(model().index(2, 0)), QStringLiteral("3"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Artist - Song 50 (Extended Mix) | 124 BPM | - | -"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Techno"));
    engine.finish(50, "/x/50.flac");
    q->_refresh_download_status_table();
    // A finished track no longer counts as dispatched, leaving 51 and 52.
    EXPECT_EQ(d->dispatched_download_ids().size(), 2u);

    // Queued again: one "Waiting" row; dispatched: no row and counted active
    // until the worker reports; then back at its old place.
    q->on_pause_queue();
    // A finished track may be queued again, and its finished row becomes one waiting row at the
    // top, so the row count stays 3.
    ASSERT_TRUE(d->_queue_track(track(50)));
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(cell(0, 3), QStringLiteral("Waiting"));
    // Resuming dispatches track 50 again. The engine has no status for it yet, so it has no row (2
    // rows) but still takes a slot (3 active).
    q->on_pause_queue();
    EXPECT_FALSE(engine.status(50));
    EXPECT_EQ(q->_active_download_count(), 3);
    EXPECT_EQ(model().rowCount(), 2);
    engine.set(50, 0);
    q->_refresh_download_status_table();
    // Its first report puts it back at row 0, where its first run stood in dispatch order.
    EXPECT_EQ(model().track_id_for_row(0), 50);
    EXPECT_EQ(cell(0, 3), QStringLiteral("0%"));
}

TEST_F(Queue, ThePageOpensWhereItWasWhereverTheCurrentRowMoved) {
    open();
    window->resize(1024, 680);
    window->show();
    // Switches pages by clicking the navigation button at that index, as a user would, and lets
    // the switch finish.
    const auto show_page = [this](int index) {
        window->navigation->nav_buttons()[static_cast<std::size_t>(index)]->click();
        QApplication::processEvents();
    };
    QTableView* table = window->downloads_page->downloads_table;
    show_page(ShellNavigation::PAGE_QUEUE);
    d->_queue_tracks(tracks(1, 8));
    q->on_start_queue();
    for (long long id = 1; id <= 8; ++id) engine.set(id, 5);
    q->_refresh_download_status_table(true);
    // The first row becomes current, as when the table takes the focus.
    table->selectionModel()->setCurrentIndex(model().index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(model().track_id_for_row(0), 1);

    // Away from the page, more tracks wait above the running ones, so the current row moves down.
    show_page(ShellNavigation::PAGE_SEARCH);
    // 120 new waiting tracks (ids 100 to 219) are listed above the running ones, pushing track 1's
    // row down to row 120.
    d->_queue_tracks(tracks(100, 120));
    q->_refresh_download_status_table(true);
    ASSERT_EQ(model().track_id_for_row(table->currentIndex().row()), 1);
    ASSERT_GT(table->currentIndex().row(), 100);

    show_page(ShellNavigation::PAGE_QUEUE);
    // Back on the page, the view stays scrolled to the top where it was left instead of jumping to
    // the row the current index moved to.
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
}

TEST_F(Queue, UnchangedRefreshDoesNoModelWorkAndAStatusStepSignalsOneRow) {
    open();
    d->_queue_tracks(tracks(1, 3));
    q->on_start_queue();
    // Three running tracks; row 1 (track 2) is selected to check later that the selection survives
    // an insert.
    for (long long id = 1; id <= 3; ++id) engine.set(id, 10);
    q->_refresh_download_status_table();
    select_rows({1});

    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    const int full = d->full_refresh_count();
    q->_refresh_download_status_table();
    // An unchanged refresh does no full refresh and emits no model signal at all.
    EXPECT_EQ(d->full_refresh_count(), full);
    EXPECT_EQ(reset.count() + changed.count(), 0);

    engine.set(2, 11);
    q->_refresh_download_status_table();
    // One track's percent moving from 10 to 11 gives one dataChanged that covers only row 1, both
    // its top-left and bottom-right index.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1);
    EXPECT_EQ(reset.count(), 0);

    // A new row is inserted, not a reset; the selected track stays selected.
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    // Pausing keeps track 9 a waiting row rather than letting a free slot take it, so the change
    // is a plain insert.
    q->on_pause_queue();
    d->_queue_track(track(9));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(q->_selected_download_track_ids(), (std::vector<long long>{2}));
}

TEST_F(Queue, ADispatchAndARemovalMoveRowsWithoutAResetAndKeepTheSelection) {
    open();
    // Workers that pick a track up at once: a dispatch turns a waiting row into a status row.
    engine.report_on_hand_over = veltrano::DownloadStatus(0);
    d->_queue_tracks(tracks(1, 10));
    q->on_start_queue();
    q->_refresh_download_status_table();
    // Rows: 9, 10 waiting, then 1-8 running. Select track 9's waiting row and track 3.
    ASSERT_EQ(model().track_id_for_row(0), 9);
    // Rows 0 and 1 hold waiting tracks 9 and 10 and rows 2 to 9 hold tracks 1 to 8, so row 4 is
    // track 3.
    ASSERT_EQ(model().track_id_for_row(4), 3);
    select_rows({0, 4});
    window->downloads_page->downloads_table->selectionModel()->setCurrentIndex(model().index(0, 0),
                                                                                QItemSelectionModel::NoUpdate);

    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model(), &QAbstractItemModel::rowsMoved);
    // Finishing track 1 frees a slot; track 9 is dispatched, and its row is moved to the end (one
    // rowsMoved, no reset) with selection and current row following it.
    engine.finish(1, "/x/1.flac");
    q->_refresh_download_status_table();
    // Track 1's slot went to track 9, whose row moved behind the running ones.
    ASSERT_EQ(engine.handed.size(), 9u);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model().track_id_for_row(model().rowCount() - 1), 9);
    EXPECT_EQ(cell(model().rowCount() - 1, 3), QStringLiteral("0%"));
    EXPECT_EQ(q->_selected_download_track_ids(), (std::vector<long long>{3, 9}));
    EXPECT_EQ(q->_selected_download_track_id(), 9);

    // Removing the finished row leaves the running one selected.
    window->content_tabs->setCurrentIndex(ShellNavigation::PAGE_QUEUE);
    // Rows: 10 waiting, 1 finished, 2, 3, ... running. Select the finished one and track 3.
    select_rows({1, 3});
    ASSERT_EQ(q->_selected_download_track_ids(), (std::vector<long long>{1, 3}));
    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
    // Only the finished row is removed, with one rowsRemoved and no reset; running track 3 stays
    // selected.
    q->_remove_selected_queue_items();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(q->_selected_download_track_ids(), (std::vector<long long>{3}));
}

// Passing several milestones at once gives one notice with the refresh's own
// figure; later refreshes that pass none stay quiet.
TEST_F(Queue, ProgressToastsOnceForTheMilestonesPassedAndNoneAtTheFirstRefresh) {
    open();
    d->_queue_tracks(tracks(1, 5));
    // The first refresh, which announces nothing, has already happened, so the refreshes below are
    // all later ones.
    q->on_start_queue();  // the first full refresh happened while queueing
    toasts.clear();
    // Three of five done: 60 %.
    for (long long id = 1; id <= 3; ++id) engine.finish(id, "/x/" + std::to_string(id));
    engine.set(4, 0);
    engine.set(5, 0);
    std::vector<int> announced;
    for (int i = 0; i < 4; ++i) {
        // Changing track 4's percent each round makes each refresh see a change; only the first
        // crosses the 60 % mark.
        engine.set(4, i);  // every refresh sees a change
        q->_refresh_download_status_table();
        for (const Toast& t : toasts)
            if (t.kind == QStringLiteral("progress")) announced.push_back(t.payload[QStringLiteral("percent")].toInt());
        toasts.clear();
    }
    EXPECT_EQ(announced, (std::vector<int>{60}));
    // After the loop track 4 is at 3 %: (3 + 0.03) / 5 = 60.6 %, which the ring shows as 61.
    EXPECT_EQ(window->side_bar->nav_downloads_progress->value(), 61);
    EXPECT_FALSE(window->side_bar->nav_downloads_progress->isHidden());
}

TEST_F(Queue, FirstRefreshAnnouncesNothingEvenWithActiveTracks) {
    open();
    // Statuses appear without any queueing; the first refresh only takes them in and announces
    // nothing.
    engine.set(1, 50);
    engine.set(2, std::string("Done"));
    q->_refresh_download_status_table();
    EXPECT_TRUE(toasts.empty());
    engine.set(1, 60);
    q->_refresh_download_status_table();
    // The second refresh sees track 1 move from 50 to 60 and raises exactly one progress toast.
    EXPECT_EQ(kinds(), (std::vector<QString>{QStringLiteral("progress")}));
}

TEST_F(Queue, FailureToastsOncePerTrack) {
    open();
    d->_queue_tracks(tracks(1, 3));
    q->on_start_queue();
    engine.set(1, std::string("FFmpeg error (1)"));
    engine.set(2, std::string("Napaka: Connection timed out"));
    engine.set(3, std::string("Napaka pri URL: API napaka 403 na /x: Forbidden"));
    toasts.clear();
    q->_refresh_download_status_table();
    std::vector<QString> failed;
    for (const Toast& t : toasts)
        if (t.kind == QStringLiteral("item_error")) failed.push_back(t.payload[QStringLiteral("error")].toString());
    // Each failure gives one item_error toast carrying the status text unchanged, in track order.
    EXPECT_EQ(failed, (std::vector<QString>{QStringLiteral("FFmpeg error (1)"),
                                            QStringLiteral("Napaka: Connection timed out"),
                                            QStringLiteral("Napaka pri URL: API napaka 403 na /x: Forbidden")}));
    // The same track failing again later: no second toast.
    ASSERT_TRUE(d->_queue_track(track(1)));
    q->on_start_queue();
    engine.set(1, std::string("FFmpeg error (1)"));
    toasts.clear();
    q->_refresh_download_status_table();
    EXPECT_EQ(count_kind(QStringLiteral("item_error")), 0);
}

// The counter line, the ring, the progress notice and its text read one count:
// ended tracks (finished or failed) over all, failed ones said as failed.
TEST_F(Queue, EveryProgressFigureReadsOneCount) {
    struct Case {
        const char* name;
        int tracks;
        std::function<void(gui_test::ScriptedQueueEngine&, long long id)> report;
        const char* header;
        int percent;
        const char* notice;  // the last progress notice
    };
    // Marks a track as failed with the StoreRefused kind, so every figure has to count it as ended
    // and failed.
    const auto refused = [](gui_test::ScriptedQueueEngine& e, long long id) {
        e.fail(id, veltrano::_make_failure(veltrano::FailureKind::StoreRefused, "Napaka pri URL: 403", 403));
    };
    const Case cases[] = {
        // More than the worker slots: the last one starts after the others failed.
        {"all failed", 9, refused, "Queue: 0 waiting | 0 active | 0 done | 9 failed", 100,
         "100% complete - 0 active, 9 failed"},
        {"one running, one done", 2,
         [](gui_test::ScriptedQueueEngine& e, long long id) {
             if (id == 1) e.set(1, 0);
             else e.finish(id, "/x/" + std::to_string(id));
         },
         "Queue: 0 waiting | 1 active | 1 done", 50, "50% complete - 1 active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is reset before the new window is built, so statuses from the previous case
        // are not read.
        engine.clear();
        toasts.clear();
        open();
        d->_queue_tracks(tracks(1, c.tracks));
        q->on_start_queue();
        // Each handed-over track reports once, then the queue refreshes, until all were handed over.
        std::size_t reported = 0;
        // Each round reports every new hand-over, then refreshes, and the refresh may hand over
        // more; the ASSERT stops the loop if a round hands nothing new over, which would otherwise
        // spin forever.
        while (reported < static_cast<std::size_t>(c.tracks)) {
            ASSERT_LT(reported, engine.handed.size());
            for (; reported < engine.handed.size(); ++reported) c.report(engine, engine.handed[reported].first);
            q->_refresh_download_status_table();
        }
        EXPECT_EQ(window->downloads_page->active_dl_lbl->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(window->side_bar->nav_downloads_progress->value(), c.percent);
        QVariantMap last;
        for (const Toast& t : toasts)
            if (t.kind == QStringLiteral("progress")) last = t.payload;
        EXPECT_EQ(last[QStringLiteral("percent")].toInt(), c.percent);
        // Replays the last progress payload through the reporter alone, so the notice text is read
        // from the same figure that set the ring.
        window->reporter->_clear_toasts();
        window->reporter->_toast_queue_event(QStringLiteral("progress"), last);
        ASSERT_NE(window->reporter->active_toast(), nullptr);
        EXPECT_EQ(window->reporter->active_toast()->body_text(), QString::fromUtf8(c.notice));
        // The window is closed and dropped so that the next case's open() builds a fresh one;
        // TearDown skips a null window.
        window->close();
        window.reset();
    }
}

TEST_F(Queue, CompletionNoticeOncePerStart) {
    open();
    int notices = 0;
    std::pair<int, int> outcome;
    // Replaces the completion hook so the number of notices and the done and failed counts can be
    // read.
    q->notify_complete = [&](int done, int failed) {
        ++notices;
        outcome = {done, failed};
    };
    d->_queue_tracks(tracks(1, 2));
    q->on_start_queue();
    engine.finish(1, "/x/1");
    q->_refresh_download_status_table();
    // One of two tracks still running: no notice yet.
    EXPECT_EQ(notices, 0);
    engine.set(2, std::string("FFmpeg error (1)"));
    q->_refresh_download_status_table();
    // Two refreshes after the last track ended still give a single notice.
    q->_refresh_download_status_table();
    EXPECT_EQ(notices, 1);
    // The failure is counted apart from the finished download, here and in the counter.
    EXPECT_EQ(outcome, std::make_pair(1, 1));
    EXPECT_EQ(window->downloads_page->active_dl_lbl->text(),
              QStringLiteral("Queue: 0 waiting | 0 active | 1 done | 1 failed"));
    // A later batch through the still-started queue: no second notice.
    d->_queue_track(track(3));
    // Track 3 goes through the queue that is still started, without a new Start, so no second
    // notice follows.
    engine.finish(3, "/x/3");
    q->_refresh_download_status_table();
    EXPECT_EQ(notices, 1);
    // The next Start arms it again.
    d->_queue_track(track(4));
    // A new Start arms the notice again, so track 4 finishing raises the second one.
    q->on_start_queue();
    engine.finish(4, "/x/4");
    q->_refresh_download_status_table();
    EXPECT_EQ(notices, 2);
}

TEST_F(Queue, DoubleClickOpensOnlyAFinishedRowsFolder) {
    open();
    QString opened;
    q->open_folder = [&](const QString& path) { opened = path; };
    const QString file = folder.filePath(QStringLiteral("done.flac"));
    // The file is created so that the finished row points to a path that exists.
    std::ofstream(file.toStdString()) << "x";
    d->_queue_tracks(tracks(1, 2));
    q->on_start_queue();
    engine.finish(1, file.toStdString());
    engine.set(2, 40);
    q->on_stop_queue();
    d->_queue_track(track(3));
    ASSERT_EQ(model().rowCount(), 3);  // waiting 3, then 1 and 2
    // Row 0 is waiting track 3 and row 2 is running track 2; neither opens anything.
    q->_on_download_item_double_clicked(model().index(0, 1));
    q->_on_download_item_double_clicked(model().index(2, 1));
    EXPECT_TRUE(opened.isEmpty());
    q->_on_download_item_double_clicked(model().index(1, 1));
    // The finished row opens the folder that holds its file, as an absolute path.
    EXPECT_EQ(opened, QFileInfo(folder.path()).absoluteFilePath());
    // For a file that is not on disk, the status line says so instead.
    q->_show_in_explorer(folder.filePath(QStringLiteral("missing.flac")));
    EXPECT_EQ(status(), QStringLiteral("Downloaded file not found on disk"));
}

TEST_F(Queue, QualityAndFilePathColumnsShowTheQueuedQualityAndTheFinishedFile) {
    // Tracks 1 and 2 are queued at level "1"; the change to "3" below applies only to track 3.
    open({{"download_quality_level", "1"}});
    using M = veltrano::DownloadsTableModel;
    const QString file = folder.filePath(QStringLiteral("done.flac"));
    d->_queue_tracks(tracks(1, 2));
    q->on_start_queue();
    engine.finish(1, file.toStdString());
    engine.set(2, 40);
    q->on_stop_queue();
    window->config->set("download_quality_level", "3");
    d->_queue_track(track(3));
    q->_refresh_download_status_table();
    ASSERT_EQ(model().rowCount(), 3);  // waiting 3, then 1 and 2
    // Track 3 was queued after the switch to "3", so its row reads Lossless (FLAC), while track 1
    // keeps Medium.
    EXPECT_EQ(cell(0, M::COL_QUALITY), QStringLiteral("Lossless (FLAC)"));
    EXPECT_EQ(cell(1, M::COL_QUALITY), QStringLiteral("Medium (AAC 128k)"));
    // A finished file is shown with the platform's separators; the running row shows no path.
    EXPECT_EQ(cell(1, M::COL_FILE), QDir::toNativeSeparators(file));
    EXPECT_EQ(cell(2, M::COL_FILE), QString());
    EXPECT_EQ(model().headerData(M::COL_FILE, Qt::Horizontal).toString(), QStringLiteral("File Path"));
}

// --- history --------------------------------------------------------------------------------

TEST_F(Queue, EveryCompletionIsRecordedOnceWhicheverPathSeesItFirst) {
    open();
    // The completion event and the refresh's catch-up both find a finished track; these orders
    // check that either one can come first without recording twice.
    enum Order { EVENT_FIRST, CATCH_UP_FIRST, CATCH_UP_THEN_RERUN_BEFORE_EVENT };
    struct Case {
        long long id;
        Order order;
    };
    const Case cases[] = {{901, EVENT_FIRST}, {902, CATCH_UP_FIRST}, {903, CATCH_UP_THEN_RERUN_BEFORE_EVENT}};
    for (const Case& c : cases) {
        const json t = track(c.id);
        const std::string path = folder.filePath(QStringLiteral("%1.flac").arg(c.id)).toStdString();
        // Each case writes its own audio file so the record points to a file that exists.
        std::ofstream(path) << "audio";
        ASSERT_TRUE(d->_queue_track(t));
        q->on_start_queue();
        engine.finish(c.id, path);
        switch (c.order) {
            case EVENT_FIRST:
                q->_record_completed_download_payload(t, path);
                q->_refresh_download_status_table();
                break;
            case CATCH_UP_FIRST:
                q->_refresh_download_status_table();
                q->_record_completed_download_payload(t, path);
                break;
            // Track 903 is queued and dispatched again before its first run's event arrives; that
            // late event must not add a second entry.
            case CATCH_UP_THEN_RERUN_BEFORE_EVENT:
                q->_refresh_download_status_table();
                // Queued again and dispatched before the first run's event arrives.
                ASSERT_TRUE(d->_queue_track(t));
                q->_refresh_download_status_table();
                q->_record_completed_download_payload(t, path);
                EXPECT_EQ(history_entries(c.id), 1) << c.id;
                // The second run finishes: recorded once more, whichever path is first.
                engine.finish(c.id, path);
                q->_refresh_download_status_table();
                q->_record_completed_download_payload(t, path);
                q->_refresh_download_status_table();
                EXPECT_EQ(history_entries(c.id), 2) << c.id;
                // Skips the common single-entry check below, since this case ends with two
                // entries.
                continue;
        }
        q->_refresh_download_status_table();
        EXPECT_EQ(history_entries(c.id), 1) << c.id;
    }
    // A failed download records nothing.
    d->_queue_track(track(904));
    q->on_start_queue();
    engine.set(904, std::string("FFmpeg error (1)"));
    q->_refresh_download_status_table();
    EXPECT_EQ(history_entries(904), 0);
}

TEST_F(Queue, CompletionRecordedThroughTheWindowsPool) {
    // History goes through the window's worker pool here rather than inline.
    open(json::object(), /*inline_history=*/false);
    // The session check may ask for refreshes of its own at any time: count only the
    // refresh that comes with the record already on disk.
    bool announced_after_write = false;
    // Keeps the original hook and forwards to it, so the window's own refresh still runs after the
    // flag is checked.
    const auto forward = q->request_history_refresh;
    q->request_history_refresh = [&, forward] {
        if (history_entries(911) == 1) announced_after_write = true;
        forward();
    };
    const std::string path = folder.filePath(QStringLiteral("911.flac")).toStdString();
    std::ofstream(path) << "audio";
    q->_record_completed_download_payload(track(911), path);
    // Ticks the window until the refresh arrives after the write, for at most 10 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window->_tick();
            return announced_after_write;
        },
        10000));
    EXPECT_EQ(history_entries(911), 1);
    const auto rows = window->history_db->list_rows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.value("track_id", 0LL) == 911; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ((*row)["title"], "Song 911 (Extended Mix)");
    EXPECT_EQ((*row)["artist"], "Artist");
    // Five bytes, the length of the "audio" written above.
    EXPECT_EQ((*row)["file_size_bytes"], 5);
    // Exactly one item_done toast goes with the recorded download.
    EXPECT_EQ(count_kind(QStringLiteral("item_done")), 1);
}

TEST_F(Queue, ADownloadFinishedJustBeforeCloseIsRecordedThoughThePoolIsBusy) {
    open(json::object(), /*inline_history=*/false);
    // Art and waveform jobs fill every pool thread and more wait behind them.
    // Shared: the jobs may still be looking at it after the test's body has returned.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Four jobs more than the pool has threads, all looping until release is set, so every thread
    // is busy and more jobs wait behind them.
    for (int i = 0; i < veltrano::BackgroundWork::POOL_THREAD_COUNT + 4; ++i) {
        window->_submit(window.get(), [release]() -> std::any {
            while (!*release) QThread::msleep(5);
            return {};
        });
    }
    const std::string path = folder.filePath(QStringLiteral("912.flac")).toStdString();
    std::ofstream(path) << "audio";
    d->_queue_track(track(912));
    q->on_start_queue();
    // Its completion is not handled yet when the user closes the window.
    engine.finish(912, path);
    window->close();
    *release = true;
    EXPECT_EQ(history_entries(912), 1);
}

TEST(QueueProgressRing, PopsInOnceWhenItFirstRisesAndClampsItsValue) {
    QWidget parent;
    veltrano::CircularQueueProgress ring(&parent);
    parent.show();
    // The ring starts hidden, and a value of nullopt keeps it hidden, with a tooltip that reads
    // 0%.
    ring.hide();
    ring.set_value(std::nullopt);
    EXPECT_TRUE(ring.isHidden());
    EXPECT_EQ(ring.toolTip(), QStringLiteral("Queue progress: 0%"));
    // 150 is clamped to 100; the first value shows the ring and starts its pop-in animation.
    ring.set_value(150);
    EXPECT_EQ(ring.value(), 100);
    EXPECT_FALSE(ring.isHidden());
    EXPECT_TRUE(ring.popping_in());
    EXPECT_EQ(ring.toolTip(), QStringLiteral("Queue progress: 100%"));
    // Waits up to 5 s for the pop-in to end, then checks that the ring is back at its fixed 26 ×
    // 26 size, with minimum and maximum equal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ring.popping_in(); }, 5000));
    EXPECT_EQ(ring.size(), QSize(26, 26));
    EXPECT_EQ(ring.minimumSize(), ring.maximumSize());
}
