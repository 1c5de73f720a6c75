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

// Each test gets a fresh BackgroundWork, a QObject that stands as the receiver of submitted jobs,
// and a list of every text that reaches the error status path.
struct Fixture : ::testing::Test {
    BackgroundWork work;
    QObject page;  // the receiver of the jobs below
    QStringList statuses;
    void SetUp() override {
        // The hook is set before any job is posted, so every failure from the test's own jobs
        // lands in `statuses`.
        work.on_error_status = [this](const QString& text) { statuses << text; };
    }
    // Waits (generously) until the pool has posted `n` events.
    bool wait_for_events(std::size_t n) {
        // qWaitFor spins the event loop until at least `n` events are queued or 5000 ms pass, and
        // returns false on timeout. It only counts queued events; a drain or tick must still
        // handle them.
        return QTest::qWaitFor([&] { return work.pending_ui_events() >= n; }, 5000);
    }
};

TEST_F(Fixture, TenEventsAreHandledInPostingOrderAndAFailingCallbackDoesNotStopTheRest) {
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) {
        // The fourth field carries `i` as the std::any that the callback receives. The first field
        // names the kind of event.
        work.post(UiEvent{QStringLiteral("done"),
                          [&order, i](const std::any& value) {
                              order.push_back(std::any_cast<int>(value));
                              // The fourth callback throws after it records its value. The order
                              // still runs to 9, so the drain catches the exception, reports it
                              // once as "UI callback failed: boom", and goes on with the rest.
                              if (i == 3) throw std::runtime_error("boom");
                          },
                          {},
                          i});
    }
    // Every event here was posted from the test's own thread, so one synchronous drain handles all
    // ten.
    work.drain_ui_events();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(statuses, QStringList{QStringLiteral("UI callback failed: boom")});
    EXPECT_EQ(work.pending_ui_events(), 0u);
}

// The first callback posts "late" while the drain is running. It arrives after "first", which was
// already queued, and it is handled in the same drain.
TEST_F(Fixture, EventsPostedWhileDrainingRunInTheSameDrain) {
    QStringList seen;
    work.on_status_text = [&seen](const QString& text) { seen << text; };
    work.post(UiEvent{QStringLiteral("done"), [&](const std::any&) { work.post_status(QStringLiteral("late")); }, {}, {}});
    work.post_status(QStringLiteral("first"));
    // An event of the unknown kind, with the text "dropped", reaches neither the status hook nor
    // the error hook.
    work.post(UiEvent{QStringLiteral("unknown"), {}, QStringLiteral("dropped"), {}});
    work.drain_ui_events();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first"), QStringLiteral("late")}));
    EXPECT_TRUE(statuses.isEmpty());  // status events never take the full status path
}

// Four pool jobs post four outcome events. The test waits for all four and then drains them on its
// own thread.
TEST_F(Fixture, JobOutcomesReachTheWindowThread) {
    Qt::HANDLE done_thread = nullptr;
    int result = 0;
    QString bare_error;
    work.submit(&page, []() -> std::any { return 42; },
                [&](const std::any& value) {
                    done_thread = QThread::currentThreadId();
                    result = std::any_cast<int>(value);
                });
    // With no prefix, a failure is reported as "Error: " plus the message. With the prefix "Auth
    // failed" it is reported as "Auth failed: offline".
    work.submit(&page, []() -> std::any { throw std::runtime_error("no route"); });
    work.submit(&page, []() -> std::any { throw std::runtime_error("offline"); }, {}, QStringLiteral("Auth failed"));
    // When an error callback is given, it receives the bare message, and the prefix "Ignored"
    // never reaches `statuses`.
    work.submit(&page, []() -> std::any { throw std::runtime_error("bare"); }, {}, QStringLiteral("Ignored"),
                [&](const QString& message) { bare_error = message; });
    ASSERT_TRUE(wait_for_events(4));
    work.drain_ui_events();
    EXPECT_EQ(result, 42);
    // The done callback ran on the thread that drained the events, not on a pool thread.
    EXPECT_EQ(done_thread, QThread::currentThreadId());
    // The pool finishes its jobs in no fixed order, so the statuses are sorted before they are
    // compared.
    statuses.sort();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Auth failed: offline"), QStringLiteral("Error: no route")}));
    EXPECT_EQ(bare_error, QStringLiteral("bare"));
}

