// Status line, sidebar notice timing, the toast queue and the bell's list.
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/services/notice_list_popup.h"
#include "gui/services/notice_log.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"

using veltrano::StatusReporter;

namespace {

// Fixture for the reporter tests. It builds a StatusReporter on a real main window with a fresh
// config. The reporter reads time through its clock hook, which returns `now`. Tests therefore
// move time forward by adding to `now` instead of sleeping, so every timing rule below is exact
// and repeatable.
struct Reporter : ::testing::Test {
    veltrano::ConfigManager config{gui_test::fresh_config_path().toStdString()};
    veltrano::BackgroundWork work;
    QMainWindow window;
    StatusReporter* reporter = nullptr;
    // The starting clock value in milliseconds. WhatTheListKeeps expects its first notice to carry
    // exactly this value in at_ms, because that notice is recorded before the clock is advanced.
    qint64 now = 1'000'000;

    void SetUp() override {
        window.resize(1200, 800);
        reporter = new StatusReporter(&window, config, work);
        // Installed right after construction, before any event is sent, so every time the reporter
        // records in a test comes from `now`.
        reporter->clock = [this] { return now; };
        // Fixtures derived from this one only call this, not the sidebar footer that BellList
        // adds. Tests that read status_label() or download_notice_label() rely on this call alone.
        reporter->build_hidden_labels();
    }
    // Gives an empty string when no toast is showing. A check against the expected title then
    // fails as a plain mismatch instead of dereferencing a null toast.
    QString active_title() const {
        return reporter->active_toast() ? reporter->active_toast()->title_text() : QString();
    }
    QString active_body() const {
        return reporter->active_toast() ? reporter->active_toast()->body_text() : QString();
    }
};

// Trace of this test. The first queue_added (count 3) becomes the active toast, leaving 0 pending.
// The same event 500 ms later is dropped. The count 1 event and the dispatch event wait behind the
// active toast, so 2 are pending. At 1800 ms after the first event the same key is accepted again,
// so 3 are pending. Closing toasts then shows the waiting ones oldest first. The counts also show
// singular and plural: 3 gives "items", 1 gives "item".
TEST_F(Reporter, ToastDedupeWithinTheWindowAndFifoOrder) {
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 3}});
    now += 500;
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 3}});
    // The first event went straight to the active toast rather than the queue. A pending count of
    // 0 here therefore shows the repeat added nothing.
    EXPECT_EQ(reporter->pending_toast_count(), 0u);  // duplicate dropped
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 1}});
    reporter->_toast_queue_event(QStringLiteral("dispatch"),
                                 {{QStringLiteral("started"), 3}, {QStringLiteral("waiting"), 2}});
    EXPECT_EQ(active_title(), QStringLiteral("Added to Queue"));
    EXPECT_EQ(active_body(), QStringLiteral("3 items ready"));
    EXPECT_EQ(reporter->pending_toast_count(), 2u);

    now += 1300;  // past the dedupe window: the same key is accepted again
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 3}});
    EXPECT_EQ(reporter->pending_toast_count(), 3u);

    // Closing the active toast makes the oldest pending one active.
    reporter->_on_toast_closed();
    EXPECT_EQ(active_body(), QStringLiteral("1 item ready"));
    reporter->_on_toast_closed();
    EXPECT_EQ(active_body(), QStringLiteral("Started 3, waiting 2"));
}

// A progress notice still waiting behind another is out of date once a newer one comes.
TEST_F(Reporter, ANewerProgressNoticeTakesTheWaitingOnesPlace) {
    // queue_pause takes the active slot, so both progress events have to wait. The second progress
    // event replaces the first, leaving one pending. Its body joins percent, active and failed
    // counts in that order.
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    reporter->_toast_queue_event(QStringLiteral("progress"),
                                 {{QStringLiteral("percent"), 10}, {QStringLiteral("active"), 8}});
    reporter->_toast_queue_event(QStringLiteral("progress"), {{QStringLiteral("percent"), 36},
                                                              {QStringLiteral("active"), 0},
                                                              {QStringLiteral("failed"), 2}});
    EXPECT_EQ(reporter->pending_toast_count(), 1u);
    reporter->_on_toast_closed();
    EXPECT_EQ(active_body(), QStringLiteral("36% complete - 0 active, 2 failed"));
}

