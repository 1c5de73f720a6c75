// The UI event queue: order, error paths, and nothing after closing begins.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "gui/foundation/background_work.h"

using veltrano::BackgroundWork;
using veltrano::UiEvent;

namespace {

struct Fixture : ::testing::Test {
    BackgroundWork work;
    QStringList statuses;
    void SetUp() override {
        work.on_error_status = [this](const QString& text) { statuses << text; };
    }
    // Waits (generously) until the pool has posted `n` events.
    bool wait_for_events(std::size_t n) {
        return QTest::qWaitFor([&] { return work.pending_ui_events() >= n; }, 5000);
    }
};

TEST_F(Fixture, TenEventsAreHandledInPostingOrderAndAFailingCallbackDoesNotStopTheRest) {
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) {
        work.post(UiEvent{QStringLiteral("done"),
                          [&order, i](const std::any& value) {
                              order.push_back(std::any_cast<int>(value));
                              if (i == 3) throw std::runtime_error("boom");
                          },
                          {},
                          i});
    }
    work.drain_ui_events();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(statuses, QStringList{QStringLiteral("UI callback failed: boom")});
    EXPECT_EQ(work.pending_ui_events(), 0u);
}

TEST_F(Fixture, EventsPostedWhileDrainingRunInTheSameDrain) {
    QStringList seen;
    work.on_status_text = [&seen](const QString& text) { seen << text; };
    work.post(UiEvent{QStringLiteral("done"), [&](const std::any&) { work.post_status(QStringLiteral("late")); }, {}, {}});
    work.post_status(QStringLiteral("first"));
    work.post(UiEvent{QStringLiteral("unknown"), {}, QStringLiteral("dropped"), {}});
    work.drain_ui_events();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first"), QStringLiteral("late")}));
    EXPECT_TRUE(statuses.isEmpty());  // status events never take the full status path
}

TEST_F(Fixture, JobOutcomesReachTheWindowThread) {
    Qt::HANDLE done_thread = nullptr;
    int result = 0;
    QString bare_error;
    work.submit([]() -> std::any { return 42; },
                [&](const std::any& value) {
                    done_thread = QThread::currentThreadId();
                    result = std::any_cast<int>(value);
                });
    work.submit([]() -> std::any { throw std::runtime_error("no route"); });
    work.submit([]() -> std::any { throw std::runtime_error("offline"); }, {}, QStringLiteral("Auth failed"));
    work.submit([]() -> std::any { throw std::runtime_error("bare"); }, {}, QStringLiteral("Ignored"),
                [&](const QString& message) { bare_error = message; });
    ASSERT_TRUE(wait_for_events(4));
    work.drain_ui_events();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(done_thread, QThread::currentThreadId());
    statuses.sort();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Auth failed: offline"), QStringLiteral("Error: no route")}));
    EXPECT_EQ(bare_error, QStringLiteral("bare"));
}

TEST_F(Fixture, TypedJobsOnBothLanesHandTheirValueToTheWindowThread) {
    QString text;
    bool void_done = false;
    int ticks = 0;
    QObject::connect(&work, &BackgroundWork::ticked, [&] { ++ticks; });
    work.submit_typed([] { return QStringLiteral("typed"); }, [&](const QString& value) { text = value; });
    work.submit_typed([] {}, [&] { void_done = true; });
    std::vector<int> art;
    for (int i = 0; i < 6; ++i) work.submit_bulk([i] { return i; }, [&](int value) { art.push_back(value); });
    ASSERT_TRUE(wait_for_events(8));
    work.tick();
    EXPECT_EQ(text, QStringLiteral("typed"));
    EXPECT_TRUE(void_done);
    std::sort(art.begin(), art.end());
    EXPECT_EQ(art, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ticks, 1);

    // Closing refuses bulk jobs like the others, and the beat stops.
    work.shutdown();
    bool late = false;
    work.submit_bulk([] { return 1; }, [&](int) { late = true; });
    EXPECT_TRUE(work.wait_for_pool(2000));
    work.tick();
    EXPECT_FALSE(late);
    EXPECT_EQ(ticks, 1);
}

