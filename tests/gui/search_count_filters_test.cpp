// What the Search page's count and filters say about a search: a count the
// store's result window cut short says so, and a new search is never
// filtered by the facet choices made on the one before.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include "gui/search/filter_strip.h"
#include "gui/search/search_page.h"
#include "gui/search/search_preloader.h"
#include "gui/search/search_results_model.h"
#include "gui_test_env.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// Builds the smallest record these tests read: an id, a name "Track <id>" and a genre object, so
// each row's primary genre and its id can be checked.
json track(long long id, const char* genre) {
    return json{{"id", id}, {"name", "Track " + std::to_string(id)}, {"genre", {{"name", genre}}}};
}

// The note names both numbers only when the store gave fewer rows than it counted. Equal counts
// (60 of 60) and a zero count (60 of 0) both give an empty note. The cases also pin the thousands
// grouping, e.g. 11975 as "11,975".
TEST(ResultWindowNote, NamesWhatTheStoreGaveAndWhatItCounted) {
    const struct {
        long long loaded, counted;
        const char* note;
    } cases[] = {
        {9900, 11975, "9,900 of 11,975: the store returns at most 9,900"},
        {10000, 25000, "10,000 of 25,000: the store returns at most 10,000"},
        {60, 60, ""},
        {60, 0, ""},
    };
    // Streaming the pair makes a failing case name itself, as in "9900 of 11975".
    for (const auto& c : cases)
        EXPECT_EQ(result_window_note(c.loaded, c.counted).toStdString(), c.note) << c.loaded << " of " << c.counted;
}

// Pages of 150 tracks per query. "capped": the store counts 11,975 and
// refuses pages past 9,900 as its result window; "broken": 450 counted, page
// 2 always fails; "first": House and Techno; "second": House on page 1, page
// 2 (Techno) only once released.
struct Store {
    // Guards `released` so the page-2 fetch of "second" and release() see it consistently.
    std::mutex mutex;
    // Wakes the fetch blocked on page 2 of "second".
    std::condition_variable cv;
    // Set only by release() and never reset, so once released every later page-2 fetch returns at
    // once.
    bool released = false;

    // The first callable answers one page of one query; its third argument is ignored. A query not
    // named below falls through with an empty list and a default meta. The second callable returns
    // a default NextPage for any input.
    SearchSource source() {
        return SearchSource{
            [this](const std::string& query, int page, int) {
                SearchPageMeta meta;
                // Every scripted query reports pages of 150, which with `total` sets how many
                // pages a search expects: 11975 counted is 80 pages, 450 is 3, 300 is 2.
                meta.per_page = 150;
                JsonList tracks;
                const auto fill = [&](const char* genre) {
                    // Ids are page * 1000 + i, so pages never share ids and an id tells its page:
                    // page 2 gives 2000..2149. The genre test relies on this to tell the rows of
                    // "second" (1000 and up) from those of "first" (1 and 2).
                    for (int i = 0; i < 150; ++i) tracks.push_back(track(page * 1000 + i, genre));
                };
                // Page 66 asks for rows up to 9,900 and passes; page 67 would reach 10,050 and
                // throws. Pages 1..66 give exactly the 9,900 rows the count test expects.
                if (query == "capped") {
                    meta.total = 11975;
                    if (page * 150 > 9900) throw std::runtime_error("API napaka 400 na /catalog/search/: Result window is too large");
                    fill("House");
                } else if (query == "broken") {
                    meta.total = 450;
                    if (page == 2) throw std::runtime_error("API napaka 502 na /catalog/search/: gateway");
                    fill("House");
                } else if (query == "first") {
                    // One House and one Techno row, so the genre facet has exactly two entries to
                    // choose between.
                    meta.total = 2;
                    tracks = {track(1, "House"), track(2, "Techno")};
                } else if (query == "second") {
                    meta.total = 300;
                    // Page 2 of "second" blocks here until release(), so the test can look at the
                    // page while only page 1 (all House) has arrived.
                    if (page == 2) {
                        std::unique_lock lock(mutex);
                        cv.wait(lock, [this] { return released; });
                    }
                    // Page 1 is House and page 2 Techno. Once both arrive, a leftover Techno-only
                    // filter would hide all of page 1, and a leftover House-only one page 2.
                    fill(page == 1 ? "House" : "Techno");
                }
                return std::make_pair(tracks, meta);
            },
            [](const std::string&) { return NextPage{}; },
        };
    }
    // The flag is set under the lock, so a fetch between checking the predicate and going to sleep
    // cannot miss it. Notifying after unlocking lets the woken thread take the lock at once.
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

// Members are built in declaration order and destroyed in reverse: the page goes first, then the
// background work, then the store its pool threads call into.
struct SearchCount : ::testing::Test {
    Store store;
    BackgroundWork work;
    SearchPage page;