// queue_pause is active and two events are pending. queue_complete both replaces the active toast
// and empties the pending queue.
TEST_F(Reporter, QueueCompleteReplacesPendingAndActiveToasts) {
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    reporter->_toast_queue_event(QStringLiteral("queue_resume"));
    reporter->_toast_queue_event(QStringLiteral("item_error"), {{QStringLiteral("track_name"), QStringLiteral(" ")}});
    veltrano::QueueToast* first = reporter->active_toast();
    reporter->_toast_queue_event(QStringLiteral("queue_complete"), {{QStringLiteral("total"), 1}});
    // The active pointer changes, so the earlier toast is not retitled in place.
    EXPECT_NE(reporter->active_toast(), first);
    EXPECT_EQ(active_title(), QStringLiteral("Queue Complete"));
    EXPECT_EQ(active_body(), QStringLiteral("1 item finished"));
    EXPECT_EQ(reporter->pending_toast_count(), 0u);
}

// A queue_added count of 0 and an unknown kind both produce nothing. The kind " Item_Error " still
// matches item_error, so kinds are matched without regard to surrounding spaces or case. With no
// fields at all, the body falls back to "Track" for the name.
TEST_F(Reporter, EventTableEdges) {
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 0}});
    reporter->_toast_queue_event(QStringLiteral("no_such_kind"));
    EXPECT_EQ(reporter->active_toast(), nullptr);

    reporter->_toast_queue_event(QStringLiteral(" Item_Error "), {});
    EXPECT_EQ(active_title(), QStringLiteral("Download Failed"));
    EXPECT_EQ(active_body(), QStringLiteral("Track - Download failed"));
    EXPECT_EQ(reporter->active_toast()->level(), QStringLiteral("error"));

    // The earlier error toast is cleared first, so that a toast seen after this point can only
    // come from the calls below.
    config.set("show_queue_toasts", false);
    reporter->_clear_toasts();
    reporter->_toast_queue_event(QStringLiteral("queue_start"), {{QStringLiteral("count"), 2}});
    EXPECT_EQ(reporter->active_toast(), nullptr);
    // Milestone notices still pop their "Queue Update" toast.
    reporter->_set_status(QStringLiteral("Started queue: 2 track(s)."));
    EXPECT_EQ(active_title(), QStringLiteral("Queue Update"));
}

// Two timing rules are traced here. A popup is dropped within 450 ms of the last shown popup. The
// same text is also dropped within 1.8 s. At +460 the text repeats, so it is dropped. At +560 a
// new text passes, and the gap counts from the last popup actually shown, not from the dropped
// attempt. At +760, only 200 ms after that popup, it is dropped. Five seconds later, a
// non-milestone text pops nothing, and a milestone pops again.
TEST_F(Reporter, SidebarNoticeTimingRules) {
    reporter->_set_status(QStringLiteral("Added to queue: 3"));
    EXPECT_EQ(active_body(), QStringLiteral("Added to queue: 3"));
    reporter->_clear_toasts();

    now += 460;  // past the popup gap but the same text within 1.8 s
    reporter->_set_status(QStringLiteral("Added to queue: 3"));
    EXPECT_EQ(reporter->active_toast(), nullptr);

    now += 100;  // a different milestone 560 ms after the last popup
    reporter->_set_status(QStringLiteral("Queue paused"));
    EXPECT_EQ(active_body(), QStringLiteral("Queue paused"));
    reporter->_clear_toasts();

    now += 200;  // within 450 ms of the last popup: dropped
    reporter->_set_status(QStringLiteral("Queue resumed"));
    EXPECT_EQ(reporter->active_toast(), nullptr);
    // A dropped milestone leaves the sidebar notice on the last text that did pop.
    EXPECT_EQ(reporter->sidebar_notice_text(), QStringLiteral("Queue paused"));

    now += 5000;
    reporter->_set_status(QStringLiteral("Cleared completed rows: 4"));  // no milestone
    reporter->_set_status(QStringLiteral("Added to queue: 3"));
    EXPECT_EQ(active_body(), QStringLiteral("Added to queue: 3"));
    // The status label shows the latest text whether or not a toast popped.
    EXPECT_EQ(reporter->status_label()->text(), QStringLiteral("Added to queue: 3"));
}