TEST_F(Fixture, TypedJobsOnBothLanesHandTheirValueToTheWindowThread) {
    QString text;
    bool void_done = false;
    int ticks = 0;
    // Counts the ticked signals, so the test can see whether tick still beats after shutdown.
    QObject::connect(&work, &BackgroundWork::ticked, [&] { ++ticks; });
    work.submit_typed(&page, [] { return QStringLiteral("typed"); }, [&](const QString& value) { text = value; });
    // A void job's done callback takes no value.
    work.submit_typed(&page, [] {}, [&] { void_done = true; });
    std::vector<int> art;
    for (int i = 0; i < 6; ++i) work.submit_bulk(&page, [i] { return i; }, [&](int value) { art.push_back(value); });
    // Two typed jobs plus six bulk jobs make eight events.
    ASSERT_TRUE(wait_for_events(8));
    // tick handles the queued events itself, with no drain_ui_events call, and emits ticked once.
    work.tick();
    EXPECT_EQ(text, QStringLiteral("typed"));
    EXPECT_TRUE(void_done);
    std::sort(art.begin(), art.end());
    EXPECT_EQ(art, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ticks, 1);

    // Closing refuses bulk jobs like the others, and the beat stops.
    work.shutdown();
    bool late = false;
    // The job is submitted after shutdown, so it is refused: `late` stays false and ticks stays 1
    // after the next tick.
    work.submit_bulk(&page, [] { return 1; }, [&](int) { late = true; });
    EXPECT_TRUE(work.wait_for_pool(2000));
    work.tick();
    EXPECT_FALSE(late);
    EXPECT_EQ(ticks, 1);
}

TEST(LatestOnly, OnlyTheNewestTicketStaysCurrentOnAnyThread) {
    veltrano::LatestOnly latest;
    // next() opens a new generation, while current() hands out a ticket for the generation that is
    // already open, without advancing it.
    const auto first = latest.next();
    const auto same_generation = latest.current();
    EXPECT_TRUE(first.current());
    EXPECT_TRUE(same_generation.current());
    // A second next() makes both earlier tickets stale, whichever call produced them.
    const auto second = latest.next();
    EXPECT_FALSE(first.current());
    EXPECT_FALSE(same_generation.current());
    EXPECT_TRUE(second.current());
    std::atomic<bool> seen_current{true};
    std::thread checker([&] { seen_current = second.current(); });
    checker.join();
    EXPECT_TRUE(seen_current);
    // drop_all makes even the newest ticket stale.
    latest.drop_all();
    EXPECT_FALSE(second.current());
}

TEST_F(Fixture, NothingRunsAfterClosingBegins) {
    std::atomic<bool> release{false};
    std::atomic<bool> late_job_ran{false};
    bool result_applied = false;
    // The job spins until `release` is set, so it is still running when shutdown begins and can
    // only finish after closing.
    work.submit(
        &page,
        [&]() -> std::any {
            while (!release) QThread::msleep(5);
            return 1;
        },
        [&](const std::any&) { result_applied = true; });
    work.post_status(QStringLiteral("queued before close"));
    int drains = 0;
    work.on_drain_requested = [&] { ++drains; };
    // The request is made before closing, but processEvents delivers it only after shutdown, so
    // on_drain_requested must not run for it either.
    work.request_drain_now();

    work.shutdown();
    // Submitted after shutdown, this job must never start.
    work.submit(&page, [&]() -> std::any {
        late_job_ran = true;
        return {};
    });
    work.request_drain_now();
    // The job is released only now, so its result arrives after closing has begun and is dropped.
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
    // The callback gets the result and an error text. The error text is empty on success.
    work.run_in_background(
        &page,
        [&]() -> std::any {
            job_thread = QThread::currentThreadId();
            return 7;
        },
        [&](const std::any& result, const QString& err) {
            value = std::any_cast<int>(result);
            success_error = err;
        });
    // A throwing job gives an empty result and the bare message "disk", with no prefix.
    work.run_in_background(&page, []() -> std::any { throw std::runtime_error("disk"); },
                           [&](const std::any& result, const QString& err) {
                               EXPECT_FALSE(result.has_value());
                               error = err;
                           });
    // There is no drain call here; qWaitFor spins the event loop instead. The checks below rely on
    // both callbacks having run by the time the count reaches zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return work.background_job_count() == 0; }, 5000));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(success_error.isEmpty());
    EXPECT_EQ(error, QStringLiteral("disk"));
    EXPECT_NE(job_thread, QThread::currentThreadId());
}

