// One search as an object of its own, without the page: its results and end,
// its one fresh sign-in, and a deleted run that receives nothing.
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "errors.h"
#include "gui/search/search_page.h"
#include "gui/search/search_run.h"
#include "gui_test_env.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// Page 1 waits for `release`; the store has three pages of two tracks.
struct HeldStore {
    // The source's callbacks capture copies of these pointers, so the test and the worker threads
    // read and write the same flag and counter.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> pages_asked = std::make_shared<std::atomic<int>>(0);
    bool refuse_session = false;

    SearchSource source() const {
        return SearchSource{
            [release = release, asked = pages_asked, refuse = refuse_session](const std::string&, int page, int) {
                ++*asked;
                while (page == 1 && !*release) QThread::msleep(2);
                if (refuse) throw ApiError(401, "/catalog/search/", "API napaka 401 na /catalog/search/: expired");
                SearchPageMeta meta;
                // Six tracks at two per page make three pages, with ids page*10 and page*10+1.
                meta.total = 6;
                meta.per_page = 2;
                return std::make_pair(JsonList{json{{"id", page * 10}}, json{{"id", page * 10 + 1}}}, meta);
            },
            [](const std::string&) { return NextPage{}; },
        };
    }
};

TEST(SearchRun, SignalsItsResultsThenItsEnd) {
    BackgroundWork work;
    HeldStore store;
    *store.release = true;
    // The run gets no recovery callback, and false marks that it is not already the retry after a
    // sign-in.
    SearchRun run({&work, store.source(), {}}, QStringLiteral("techno"), 25, false);
    int partials = 0;
    std::size_t total = 0;
    QObject::connect(&run, &SearchRun::results_arrived, [&] { ++partials; });
    QObject::connect(&run, &SearchRun::finished, [&](const SharedRows& rows) { total = rows->size(); });
    run.start();
    // drain_until keeps running queued UI work until the predicate holds or 5000 ms pass.
    ASSERT_TRUE(gui_test::drain_until(work, [&] { return total > 0; }, 5000));
    EXPECT_EQ(total, 6u);
    EXPECT_GE(partials, 2);  // the first page, then the whole list
}

TEST(SearchRun, ADeletedRunReceivesNothingAndItsPreloadStopsAfterThePageInFlight) {
    BackgroundWork work;
    HeldStore store;
    QObject watcher;
    int events = 0;
    auto run = std::make_unique<SearchRun>(SearchRunServices{&work, store.source(), {}}, QStringLiteral("techno"),
                                           25, false);
    QObject::connect(run.get(), &SearchRun::results_arrived, &watcher, [&] { ++events; });
    QObject::connect(run.get(), &SearchRun::finished, &watcher, [&] { ++events; });
    QObject::connect(run.get(), &SearchRun::failed, &watcher, [&] { ++events; });
    run->start();
    // Waiting until page 1 has been asked for makes the deletion fall while that request is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *store.pages_asked == 1; }, 5000));
    // Deleting the run while page 1 is blocked, then releasing it, checks that no signal arrives
    // afterwards.
    run.reset();
    *store.release = true;
    ASSERT_TRUE(work.wait_for_pool(5000));
    work.drain_ui_events();
    EXPECT_EQ(events, 0);
    // Only page 1 was ever requested, so the preload stopped once the page in flight returned.
    EXPECT_EQ(*store.pages_asked, 1);
}

TEST(SearchRun, ARefusedSessionSignsInOnceThenAsksToSearchAgain) {
    const struct {
        const char* name;
        bool after_sign_in;
        bool sign_in_works;
        int sign_ins;
        bool again;
        const char* failure;
    } cases[] = {
        {"sign-in works", false, true, 1, true, ""},
        {"sign-in fails", false, false, 1, false, "not signed in to the store"},
        {"already the retry", true, true, 0, false, "API napaka 401 na /catalog/search/: expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundWork work;
        HeldStore store;
        *store.release = true;
        store.refuse_session = true;
        int sign_ins = 0;
        bool asked_again = false;
        bool signing_in = false;
        QString failure;
        // recover counts each sign-in and hands the case's outcome straight to the retry callback.
        const auto recover = [&](std::function<void(bool)> retry) {
            ++sign_ins;
            retry(c.sign_in_works);
        };
        SearchRun run({&work, store.source(), recover}, QStringLiteral("techno"), 25, c.after_sign_in);
        QObject::connect(&run, &SearchRun::signing_in_again, [&] { signing_in = true; });
        QObject::connect(&run, &SearchRun::search_again_requested, [&] { asked_again = true; });
        QObject::connect(&run, &SearchRun::failed, [&](const QString& text) { failure = text; });
        run.start();
        // The run ends either by asking for a new search or by reporting a failure.
        ASSERT_TRUE(gui_test::drain_until(work, [&] { return asked_again || !failure.isEmpty(); }, 5000));
        EXPECT_EQ(sign_ins, c.sign_ins);
        // signing_in_again is emitted exactly when a sign-in was attempted.
        EXPECT_EQ(signing_in, c.sign_ins > 0);
        EXPECT_EQ(asked_again, c.again);
        EXPECT_EQ(failure, QString::fromLatin1(c.failure));
    }
}

TEST(SearchRun, APageDeletedWhileItsSearchRunsReceivesNothing) {
    BackgroundWork work;
    HeldStore store;
    QStringList statuses;
    auto page = std::make_unique<SearchPage>();
    SearchServices services;
    services.work = &work;
    services.source = store.source();
    services.set_status = [&statuses](const QString& text) { statuses << text; };
    page->attach_services(std::move(services));
    page->search_input->setText(QStringLiteral("techno"));
    page->on_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *store.pages_asked == 1; }, 5000));
    // The page is destroyed while its search still waits on page 1.
    page.reset();
    const qsizetype before = statuses.size();
    *store.release = true;
    ASSERT_TRUE(work.wait_for_pool(5000));
    work.drain_ui_events();
    // A last pass of the event loop delivers anything still posted, so a late status would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses.size(), before);
}

}  // namespace