    // Only the work pool and the scripted source are wired; status, notices and session recovery
    // stay unset. The page is shown so key clicks reach its line edit.
    void SetUp() override {
        SearchServices services;
        services.work = &work;
        services.source = store.source();
        page.attach_services(services);
        page.resize(1200, 800);
        page.show();
    }
    // Releasing first frees any fetch still blocked on page 2 of "second", so the bounded pool
    // wait can finish.
    void TearDown() override {
        store.release();
        work.wait_for_pool(30000);
    }
    // Enters the query and presses Return in the search box, the way a user starts a search.
    void search(const char* query) {
        page.search_input->setText(QString::fromLatin1(query));
        QTest::keyClick(page.search_input, Qt::Key_Return);
    }
    // Runs the UI event queue until no search is running, the pool is idle (a zero wait only
    // checks) and no UI events wait. The result is whatever drain_until reports, so a time-out
    // shows as false.
    bool finished() {
        return gui_test::drain_until(work, [&] {
            QApplication::processEvents();
            return !page.search_in_progress() && work.wait_for_pool(0) && work.pending_ui_events() == 0;
        });
    }
    // Collects the primary genre of each row the model holds at the moment, not of all results.
    std::set<QString> shown_genres() const {
        std::set<QString> genres;
        for (const RowPtr& row : page.results_model()->rows()) genres.insert(row->primary_genre);
        return genres;
    }
};

TEST_F(SearchCount, ACountTheResultWindowCutShortSaysSo) {
    // The cases run one after another on the same page, so each search must replace the count left
    // by the one before.
    const struct {
        const char* query;
        const char* count;
    } cases[] = {
        {"capped", "Results: 25/9900 \u2014 9,900 of 11,975: the store returns at most 9,900"},
        // Pages lost to faults are not the window: the count says incomplete, not more.
        {"broken", "Results: 25/300 (incomplete)"},
        {"first", "Results: 2/2"},
    };
    // ASSERT on `finished` stops the test at the first search that never ends, rather than reading
    // a stale count.
    for (const auto& c : cases) {
        search(c.query);
        ASSERT_TRUE(finished()) << c.query;
        EXPECT_EQ(page.count_lbl->text().toStdString(), c.count);
    }
}

TEST_F(SearchCount, ANewSearchIsNotFilteredByTheGenresChosenOnThePreviousOne) {
    search("first");
    ASSERT_TRUE(finished());
    FilterStrip* strip = page.filter_panel;
    // Entries are sorted by name, so index 0 is House and index 1 is Techno.
    ASSERT_EQ(strip->_genre_actions.size(), 2u);
    strip->_genre_actions[0].second->setChecked(false);  // House out: Techno only
    // Unchecking the action refilters through the same event queue, so the test waits before
    // reading rows.
    ASSERT_TRUE(finished());
    ASSERT_EQ(shown_genres(), std::set<QString>{QStringLiteral("Techno")});

    // Page 1 of the new search (all House) shows while page 2 is still held back.
    search("second");
    // True only while the search still runs and the first row has an id of 1000 or more, i.e. page
    // 1 of "second" is shown but page 2 has not arrived. Old rows from "first" have ids 1 and 2
    // and never qualify.
    const auto new_rows_shown = [&] {
        const RowList& rows = page.results_model()->rows();
        return page.search_in_progress() && !rows.empty() && rows.front()->id.value_or(0) >= 1000;
    };
    EXPECT_TRUE(gui_test::drain_until(work, new_rows_shown, 5000));
    // Had the Techno-only choice carried over, page 1 (all House) would show no rows at all.
    EXPECT_EQ(shown_genres(), std::set<QString>{QStringLiteral("House")});
    // The genre button reads "All", so the new search starts with every genre chosen.
    EXPECT_EQ(strip->filter_genre_btn->text(), QStringLiteral("All"));
    store.release();
    ASSERT_TRUE(finished());
    // 300 is both pages of "second": the Techno rows of page 2 are kept as well.
    EXPECT_EQ(page.filtered_results().size(), 300u);
}

}  // namespace
