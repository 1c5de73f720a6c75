// Status line, sidebar notice timing and the toast queue.
#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"

using veltrano::StatusReporter;

namespace {

struct Reporter : ::testing::Test {
    veltrano::ConfigManager config{gui_test::fresh_config_path().toStdString()};
    veltrano::BackgroundWork work;
    QMainWindow window;
    StatusReporter* reporter = nullptr;
    qint64 now = 1'000'000;

    void SetUp() override {
        window.resize(1200, 800);
        reporter = new StatusReporter(&window, config, work);
        reporter->clock = [this] { return now; };
        reporter->build_hidden_labels();
    }
    QString active_title() const {
        return reporter->active_toast() ? reporter->active_toast()->title_text() : QString();
    }
    QString active_body() const {
        return reporter->active_toast() ? reporter->active_toast()->body_text() : QString();
    }
};

TEST_F(Reporter, ToastDedupeWithinTheWindowAndFifoOrder) {
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 3}});
    now += 500;
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 3}});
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

    reporter->_on_toast_closed();
    EXPECT_EQ(active_body(), QStringLiteral("1 item ready"));
    reporter->_on_toast_closed();
    EXPECT_EQ(active_body(), QStringLiteral("Started 3, waiting 2"));
}

TEST_F(Reporter, QueueCompleteReplacesPendingAndActiveToasts) {
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    reporter->_toast_queue_event(QStringLiteral("queue_resume"));
    reporter->_toast_queue_event(QStringLiteral("item_error"), {{QStringLiteral("track_name"), QStringLiteral(" ")}});
    veltrano::QueueToast* first = reporter->active_toast();
    reporter->_toast_queue_event(QStringLiteral("queue_complete"), {{QStringLiteral("total"), 1}});
    EXPECT_NE(reporter->active_toast(), first);
    EXPECT_EQ(active_title(), QStringLiteral("Queue Complete"));
    EXPECT_EQ(active_body(), QStringLiteral("1 item finished"));
    EXPECT_EQ(reporter->pending_toast_count(), 0u);
}

TEST_F(Reporter, EventTableEdges) {
    reporter->_toast_queue_event(QStringLiteral("queue_added"), {{QStringLiteral("count"), 0}});
    reporter->_toast_queue_event(QStringLiteral("no_such_kind"));
    EXPECT_EQ(reporter->active_toast(), nullptr);

    reporter->_toast_queue_event(QStringLiteral(" Item_Error "), {});
    EXPECT_EQ(active_title(), QStringLiteral("Download Failed"));
    EXPECT_EQ(active_body(), QStringLiteral("Track - Download failed"));
    EXPECT_EQ(reporter->active_toast()->level(), QStringLiteral("error"));

    config.set("show_queue_toasts", false);
    reporter->_clear_toasts();
    reporter->_toast_queue_event(QStringLiteral("queue_start"), {{QStringLiteral("count"), 2}});
    EXPECT_EQ(reporter->active_toast(), nullptr);
    // Milestone notices still pop their "Queue Update" toast.
    reporter->_set_status(QStringLiteral("Started queue: 2 track(s)."));
    EXPECT_EQ(active_title(), QStringLiteral("Queue Update"));
}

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
    EXPECT_EQ(reporter->sidebar_notice_text(), QStringLiteral("Queue paused"));

    now += 5000;
    reporter->_set_status(QStringLiteral("Cleared completed rows: 4"));  // no milestone
    reporter->_set_status(QStringLiteral("Added to queue: 3"));
    EXPECT_EQ(active_body(), QStringLiteral("Added to queue: 3"));
    EXPECT_EQ(reporter->status_label()->text(), QStringLiteral("Added to queue: 3"));
}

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

TEST_F(Reporter, BellBeforeAnyMilestoneAndClickReplacesPending) {
    reporter->_toast_queue_event(QStringLiteral("queue_pause"));
    reporter->_toast_queue_event(QStringLiteral("queue_resume"));
    emit reporter->active_toast()->clicked();
    EXPECT_EQ(active_title(), QStringLiteral("Queue Update"));
    EXPECT_EQ(active_body(), QStringLiteral("Ready"));
    EXPECT_EQ(reporter->pending_toast_count(), 0u);
}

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


TEST_F(Reporter, CompletionNoticeLeavesTheQueueCompleteToast) {
    reporter->_notify_downloads_complete(2);
    EXPECT_EQ(reporter->status_label()->text(), QStringLiteral("All downloads completed"));
    EXPECT_EQ(reporter->download_notice_label()->text(), QStringLiteral("All downloads completed"));
    EXPECT_EQ(active_title(), QStringLiteral("Queue Complete"));
    EXPECT_EQ(active_body(), QStringLiteral("2 items finished"));
}

TEST_F(Reporter, ACompletionWithFailuresSaysSo) {
    reporter->_notify_downloads_complete(4, 144);
    const QString text = QStringLiteral("Queue finished: 4 downloaded, 144 failed");
    EXPECT_EQ(reporter->status_label()->text(), text);
    EXPECT_EQ(reporter->download_notice_label()->text(), text);
    EXPECT_EQ(active_title(), QStringLiteral("Queue Complete"));
    EXPECT_EQ(active_body(), QStringLiteral("4 finished, 144 failed"));
}

TEST_F(Reporter, OpeningAMissingDownloadFolderReportsIt) {
    config.set("download_folder", "/nonexistent/veltrano-test-folder");
    reporter->_open_download_folder(QString());
    EXPECT_EQ(reporter->status_label()->text(), QStringLiteral("Download folder not found on disk"));
}

}  // namespace