// Checks the static token test on its own. The caller lowercases the text first, and so does this
// loop. Queue lifecycle texts count as milestones; clearing rows and search progress do not.
TEST(StatusReporterRules, QueueStatusTextsThatAreMilestones) {
    const std::pair<const char*, bool> cases[] = {
        {"Added to queue: 3", true},
        {"Started queue: 2 track(s). Remaining items will start as slots open.", true},
        {"Queue paused. Active downloads will finish; waiting items will not start.", true},
        {"Queue resumed: 2 track(s) started", true},
        {"Stopped queue: cleared 5 waiting track(s). Active downloads continue.", true},
        {"Cleared completed rows: 4", false},
        {"Searching: loading first page...", false},
    };
    for (const auto& [text, milestone] : cases)
        EXPECT_EQ(StatusReporter::_is_sidebar_queue_milestone(QString::fromLatin1(text).toLower()), milestone)
            << text;
}

// The queue's own texts are not read for tokens: it says which are milestones.
TEST_F(Reporter, TheQueuesDeclaredMilestonesPopWhateverTheirWords) {
    const QString plain = QStringLiteral("Eight tracks on their way");
    ASSERT_FALSE(StatusReporter::_is_sidebar_queue_milestone(plain.toLower()));
    reporter->_set_status(plain);
    EXPECT_EQ(reporter->active_toast(), nullptr);
    reporter->set_status(plain, veltrano::StatusKind::queue_milestone);
    EXPECT_EQ(active_title(), QStringLiteral("Queue Update"));
    EXPECT_EQ(active_body(), plain);
    EXPECT_EQ(reporter->status_label()->text(), plain);
    reporter->_clear_toasts();

    // The timing rules hold on this path too.
    now += 200;
    reporter->show_queue_milestone(QStringLiteral("Within the gap"));
    EXPECT_EQ(reporter->active_toast(), nullptr);
    now += 500;
    // 700 ms after the first popup of this text, so it is past the 450 ms gap. It is dropped only
    // by the same-text rule.
    reporter->show_queue_milestone(plain);
    EXPECT_EQ(reporter->active_toast(), nullptr) << "the same text within 1.8 s";

    // A queue text declared no milestone pops nothing, tokens or not.
    now += 5000;
    // Declared a plain queue status, this text neither pops a toast nor replaces the sidebar
    // notice.
    reporter->set_status(QStringLiteral("Queue could not be saved: /music/queue all/queue.json"),
                         veltrano::StatusKind::queue);
    EXPECT_EQ(reporter->active_toast(), nullptr);
    EXPECT_EQ(reporter->sidebar_notice_text(), plain);
}

// queue_pause is active and queue_resume is pending. Clicking the active toast replaces it with a
// Queue Update and discards the pending one. No milestone status has been set yet, so the body is
// "Ready".
TEST_F(Reporter, BellBeforeAnyMilestoneAndClickReplacesPending) {
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    reporter->_toast_queue_event(QStringLiteral("queue_resume"));
    emit reporter->active_toast()->clicked();
    EXPECT_EQ(active_title(), QStringLiteral("Queue Update"));
    EXPECT_EQ(active_body(), QStringLiteral("Ready"));
    EXPECT_EQ(reporter->pending_toast_count(), 0u);
}

// With queue toasts off, both the queue event and the queue-category notice are suppressed.
// History and layout notices still show. The history body is trimmed of its surrounding spaces.
// The layout notice waits behind it, so 1 is pending.
TEST_F(Reporter, QueueNotificationsOffHidesOnlyTheQueuesNotices) {
    config.set("show_queue_toasts", false);
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 3}});
    reporter->notice(veltrano::NoticeCategory::queue, QStringLiteral("info"), QStringLiteral("Queue"), QStringLiteral("x"));
    EXPECT_EQ(reporter->active_toast(), nullptr);
    reporter->notice(veltrano::NoticeCategory::history, QStringLiteral("done"), QStringLiteral("History updated"),
                     QStringLiteral(" Removed 1 record "));
    reporter->notice(veltrano::NoticeCategory::layout, QStringLiteral("info"), QStringLiteral("Table Layout"),
                     QStringLiteral("Saved"));
    EXPECT_EQ(active_title(), QStringLiteral("History updated"));
    EXPECT_EQ(active_body(), QStringLiteral("Removed 1 record"));
    EXPECT_EQ(reporter->pending_toast_count(), 1u);
}


// One call sets the status label and the download notice label and pops the Queue Complete toast.
// The count of 2 appears as "2 items finished".
TEST_F(Reporter, CompletionNoticeLeavesTheQueueCompleteToast) {
    reporter->_notify_downloads_complete(2);
    EXPECT_EQ(reporter->status_label()->text(), QStringLiteral("All downloads completed"));
    EXPECT_EQ(reporter->download_notice_label()->text(), QStringLiteral("All downloads completed"));
    EXPECT_EQ(active_title(), QStringLiteral("Queue Complete"));
    EXPECT_EQ(active_body(), QStringLiteral("2 items finished"));
}