TEST(LatestOnly, OnlyTheNewestTicketStaysCurrentOnAnyThread) {
    veltrano::LatestOnly latest;
    const auto first = latest.next();
    const auto same_generation = latest.current();
    EXPECT_TRUE(first.current());
    EXPECT_TRUE(same_generation.current());
    const auto second = latest.next();
    EXPECT_FALSE(first.current());
    EXPECT_FALSE(same_generation.current());
    EXPECT_TRUE(second.current());
    std::atomic<bool> seen_current{true};
    std::thread checker([&] { seen_current = second.current(); });
    checker.join();
    EXPECT_TRUE(seen_current);
    latest.drop_all();
    EXPECT_FALSE(second.current());
}

TEST_F(Fixture, NothingRunsAfterClosingBegins) {
    std::atomic<bool> release{false};
    std::atomic<bool> late_job_ran{false};
    bool result_applied = false;
    work.submit(
        [&]() -> std::any {
            while (!release) QThread::msleep(5);
            return 1;
        },
        [&](const std::any&) { result_applied = true; });
    work.post_status(QStringLiteral("queued before close"));
    int drains = 0;
    work.on_drain_requested = [&] { ++drains; };
    work.request_drain_now();

    work.shutdown();
    work.submit([&]() -> std::any {
        late_job_ran = true;
        return {};
    });
    work.request_drain_now();
    release = true;
    ASSERT_TRUE(work.wait_for_pool(5000));
    QCoreApplication::processEvents();
    work.drain_ui_events();

    EXPECT_FALSE(late_job_ran);
    EXPECT_FALSE(result_applied);  // the running job's result is dropped
    EXPECT_EQ(drains, 0);          // queued drain requests do nothing once closing
}

TEST_F(Fixture, DedicatedThreadJobReportsResultOrErrorOnTheWindowThread) {
    QString error;
    QString success_error = QStringLiteral("unset");
    int value = 0;
    Qt::HANDLE job_thread = nullptr;
    work.run_in_background(
        [&]() -> std::any {
            job_thread = QThread::currentThreadId();
            return 7;
        },
        [&](const std::any& result, const QString& err) {
            value = std::any_cast<int>(result);
            success_error = err;
        });
    work.run_in_background([]() -> std::any { throw std::runtime_error("disk"); },
                           [&](const std::any& result, const QString& err) {
                               EXPECT_FALSE(result.has_value());
                               error = err;
                           });
    ASSERT_TRUE(QTest::qWaitFor([&] { return work.background_job_count() == 0; }, 5000));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(success_error.isEmpty());
    EXPECT_EQ(error, QStringLiteral("disk"));
    EXPECT_NE(job_thread, QThread::currentThreadId());
}

TEST_F(Fixture, LogIsDeferredCappedAndCarriesTimingLines) {
    QPlainTextEdit log;
    log.hide();
    work.log(QStringLiteral("before attach"));
    QCoreApplication::processEvents();
    work.attach_log(&log);
    work.log(QStringLiteral("deferred"));
    EXPECT_EQ(log.toPlainText(), QStringLiteral("before attach"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.toPlainText().endsWith(QStringLiteral("deferred")));

    work.perf_end(work.perf_start(QStringLiteral("tab_sync->2")));
    const QString last = log.document()->lastBlock().text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[perf \d\d:\d\d:\d\d\] tab_sync->2: \d+ ms$)"))
                    .match(last)
                    .hasMatch())
        << last.toStdString();

    for (int i = 0; i < 800; ++i) work.log(QStringLiteral("line %1").arg(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.document()->blockCount(), BackgroundWork::ACTIVITY_LOG_MAX_LINES);
    EXPECT_EQ(log.document()->lastBlock().text(), QStringLiteral("line 799"));
}

}  // namespace