TEST_F(Fixture, LogIsDeferredCappedAndCarriesTimingLines) {
    QPlainTextEdit log;
    log.hide();
    // This line is written before any log is attached. It shows up as soon as attach_log runs.
    work.log(QStringLiteral("before attach"));
    QCoreApplication::processEvents();
    work.attach_log(&log);
    // Lines written after attaching wait for the event loop, so the log shows only the earlier
    // line until processEvents runs.
    work.log(QStringLiteral("deferred"));
    EXPECT_EQ(log.toPlainText(), QStringLiteral("before attach"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.toPlainText().endsWith(QStringLiteral("deferred")));

    // perf_start returns a handle, and perf_end writes a line such as "[perf 12:03:45]
    // tab_sync->2: 3 ms".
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

enum class Lane { pool, bulk, durable, dedicated_thread, posted_result, posted_call };
enum class Loss { none, receiver_deleted, ticket_stale, window_closing };

// Every lane hands its outcome to a living receiver with a current ticket,
// and to nobody once closing has begun. The job is held until the case has
// happened, so the outcome always arrives after it.
TEST(Receivers, AnOutcomeReachesOnlyALivingReceiverWithACurrentTicketBeforeClosing) {
    // Six lanes times four loss cases make 24 runs, each with its own BackgroundWork and receiver.
    const Lane lanes[] = {Lane::pool, Lane::bulk, Lane::durable, Lane::dedicated_thread, Lane::posted_result, Lane::posted_call};
    const Loss losses[] = {Loss::none, Loss::receiver_deleted, Loss::ticket_stale, Loss::window_closing};
    for (const Lane lane : lanes) {
        for (const Loss loss : losses) {
            SCOPED_TRACE(testing::Message() << "lane " << static_cast<int>(lane) << ", loss " << static_cast<int>(loss));
            BackgroundWork work;
            auto receiver = std::make_unique<QObject>();
            veltrano::LatestOnly searches;
            // A Receiver pairs the object with a ticket from `searches`. Deleting the object or
            // calling next() again invalidates the pair.
            const veltrano::Receiver to(receiver.get(), searches.next());
            auto release = std::make_shared<std::atomic<bool>>(false);
            int delivered = 0;
            // The flag is held through a shared_ptr, so every copy of the job that a lane makes
            // watches the same flag.
            const auto held = [release] {
                while (!*release) QThread::msleep(2);
                return 5;
            };
            const auto take = [&delivered](int value) { delivered += value; };
            switch (lane) {
            case Lane::pool: work.submit_typed(to, held, take); break;
            case Lane::bulk: work.submit_bulk(to, held, take); break;
            case Lane::durable: work.submit_durable_typed(to, held, take); break;
            case Lane::dedicated_thread:
                // The callback gets a null pointer when there is no value. The -100 makes such a
                // delivery show as a wrong total.
                work.run_in_background_typed(to, held,
                                             [&](const int* value, const QString&) { take(value ? *value : -100); });
                break;
            // The posted lanes carry no job. The release below has no effect on them.
            case Lane::posted_result: work.post_result(to, 5, take); break;
            case Lane::posted_call: work.post_call(to, [&] { take(5); }); break;
            }
            switch (loss) {
            case Loss::none: break;
            case Loss::receiver_deleted: receiver.reset(); break;
            // A fresh next() leaves the receiver's ticket stale.
            case Loss::ticket_stale: searches.next(); break;
            case Loss::window_closing: work.shutdown(); break;
            }
            *release = true;
            ASSERT_TRUE(work.wait_for_pool(5000));
            ASSERT_TRUE(work.wait_for_durable(5000));
            // The dedicated thread reports through the window's event loop.
            ASSERT_TRUE(QTest::qWaitFor([&] { return work.background_job_count() == 0; }, 5000));
            work.drain_ui_events();
            // Only the case with no loss may deliver 5. Any delivery in a loss case, including the
            // null -100, changes the total.
            EXPECT_EQ(delivered, loss == Loss::none ? 5 : 0);
        }
    }
}

TEST(Receivers, AJobWhoseTicketWentStaleBeforeItStartedDoesNotRunExceptOnTheDurableLane) {
    BackgroundWork work;
    QObject page;
    // One pool thread held, so the next job waits behind the others.
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    veltrano::LatestOnly passes;
    // Every pool thread is occupied by a spinning job, so the two jobs submitted next wait in the
    // queue.
    for (int i = 0; i < BackgroundWork::POOL_THREAD_COUNT; ++i)
        work.submit_typed(&page, [&] { while (!release) QThread::msleep(2); }, [] {});
    const veltrano::Receiver stale(&page, passes.next());
    work.submit_typed(stale, [&] { ++ran; }, [] {});
    work.submit_durable_typed(stale, [&] { ++ran; }, [] {});
    // The ticket goes stale while both jobs are still waiting. The pool lane skips its job when it
    // starts; the durable lane runs its job anyway.
    passes.next();
    release = true;
    ASSERT_TRUE(work.wait_for_pool(5000));
    ASSERT_TRUE(work.wait_for_durable(5000));
    EXPECT_EQ(ran, 1);  // the durable write only
}

}  // namespace
