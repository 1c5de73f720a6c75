// The shell window: navigation, shortcuts, selection commands and closing.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/history/history_page.h"
#include "gui/settings/settings_page.h"
#include "gui/services/queue_toast.h"
#include "gui/app/shell_navigation.h"
#include "gui/services/shortcuts.h"
#include "gui/services/status_reporter.h"
#include "gui/app/side_bar.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui_test_env.h"

using veltrano::ShellNavigation;
using veltrano::VeltranoReactDesignQtGUI;

namespace {

// Each test opens its own window on a fresh config; open() can write settings into that config
// before the window reads them.
struct ShellWindow : ::testing::Test {
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<VeltranoReactDesignQtGUI> window;

    void open(const std::function<void(veltrano::ConfigManager&)>& prepare = {}) {
        if (prepare) {
            // A temporary manager, destroyed at the end of this block, before the window is made.
            veltrano::ConfigManager config(config_path.toStdString());
            prepare(config);
        }
        window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
        window->centralWidget()->setEnabled(true);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Shortcuts only fire in the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        if (window) window->close();
    }
    void press(const char* sequence) {
        const QKeySequence keys(QString::fromLatin1(sequence));
        QTest::keySequence(window.get(), keys);
    }
    int page() const { return window->content_tabs->currentIndex(); }
    // One flag per navigation button, in button order.
    std::vector<bool> checked() const {
        std::vector<bool> out;
        for (QToolButton* b : window->navigation->nav_buttons()) out.push_back(b->isChecked());
        return out;
    }
    QString status() const { return window->reporter->status_label()->text(); }
};

TEST_F(ShellWindow, DefaultShortcutsNavigateAndKeepTheButtonsInStep) {
    open();
    // The default set registers 16 application shortcuts.
    EXPECT_EQ(window->navigation->app_shortcuts().size(), 16);
    // Four navigation buttons; the first page is checked at start.
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false}));
    press("Ctrl+2");
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, false}));
    // Clicking the button of the page shown keeps it checked.
    window->navigation->nav_buttons()[1]->click();
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, false}));
    press("Ctrl+F");
    EXPECT_EQ(page(), 0);
}

TEST_F(ShellWindow, PageSwitchAsksForTheRightRefreshes) {
    open();
    const int history_before = window->history_page->history_refresh_requests();
    const int stats_before = window->settings_page->stats_refresh_requests();
    // Queue and Search pages ask for no refresh.
    window->_set_nav_index(1);
    window->_set_nav_index(0);
    EXPECT_EQ(window->history_page->history_refresh_requests(), history_before);
    EXPECT_EQ(window->settings_page->stats_refresh_requests(), stats_before);
    // Only page 2 asks for a history refresh, and only once.
    window->_set_nav_index(2);
    EXPECT_EQ(window->history_page->history_refresh_requests(), history_before + 1);
    window->_set_nav_index(3);
    EXPECT_EQ(window->settings_page->stats_refresh_requests(), stats_before + 1);
    // Settings has no table, so selection commands have nothing to act on.
    EXPECT_EQ(window->navigation->_active_table(), nullptr);
}

TEST_F(ShellWindow, EmptiedShortcutIsSavedAndStaysDisabledAfterARestart) {
    open();
    auto editors = window->settings_page->shortcut_editors();
    // An emptied editor is how a shortcut is disabled.
    editors.at(QStringLiteral("shortcut_clear_selection"))->clear();
    window->navigation->_save_shortcut_settings(window->settings_page->shortcut_editors());
    EXPECT_EQ(status(), QStringLiteral("Keyboard shortcuts saved."));
    // Stored as an empty string, not left out: "unset" would show a missing key.
    EXPECT_EQ(window->config->get_string("shortcut_clear_selection", "unset"), "");
    // The disabled shortcut is no longer registered.
    EXPECT_EQ(window->navigation->app_shortcuts().size(), 15);

    window->close();
    window.reset();
    // Reopens on the same config file to check that the empty value is read back.
    open();
    EXPECT_EQ(window->navigation->app_shortcuts().size(), 15);
    EXPECT_TRUE(window->settings_page->shortcut_editors().at(QStringLiteral("shortcut_clear_selection"))
                    ->keySequence()
                    .isEmpty());
}