TEST_F(Reporter, ACompletionWithFailuresSaysSo) {
    // With a failure count, both labels and the toast body name the downloaded and failed totals
    // instead of "All downloads completed".
    reporter->_notify_downloads_complete(4, 144);
    const QString text = QStringLiteral("Queue finished: 4 downloaded, 144 failed");
    EXPECT_EQ(reporter->status_label()->text(), text);
    EXPECT_EQ(reporter->download_notice_label()->text(), text);
    EXPECT_EQ(active_title(), QStringLiteral("Queue Complete"));
    EXPECT_EQ(active_body(), QStringLiteral("4 finished, 144 failed"));
}

TEST_F(Reporter, OpeningAMissingDownloadFolderReportsIt) {
    // The configured folder points at a path that does not exist, and the call passes an empty
    // path. The status line must then report the folder missing.
    config.set("download_folder", "/nonexistent/veltrano-test-folder");
    reporter->_open_download_folder(QString());
    EXPECT_EQ(reporter->status_label()->text(), QStringLiteral("Download folder not found on disk"));
}

}  // namespace

// --- the bell's list -------------------------------------------------------------

TEST(NoticeLogRules, KeepsTheNewestFiftyNewestFirstAndCountsOnlyUnreadFailuresKept) {
    // Entries are added with i from 0 to 59, and newest comes first, so entry i sits at index 59 -
    // i. The failure at i = 55 is at index 4, and the info entry at i = 56 is at index 3. Info
    // entries are never unread. An unread count of 1 shows the dropped failure at i = 0 is not
    // counted.
    veltrano::NoticeLog log;
    // Failures at 0 and 55: the first falls off the end, the second stays.
    for (int i = 0; i < 60; ++i)
        log.add(i, i == 0 || i == 55 ? QStringLiteral("error") : QStringLiteral("info"), QStringLiteral("Title"),
                QString::number(i));
    ASSERT_EQ(log.entries().size(), veltrano::NoticeLog::LIMIT);
    for (std::size_t k = 0; k < log.entries().size(); ++k)
        EXPECT_EQ(log.entries()[k].text, QString::number(59 - static_cast<int>(k))) << k;
    EXPECT_EQ(log.unread_count(), 1);
    EXPECT_TRUE(log.entries()[4].unread);
    EXPECT_FALSE(log.entries()[3].unread);
    log.mark_all_read();
    EXPECT_EQ(log.unread_count(), 0);
    EXPECT_FALSE(log.entries()[4].unread);
}

// Adds the sidebar footer so that the bell button exists. Clicking the bell builds the notice list
// popup.
struct BellList : Reporter {
    void SetUp() override {
        Reporter::SetUp();
        reporter->build_sidebar_footer(&window, 32);
    }
    QToolButton* bell() const { return reporter->sidebar_notify_button(); }
    // Each shown row's title and text, top to bottom, and whether it says "New".
    std::vector<std::tuple<QString, QString, bool>> shown_rows() const {
        std::vector<std::tuple<QString, QString, bool>> rows;
        veltrano::NoticeListPopup* popup = reporter->notice_list_popup();
        if (!popup) return rows;
        for (QFrame* row : popup->findChildren<QFrame*>(QStringLiteral("noticeRow"))) {
            const auto* text = row->findChild<QLabel*>(QStringLiteral("noticeRowText"));
            rows.emplace_back(row->findChild<QLabel*>(QStringLiteral("noticeRowTitle"))->text(),
                              text ? text->text() : QString(),
                              row->findChild<QLabel*>(QStringLiteral("noticeRowUnread")) != nullptr);
        }
        std::sort(rows.begin(), rows.end());  // findChildren has no order; compared as sets below
        return rows;
    }
};