TEST_F(ShellWindow, ResetWritesAllFifteenDefaults) {
    open([](veltrano::ConfigManager& config) { config.set("shortcut_nav_queue", "Ctrl+9"); });
    // The override is read from config, not from the defaults.
    EXPECT_EQ(window->navigation->_shortcut_text(QStringLiteral("shortcut_nav_queue")), QStringLiteral("Ctrl+9"));
    press("Ctrl+9");
    EXPECT_EQ(page(), 1);
    window->navigation->_reset_shortcut_settings(window->settings_page->shortcut_editors());
    EXPECT_EQ(status(), QStringLiteral("Keyboard shortcuts reset."));
    // Every default is written to config, overwriting Ctrl+9.
    for (const auto& [key, sequence] : veltrano::shortcut_defaults())
        EXPECT_EQ(window->config->get_string(key.toStdString(), "missing"), sequence.toStdString());
    window->_set_nav_index(0);
    press("Ctrl+9");
    // Ctrl+9 no longer navigates, so the page stays at 0.
    EXPECT_EQ(page(), 0);
}

TEST_F(ShellWindow, SelectionCommandsOnTheHistoryTable) {
    open();
    // Four rows and three columns; selectedRows counts 4 when all are selected.
    QStandardItemModel model(4, 3);
    QTableView* table = window->history_page->history_table;
    table->setModel(&model);
    press("Ctrl+3");
    ASSERT_EQ(page(), 2);
    press("Ctrl+A");
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 4);
    EXPECT_EQ(status(), QStringLiteral("Selected all visible rows"));
    // Inverting the full selection leaves none; inverting again selects all four.
    press("Ctrl+I");
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    press("Ctrl+I");
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 4);

    table->selectionModel()->select(model.index(1, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Only row 1 was selected, so the inverse is rows 0, 2 and 3.
    window->navigation->_invert_active_row_selection();
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows << index.row();
    // Sorted because selectedRows gives no fixed order.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{0, 2, 3}));

    // Escape must also reset the hovered row to -1.
    table->setProperty("hoverRow", 2);
    press("Escape");
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(table->property("hoverRow").toInt(), -1);
    EXPECT_EQ(status(), QStringLiteral("Selection cleared"));

    // No table on the Settings page: nothing happens and nothing is said.
    press("Ctrl+4");
    press("Ctrl+A");
    EXPECT_EQ(status(), QStringLiteral("Selection cleared"));
    // Detached before the stack model is destroyed at the end of the test.
    table->setModel(nullptr);
}

TEST_F(ShellWindow, WrappedToastSitsAboveTheSidebarFooter) {
    open();
    const QString detail = QStringLiteral("A long detail line that cannot fit on one line of a toast as narrow "
                                          "as the sidebar, so it wraps over several lines of text");
    window->_toast_queue_event(QStringLiteral("info"),
                               {{QStringLiteral("title"), QStringLiteral("Wrapped")},
                                {QStringLiteral("detail"), detail}});
    veltrano::QueueToast* toast = window->reporter->active_toast();
    ASSERT_NE(toast, nullptr);
    // The footer is the notify button's parent widget.
    QWidget* footer = window->reporter->sidebar_notify_button()->parentWidget();
    // Footer top in window coordinates, to compare with the toast's geometry.
    const int footer_top = footer->mapTo(window.get(), QPoint(0, 0)).y();
    const QRect sidebar(window->side_bar->mapTo(window.get(), QPoint(0, 0)), window->side_bar->size());
    // Tall enough for its text wrapped at the sidebar's width, and above the bell.
    EXPECT_GE(toast->height(), toast->heightForWidth(toast->width()));
    // The toast ends more than 10 px above the footer.
    EXPECT_LT(toast->geometry().bottom(), footer_top - 10);
    EXPECT_GE(toast->x(), sidebar.left());
    EXPECT_LE(toast->geometry().right(), sidebar.right());
}

TEST_F(ShellWindow, FirstShowReturnsToSearchOnlyOnce) {
    open();
    // Page 2 is shown before the window is hidden.
    window->_set_nav_index(2);
    window->hide();
    window->show();
    // Showing again keeps page 2; the return to Search happened at the first show only.
    EXPECT_EQ(page(), 2);
}

TEST_F(ShellWindow, ClosingWithTransfersRunningReturnsWithinAboutASecond) {
    open();
    const int before = gui_test::download_location_requests();
    for (int id : {101, 102, 103}) {
        // Three downloads handed over; each is held once it asks for its location.
        window->_hand_over_download(
            {{"id", id}, {"name", "Held"}, {"mix_name", "Original Mix"}, {"artists", {{{"name", "Tester"}}}}},
            "lossless");
    }
    // Waits until all three are running, so the close meets transfers in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui_test::download_location_requests() >= before + 3; }, 10000));

    QElapsedTimer timer;
    timer.start();
    window->close();
    const qint64 elapsed = timer.elapsed();
    // The bound is 2500 ms, leaving headroom above about a second.
    EXPECT_LT(elapsed, 2500);
    EXPECT_TRUE(window->closing());
    // A job submitted after closing began never runs.
    bool ran = false;
    // Submitted after close() has returned.
    window->_submit(window.get(), [&ran]() -> std::any {
        ran = true;
        return {};
    });
    EXPECT_TRUE(window->background->wait_for_pool(2000));
    EXPECT_FALSE(ran);

    // Releases the held downloads before the window is destroyed.
    gui_test::release_held_downloads();
    window.reset();
}

TEST_F(ShellWindow, AnUnwritableConfigurationDoesNotStopTheClose) {
    open();
    // config.json turns into a folder: no save can replace it now.
    const std::filesystem::path config = config_path.toStdString();
    std::filesystem::remove(config);
    // A folder with a subfolder stands where config.json was, so it is not empty and no save can
    // write or replace it.
    std::filesystem::create_directories(config / "blocked");
    window->close();
    EXPECT_TRUE(window->closing());
    // The steps after the failed save still ran: the pool and the engine ended.
    EXPECT_TRUE(window->background->closing());
    // The pool and the engine ended even though the save failed.
    EXPECT_TRUE(window->_background_settled());
    // Removes the folder so later tests can reuse the path.
    std::filesystem::remove_all(config);
}

TEST_F(ShellWindow, ARunningDedicatedJobKeepsTheBackgroundUnsettled) {
    open();
    std::atomic<bool> release{false};
    bool finished = false;
    // A dedicated job that loops until release is set.
    window->_run_in_background(
        window.get(),
        [&release]() -> std::any {
            while (!release) QThread::msleep(5);
            return {};
        },
        [&finished](const std::any&, const QString&) { finished = true; });
    window->close();
    // Destroying the window now would wait on the job without a bound.
    EXPECT_FALSE(window->_background_settled());
    release = true;
    // Waits until the job has ended and the pool counts no jobs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->background->background_job_count() == 0; }, 5000));
    EXPECT_TRUE(window->_background_settled());
    // The job's result callback never runs for a closing window.
    EXPECT_FALSE(finished);  // a closing window takes no more results
}

// A history write stuck past the close's wait does not hold the close: the
// close ends, and the window says it is not settled, so main() abandons the
// write with the process instead of waiting for it in the destructor.
TEST_F(ShellWindow, CloseWithAStuckDurableWriteEndsWithinItsBound) {
    open();
    // The close waits only 50 ms for history writes.
    window->history_write_close_wait_ms = 50;
    // Shared, so the job's copy keeps the flag alive for as long as the job runs.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A durable job that does not end until released.
    window->background->submit_durable_typed(
        window.get(), [release] { while (!*release) QThread::msleep(2); }, [] {});
    window->close();
    EXPECT_TRUE(window->closing());
    // The close returned, but the write still runs, so the window reports itself unsettled.
    EXPECT_FALSE(window->_background_settled());
    // Released here only so the test's own process can destroy the window.
    *release = true;
    // Waits until the released write has ended before the window is settled.
    ASSERT_TRUE(window->background->wait_for_durable(5000));
    EXPECT_TRUE(window->_background_settled());
}

}  // namespace