TEST_F(BellList, AFailureStaysUnreadUntilTheListIsOpened) {
    // The two events are recorded newest first, so index 0 is the failure. Only the failure counts
    // as unread. The bell reflects that count through its "unread" property and its tooltip.
    reporter->_toast_queue_event(QStringLiteral("item_done"), {{QStringLiteral("track_name"), QStringLiteral("One")}});
    reporter->_toast_queue_event(QStringLiteral("item_error"), {{QStringLiteral("track_name"), QStringLiteral("Two")},
                                                                {QStringLiteral("error"), QStringLiteral("API napaka 404")}});
    ASSERT_EQ(reporter->notices().entries().size(), 2u);
    EXPECT_EQ(reporter->notices().entries()[0].title, QStringLiteral("Download Failed"));
    EXPECT_EQ(reporter->notices().unread_count(), 1);
    EXPECT_TRUE(bell()->property("unread").toBool());
    EXPECT_EQ(bell()->toolTip(), QStringLiteral("Queue notifications (1 unread failure)"));

    // Toasts go on fading one after another; the list does not wait for them.
    reporter->_on_toast_closed();
    reporter->_on_toast_closed();
    EXPECT_EQ(reporter->notices().unread_count(), 1);

    // Opening the list marks everything read, and clears both the property and the tooltip count.
    // The failure row still shows "New", because it was unread when the list opened.
    bell()->click();
    ASSERT_NE(reporter->notice_list_popup(), nullptr);
    EXPECT_TRUE(reporter->notice_list_popup()->isVisible());
    EXPECT_EQ(reporter->notice_list_popup()->row_count(), 2);
    const std::vector<std::tuple<QString, QString, bool>> expected{
        {QStringLiteral("Download Failed"), QStringLiteral("Two - API napaka 404"), true},
        {QStringLiteral("Download Finished"), QStringLiteral("One"), false}};
    EXPECT_EQ(shown_rows(), expected);
    EXPECT_EQ(reporter->notices().unread_count(), 0);
    EXPECT_FALSE(bell()->property("unread").toBool());
    EXPECT_EQ(bell()->toolTip(), QStringLiteral("Queue notifications"));

    // Opened again: the same rows, none new.
    reporter->notice_list_popup()->hide();
    // After sorting, index 0 is the "Download Failed" row, because "Failed" sorts before
    // "Finished". Its New marker is gone on the second opening.
    bell()->click();
    EXPECT_EQ(std::get<2>(shown_rows()[0]), false);
}

// What the list keeps is shown by the expected titles. The milestone status is kept as Queue
// Update. The progress step is not kept, and the repeated queue_pause is kept once. The click that
// shows Queue Update again 2000 ms later adds no second entry. The failure is kept even with queue
// toasts off.
TEST_F(BellList, WhatTheListKeeps) {
    // A milestone status, a progress step, a duplicate within the dedupe time
    // and a toast click showing the current notice again.
    reporter->_set_status(QStringLiteral("Added to queue: 3"));
    reporter->_toast_queue_event(QStringLiteral("progress"), {{QStringLiteral("percent"), 40}});
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    now += 2000;
    emit reporter->active_toast()->clicked();
    EXPECT_EQ(active_title(), QStringLiteral("Queue Update"));
    // With queue toasts switched off the notice is still kept.
    config.set("show_queue_toasts", false);
    reporter->_toast_queue_event(QStringLiteral("item_error"), {{QStringLiteral("track_name"), QStringLiteral("Three")}});

    std::vector<QString> titles;
    for (const veltrano::Notice& notice : reporter->notices().entries()) titles.push_back(notice.title);
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Download Failed"), QStringLiteral("Queue Paused"),
                                            QStringLiteral("Queue Update")}));
    // Newest first puts the first notice last. It kept its text and the starting clock value.
    EXPECT_EQ(reporter->notices().entries()[2].text, QStringLiteral("Added to queue: 3"));
    EXPECT_EQ(reporter->notices().entries()[2].at_ms, 1'000'000);
    EXPECT_EQ(reporter->notices().unread_count(), 1);
}

// The popup exists even with no notices, shows zero rows and shows its empty label.
TEST_F(BellList, EmptyListSaysSoAndTimesReadAsClockTimeToday) {
    bell()->click();
    ASSERT_NE(reporter->notice_list_popup(), nullptr);
    EXPECT_EQ(reporter->notice_list_popup()->row_count(), 0);
    const auto* empty = reporter->notice_list_popup()->findChild<QLabel*>(QStringLiteral("noticeListEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isHidden());

    const QDateTime noon(QDate(2026, 12, 17), QTime(12, 5, 9));
    const qint64 at = noon.toMSecsSinceEpoch();
    // One hour later the time is shown as hours, minutes and seconds. A full day later it is shown
    // with the date and only hours and minutes.
    EXPECT_EQ(veltrano::NoticeListPopup::time_text(at, at + 3'600'000), QStringLiteral("12:05:09"));
    EXPECT_EQ(veltrano::NoticeListPopup::time_text(at, at + 86'400'000), QStringLiteral("2026-12-17 12:05"));
}
