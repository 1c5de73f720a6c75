// The Search page driven as the window drives it: searches through the UI
// event queue against scripted stores, paging, filters and facets, sorting
// with the selection kept, an empty result, a failed search, a search
// overtaken by a newer one, and the preview strip following the table.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

#include "gui_test_env.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "gui/search/preview_strip.h"
#include "gui/search/filter_strip.h"
#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "errors.h"
#include "gui/widgets/bpm_range_slider.h"
#include "gui/widgets/row_hover_table_view.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// track() picks GENRES[id % 5], so any 60 consecutive ids give each genre 12 rows.
const char* const GENRES[] = {"House", "Techno", "Trance", "Dub", "Electro"};

// Values come from the id: bpm 100 + id % 7 (100..106), "A Minor" for odd ids and "C Major" for
// even, one of three artists, and a two-digit day id % 28 + 1 (id 8 gives "09", id 9 gives "10").
json track(long long id) {
    return json{{"id", id},
                {"name", "Track " + std::to_string(id)},
                {"bpm", 100 + id % 7},
                {"genre", {{"name", GENRES[id % 5]}}},
                {"key", {{"name", id % 2 ? "A Minor" : "C Major"}}},
                {"artists", json::array({{{"name", "Artist " + std::to_string(id % 3)}}})},
                {"new_release_date", "2026-01-" + std::string(id % 28 + 1 < 10 ? "0" : "") + std::to_string(id % 28 + 1)}};
}

// Tracks per query; "slow" waits until released, "fail" fails, "expired"
// is refused until signed in, "partial" has a page that always fails.
struct Store {
    // Row counts for the plain queries. Reading it with operator[] adds any other query with 0, so
    // e.g. "other" yields no rows.
    std::map<std::string, int> sizes{{"many", 60}, {"none", 0}, {"fast", 3}, {"slow", 2}, {"expired", 2}};
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    // Atomic because the test thread writes it through recover_session while pool threads read it
    // in the source.
    std::atomic<bool> signed_in{false};

    SearchSource source() {
        return SearchSource{
            [this](const std::string& query, int page, int) {
                // "slow" holds a pool thread here until release(); the tests use it to overtake or
                // stop a running search.
                if (query == "slow") {
                    std::unique_lock lock(mutex);
                    cv.wait(lock, [this] { return released; });
                }
                if (query == "fail") throw std::runtime_error("API napaka 500 na /catalog/search/: boom");
                // Only this query throws an ApiError with status 401, the refusal that triggers
                // the page's sign-in retry.
                if (query == "expired" && !signed_in)
                    throw ApiError(401, "/catalog/search/", "API napaka 401 na /catalog/search/: expired");
                // 450 counted at 150 per page is 3 pages; page 2 fails on every call, so 300 rows
                // arrive, ids 1000.. and 3000...
                if (query == "partial") {
                    if (page == 2) throw std::runtime_error("API napaka 502 na /catalog/search/: gateway");
                    JsonList tracks;
                    for (int i = 0; i < 150; ++i) tracks.push_back(track(page * 1000 + i));
                    SearchPageMeta meta;
                    meta.total = 450;
                    meta.per_page = 150;
                    return std::make_pair(tracks, meta);
                }
                // A plain message without the store's status and path, for the failed-first-search
                // test.
                if (query == "boom") throw std::runtime_error("store is down");
                if (query == "amp") {
                    JsonList tracks;
                    for (long long id : {900, 901}) {
                        json t = track(id);
                        // One genre name carries an ampersand, which a Qt button would otherwise
                        // read as a mnemonic mark.
                        t["genre"]["name"] = id == 900 ? "Drum & Bass" : "House";
                        tracks.push_back(t);
                    }
                    SearchPageMeta meta;
                    meta.total = 2;
                    meta.per_page = 150;
                    return std::make_pair(tracks, meta);
                }
                // Id bases keep queries apart: "fast" gives 100..102, "slow" 500..501 and the rest
                // start at 1, so "many" is ids 1..60.
                const long long base = query == "fast" ? 100 : query == "slow" ? 500 : 1;
                JsonList tracks;
                // Rows come only on page 1 and the total equals their count, so each of these
                // searches is a single page.
                for (int i = 0; page == 1 && i < sizes[query]; ++i) tracks.push_back(track(base + i));
                SearchPageMeta meta;
                meta.total = static_cast<long long>(tracks.size());
                meta.per_page = 150;
                return std::make_pair(tracks, meta);
            },
            [](const std::string&) { return NextPage{}; },
        };
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

struct SearchPageTest : ::testing::Test {
    Store store;
    BackgroundWork work;
    SearchPage page;
    // statuses collects every set_status text in order; notices every notice as
    // "level|title|detail".
    std::vector<QString> statuses;
    std::vector<QString> notices;
    int sign_ins = 0;
    // Decides what the default recover_session reports and whether the store then accepts.
    bool sign_in_works = true;

    void SetUp() override {
        SearchServices services;
        services.work = &work;
        services.set_status = [this](const QString& text) { statuses.push_back(text); };
        services.source = store.source();
        services.notify = [this](const QString& level, const QString& title, const QString& detail) {
            notices.push_back(level + QLatin1Char('|') + title + QLatin1Char('|') + detail);
        };
        // Sets the store's sign-in state before calling `retry`, so the retried fetch sees it.
        services.recover_session = [this](std::function<void(bool)> retry) {
            ++sign_ins;
            store.signed_in = sign_in_works;
            retry(sign_in_works);
        };
        page.attach_services(services);
        page.resize(1200, 800);
        page.show();
    }
    void TearDown() override {
        store.release();
        work.wait_for_pool(30000);
    }
    // Drains the UI event queue (as the window's tick does) until `done`.
    bool drive_until(const std::function<bool()>& done) { return gui_test::drain_until(work, done); }
    // Everything submitted so far has finished and reached the page.
    void settle() {
        // A drained UI event can submit more work, so this repeats up to 20 rounds until the pool
        // is idle and no UI events wait. The ASSERT returns from settle only, not from the test.
        for (int round = 0; round < 20; ++round) {
            ASSERT_TRUE(work.wait_for_pool(20000));
            work.drain_ui_events();
            QApplication::processEvents();
            if (work.pending_ui_events() == 0 && work.wait_for_pool(0)) return;
        }
    }
    void search(const QString& query) {
        page.search_input->setText(query);
        QTest::keyClick(page.search_input, Qt::Key_Return);
    }
    // Gives an empty string when no status was set.
    QString last_status() const { return statuses.empty() ? QString() : statuses.back(); }
    std::vector<long long> shown_ids() const {
        std::vector<long long> out;
        // A row without an id shows as -1.
        for (const RowPtr& row : page.results_model()->rows()) out.push_back(row->id.value_or(-1));
        return out;
    }
};

TEST_F(SearchPageTest, SearchFillsTheTableAndPages) {
    // A query of only spaces starts nothing and sets no status.
    search(QStringLiteral("   "));
    EXPECT_TRUE(statuses.empty());  // an empty query does nothing

    search(QStringLiteral("many"));
    EXPECT_TRUE(page.search_in_progress());
    EXPECT_FALSE(page.search_btn->isEnabled());
    EXPECT_FALSE(page.filter_toggle_btn->isEnabled());
    // A second search while one runs is refused with a status, not queued.
    search(QStringLiteral("other"));
    EXPECT_EQ(last_status(), QStringLiteral("Search already running..."));
    settle();

    EXPECT_FALSE(page.search_in_progress());
    EXPECT_EQ(last_status(), QStringLiteral("Search done: 60 total result(s)"));
    EXPECT_TRUE(page.filter_toggle_btn->isEnabled());
    // 60 rows at the default 25 per page: 25 shown and 3 pages.
    EXPECT_EQ(page.count_lbl->text(), QStringLiteral("Results: 25/60"));
    EXPECT_EQ(page.page_lbl->text(), QStringLiteral("Page: 1/3"));
    EXPECT_FALSE(page.prev_btn->isEnabled());
    EXPECT_TRUE(page.next_btn->isEnabled());

    page.next_btn->click();
    page.next_btn->click();
    EXPECT_EQ(page.page_lbl->text(), QStringLiteral("Page: 3/3"));
    // Page 3 starts at running number 2 * 25 + 1 = 51.
    EXPECT_EQ(page.results_model()->headerData(0, Qt::Vertical).toInt(), 51);
    EXPECT_FALSE(page.next_btn->isEnabled());
    EXPECT_EQ(last_status(), QStringLiteral("Next page loaded"));

    // A new page size shows page 1 at once, without a new search.
    page.results_per_page_combo->setCurrentText(QStringLiteral("50"));
    // 60 rows at 50 per page are 2 pages.
    EXPECT_EQ(page.page_lbl->text(), QStringLiteral("Page: 1/2"));
    EXPECT_EQ(page.current_page_tracks().size(), 50u);
    EXPECT_EQ(last_status(), QStringLiteral("Page size updated"));
}

// The results menu offers queueing only where there is something to queue.
TEST_F(SearchPageTest, TheResultsMenuDisablesQueueingWithNothingToQueue) {
    // Builds a fresh menu on each call, owned here, and maps each non-separator action's object
    // name to its enabled state.
    const auto enabled = [this] {
        std::unique_ptr<QMenu> menu(page._build_results_menu());
        std::map<QString, bool> states;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) states[action->objectName()] = action->isEnabled();
        return states;
    };
    // Before any search there is nothing to queue, while start, pause and stop stay enabled.
    EXPECT_EQ(enabled(), (std::map<QString, bool>{
                             {"add_selected", false}, {"add_page", false}, {"start", true}, {"pause", true}, {"stop", true}}));
    search(QStringLiteral("many"));
    settle();
    EXPECT_FALSE(enabled().at(QStringLiteral("add_selected")));
    EXPECT_TRUE(enabled().at(QStringLiteral("add_page")));
    // Selecting a row is what enables queueing the selection.
    page.results_table->selectRow(2);
    EXPECT_TRUE(enabled().at(QStringLiteral("add_selected")));
}

TEST_F(SearchPageTest, EmptyResultSaysSoWhereTheRowsWouldBe) {
    search(QStringLiteral("none"));
    settle();
    EXPECT_EQ(page.count_lbl->text(), QStringLiteral("Results: 0/0"));
    EXPECT_EQ(page.page_lbl->text(), QStringLiteral("Page: 1/1"));
    EXPECT_FALSE(page.prev_btn->isEnabled());
    EXPECT_FALSE(page.next_btn->isEnabled());
    EXPECT_TRUE(page.results_empty_lbl->isVisible());
    // The empty label quotes the query that found nothing.
    EXPECT_EQ(page.results_empty_lbl->text(), QStringLiteral("No results found for \"none\"."));
}

TEST_F(SearchPageTest, AFailedSearchSaysSoAndLeavesNoOldRowsUnderTheNewQuery) {
    search(QStringLiteral("fast"));
    settle();
    ASSERT_EQ(shown_ids().size(), 3u);
    search(QStringLiteral("fail"));
    settle();
    // No row of the earlier "fast" search stays under the failed query.
    EXPECT_TRUE(shown_ids().empty());
    EXPECT_TRUE(page.results_empty_lbl->isVisible());
    // The label shows the page's own wording of the store's message, not the thrown text.
    EXPECT_EQ(page.results_empty_lbl->text(), QStringLiteral("Search failed: Store error 500 at /catalog/search/: boom"));
    // A failure reads as one once the notice has gone: not in the muted grey of "no results".
    EXPECT_TRUE(page.results_empty_lbl->property("emptyFault").toBool());
    EXPECT_EQ(page.count_lbl->text(), QStringLiteral("Results: 0/0"));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), QStringLiteral("error|Search Failed|Store error 500 at /catalog/search/: boom"));
    // The next search that works clears the failure.
    search(QStringLiteral("fast"));
    settle();
    EXPECT_EQ(shown_ids().size(), 3u);
    EXPECT_TRUE(page.search_failure_text().isEmpty());
    EXPECT_FALSE(page.results_empty_lbl->property("emptyFault").toBool());
}

TEST_F(SearchPageTest, PagesStillMissingAfterTheirRetryMarkTheResultsIncomplete) {
    search(QStringLiteral("partial"));
    settle();
    // 300 rows are pages 1 and 3; page 2 fails on every retry.
    EXPECT_EQ(page.all_results().size(), 300u);
    EXPECT_EQ(page.count_lbl->text(), QStringLiteral("Results: 25/300 (incomplete)"));
    ASSERT_FALSE(notices.empty());
    // The warning counts the pages lost and quotes the last failure.
    EXPECT_EQ(notices.back(), QStringLiteral("warn|Search Incomplete|1 of 3 result pages could not be loaded: "
                                             "Store error 502 at /catalog/search/: gateway"));
}

TEST_F(SearchPageTest, ARefusedSessionSignsInAgainOnceThenSearches) {
    // The store refuses, recover_session signs in and the search is retried, so one sign-in gives
    // both rows.
    search(QStringLiteral("expired"));
    settle();
    EXPECT_EQ(sign_ins, 1);
    EXPECT_EQ(shown_ids().size(), 2u);
    EXPECT_FALSE(page.search_in_progress());

    // Refused again after the fresh sign-in: one sign-in, then the search fails.
    store.signed_in = false;
    sign_in_works = true;
    store.sizes["expired"] = 2;
    // Counts the sign-in and calls retry(true) without touching the store, so the retried fetch is
    // refused again. The page must stop after that one retry; sign_ins reaches 2 overall.
    const auto refuse = [this](std::function<void(bool)> retry) {
        ++sign_ins;
        retry(true);  // signed in, yet the store still refuses
    };
    SearchServices services;
    services.work = &work;
    services.set_status = [this](const QString& text) { statuses.push_back(text); };
    services.source = store.source();
    services.recover_session = refuse;
    // Attaching again replaces every service; this set has no notify.
    page.attach_services(services);
    search(QStringLiteral("expired"));
    settle();
    EXPECT_EQ(sign_ins, 2);
    EXPECT_FALSE(page.search_in_progress());
    EXPECT_EQ(page.results_empty_lbl->text(),
              QStringLiteral("Search failed: Store error 401 at /catalog/search/: expired"));

    // No sign-in at all: the search fails and says why.
    services.recover_session = [](std::function<void(bool)> retry) { retry(false); };
    page.attach_services(services);
    search(QStringLiteral("expired"));
    settle();
    EXPECT_EQ(page.results_empty_lbl->text(), QStringLiteral("Search failed: not signed in to the store"));
}

TEST_F(SearchPageTest, FacetsFilterAndTheirButtonsSayWhat) {
    search(QStringLiteral("many"));
    settle();
    FilterStrip* strip = page.filter_panel;
    // 60 rows over five genres give five entries, sorted without regard to case: Dub, Electro,
    // House, Techno, Trance.
    ASSERT_EQ(strip->_genre_actions.size(), 5u);
    EXPECT_EQ(strip->_genre_actions.front().first, QStringLiteral("Dub"));  // sorted by lower case

    strip->_set_all_genres_checked(false);
    settle();
    EXPECT_TRUE(page.current_page_tracks().empty());
    // With every genre unchecked nothing matches; the button reads "None" and the empty label
    // blames the filters.
    EXPECT_EQ(strip->filter_genre_btn->text(), QStringLiteral("None"));
    EXPECT_EQ(page.results_empty_lbl->text(), QStringLiteral("No tracks match the current filters."));
    strip->_set_all_genres_checked(true);
    settle();
    EXPECT_EQ(strip->filter_genre_btn->text(), QStringLiteral("All"));
    EXPECT_EQ(page.filtered_results().size(), page.all_results().size());
    // Everything is unchecked again, so the single checks below pick genres one by one.
    strip->_set_all_genres_checked(false);
    settle();

    strip->_genre_actions[1].second->setChecked(true);  // Electro
    settle();
    EXPECT_EQ(strip->filter_genre_btn->text(), QStringLiteral("Electro"));
    // Electro is id % 5 == 4, i.e. ids 4, 9, …, 59: 12 rows.
    EXPECT_EQ(page.filtered_results().size(), 12u);
    for (const json& t : page.current_page_tracks()) EXPECT_EQ(t["genre"]["name"], "Electro");

    // Index 2 is House; with two genres checked the button gives their count.
    strip->_genre_actions[2].second->setChecked(true);
    settle();
    EXPECT_EQ(strip->filter_genre_btn->text(), QStringLiteral("2 selected"));

    // The key filter keeps store names whatever the table shows.
    page.key_conv_combo->setCurrentText(QStringLiteral("Camelot"));
    // Entries hold the store's names, so index 0 stays "A Minor" though the table shows Camelot.
    strip->_key_actions[0].second->setChecked(false);  // "A Minor"
    settle();
    for (const json& t : page.current_page_tracks()) EXPECT_EQ(t["key"]["name"], "C Major");
    // The remaining rows are C Major, which the table shows as "8B" in Camelot.
    EXPECT_EQ(page.results_model()->data(page.results_model()->index(0, 4)).toString(), QStringLiteral("8B"));
}

TEST_F(SearchPageTest, HeaderSortKeepsTheSelection) {
    // 100 per page puts all 60 rows on one page, so the sort and the selection cover every row.
    page.results_per_page_combo->setCurrentText(QStringLiteral("100"));
    search(QStringLiteral("many"));
    settle();
    QItemSelectionModel* selection = page.results_table->selectionModel();
    // Ids 14 and 49 both have bpm 100 (id % 7 == 0), so they end up among the rows that tie on
    // BPM.
    for (long long id : {14, 49}) {
        const int row = page.results_model()->row_for_track_id(QString::number(id));
        selection->select(page.results_model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    page.results_table->horizontalHeader()->sectionClicked(3);  // BPM ascending
    settle();
    EXPECT_TRUE(page.results_table->horizontalHeader()->isSortIndicatorShown());
    // Equal BPMs keep the order the store gave them.
    const auto ids = shown_ids();
    // The bpm-100 ids are 7, 14, 21, …, 56; ascending BPM must keep them in the store's id order.
    EXPECT_EQ(std::vector<long long>(ids.begin(), ids.begin() + 4), (std::vector<long long>{7, 14, 21, 28}));
    std::vector<long long> selected;
    for (const json& t : page.selected_tracks()) selected.push_back(t["id"]);
    EXPECT_EQ(selected, (std::vector<long long>{14, 49}));
    // Row 1 is where id 14 lands after the sort, behind 7.
    EXPECT_EQ(selection->currentIndex().row(), 1);

    page.results_table->horizontalHeader()->sectionClicked(3);  // descending
    settle();
    // Descending puts a bpm of 106 (id % 7 == 6) first.
    EXPECT_EQ(page.current_page_tracks().front()["bpm"], 106);
    // Clicking the ID column drops the indicator but leaves the rows as they were.
    page.results_table->horizontalHeader()->sectionClicked(0);  // ID: indicator off, order stays
    settle();
    EXPECT_FALSE(page.results_table->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(page.current_page_tracks().front()["bpm"], 106);
}

TEST_F(SearchPageTest, AnOvertakenSearchNeverOverwritesTheNewerOne) {
    search(QStringLiteral("slow"));  // blocks in the store until released
    ASSERT_TRUE(page.search_in_progress());

    // Store links replace the results while it runs, so a new search may start.
    page._show_tracks_in_search_results({track(7), track(7), json{{"id", "x"}}, json(3)});
    EXPECT_EQ(last_status(), QStringLiteral("Tracks loaded from URL: 1 track(s). Use Queue Selected or Queue All when ready."));
    search(QStringLiteral("fast"));
    // The slow search still holds a pool thread: wait for the page, not the pool.
    ASSERT_TRUE(drive_until([&] { return !page.search_in_progress() && shown_ids().size() == 3; }));
    // Ids 100..102 carry days 17, 18 and 19; the expected order has the latest day first.
    EXPECT_EQ(shown_ids(), (std::vector<long long>{102, 101, 100}));

    store.release();
    ASSERT_TRUE(work.wait_for_pool(20000));
    settle();
    // The released slow search finishes late, yet the rows, the result count and the last status
    // are still those of "fast".
    EXPECT_EQ(shown_ids(), (std::vector<long long>{102, 101, 100}));
    EXPECT_EQ(page.all_results().size(), 3u);
    EXPECT_EQ(last_status(), QStringLiteral("Search done: 3 total result(s)"));
}

TEST_F(SearchPageTest, ASearchStoppedAsTheWindowClosesFillsNothing) {
    search(QStringLiteral("slow"));
    ASSERT_TRUE(page.search_in_progress());
    // Cancelled while the store still blocks, so its result arrives only after the cancel.
    page.cancel_search();
    store.release();
    settle();
    EXPECT_TRUE(shown_ids().empty());
    EXPECT_TRUE(page.all_results().empty());
    // The late result of a cancelled search must not report "Search done".
    EXPECT_FALSE(last_status().startsWith(QStringLiteral("Search done"))) << last_status().toStdString();
}

TEST_F(SearchPageTest, TracksFromLinksStopASearchStillRunning) {
    search(QStringLiteral("slow"));
    ASSERT_TRUE(page.search_in_progress());
    page._show_tracks_in_search_results({{{"id", 4242}, {"name", "From a link"}}});
    // Showing link tracks ends the running search at once, not when the store answers.
    EXPECT_FALSE(page.search_in_progress());
    store.release();
    settle();
    // The late result of the stopped search does not replace the link's track.
    EXPECT_EQ(shown_ids(), (std::vector<long long>{4242}));
}

TEST_F(SearchPageTest, StartsOnPageOneAndAFailedFirstSearchStillEnablesFilters) {
    // Before any search the label has no total and paging is off.
    EXPECT_EQ(page.page_lbl->text(), QStringLiteral("Page: 1"));
    EXPECT_FALSE(page.prev_btn->isEnabled());
    EXPECT_FALSE(page.next_btn->isEnabled());
    EXPECT_FALSE(page.filter_toggle_btn->isEnabled());

    search(QStringLiteral("boom"));
    settle();
    EXPECT_TRUE(last_status().startsWith(QStringLiteral("Search failed: "))) << last_status().toStdString();
    // Filters become usable after a first search even when it failed.
    EXPECT_TRUE(page.filter_toggle_btn->isEnabled());
    EXPECT_TRUE(page.search_btn->isEnabled());
}

TEST_F(SearchPageTest, StoreNamesWithAnAmpersandKeepIt) {
    search(QStringLiteral("amp"));
    settle();
    FilterStrip* strip = page.filter_panel;
    ASSERT_EQ(strip->_genre_actions.size(), 2u);
    // "Drum & Bass" sorts ahead of "House".
    EXPECT_EQ(strip->_genre_actions[0].first, QStringLiteral("Drum & Bass"));
    // What the menu and the button show, without the mnemonic mark.
    EXPECT_EQ(strip->_genre_actions[0].second->iconText(), QStringLiteral("Drum & Bass"));
    // Unchecking House leaves only Drum & Bass chosen, so the button names it.
    strip->_genre_actions[1].second->setChecked(false);
    settle();
    // A button shows "&&" as "&" and drops a single "&" (a mnemonic mark).
    QString shown = strip->filter_genre_btn->text();
    // Undoes the escape: each "&&" is held as a placeholder, single "&" marks are removed, then
    // the placeholder turns back into "&".
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
    shown.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    EXPECT_EQ(shown, QStringLiteral("Drum & Bass"));
    EXPECT_EQ(strip->filter_genre_btn->toolTip(), QStringLiteral("Filter by genre: Drum & Bass"));
    EXPECT_EQ(page.filtered_results().size(), 1u);
}

TEST_F(SearchPageTest, FiltersOpenedJustBeforeASearchStayClosed) {
    search(QStringLiteral("fast"));
    settle();
    // Checking the toggle starts the panel's opening animation.
    page.filter_toggle_btn->setChecked(true);  // starts opening
    search(QStringLiteral("slow"));
    // Waits past the animation's length, so an opening left running would have finished.
    QTest::qWait(FilterStrip::ANIMATION_MS + 150);  // the opening would have ended by now
    EXPECT_TRUE(page.filter_panel->isHidden());
    EXPECT_EQ(page.filter_panel->maximumHeight(), 0);
    store.release();
    ASSERT_TRUE(drive_until([&] { return !page.search_in_progress(); }));
    EXPECT_TRUE(page.filter_panel->isHidden());
    // Still closed after the search ends: finishing does not reopen it.
    EXPECT_EQ(page.filter_panel->maximumHeight(), 0);
}

TEST_F(SearchPageTest, PreviewStripKeepsItsTrackUntilThePageIsEmpty) {
    PreviewStrip* strip = page.preview;
    PreviewServices services;
    // The strip asks for the track under the table's current index, or for none when there is no
    // current row.
    services.selected_track = [this]() -> std::optional<json> {
        const QModelIndex current = page.results_table->currentIndex();
        if (!current.isValid()) return std::nullopt;
        return page.results_model()->track_at(current.row());
    };
    strip->attach(services);
    search(QStringLiteral("many"));
    settle();
    const QModelIndex third = page.results_model()->index(2, 1);
    const long long picked = page.results_model()->row_at(2)->id.value_or(-1);
    // The same bpm that track() gives this id.
    const int bpm = static_cast<int>(100 + picked % 7);
    QTest::mouseClick(page.results_table->viewport(), Qt::LeftButton, {},
                      page.results_table->visualRect(third).center());
    // The strip updates after a selection delay, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->shown_track_id() == picked; }, 5000));
    // Stands in for a track that is playing.
    strip->_current_preview_track_id = picked;  // as after Play
    const QString title = strip->preview_title_lbl->text();

    // Refreshes that do not find the row again leave the strip alone.
    const std::function<void()> moves[] = {
        [&] { page.next_btn->click(); },
        [&] { page.results_per_page_combo->setCurrentText(QStringLiteral("50")); },
        [&] { page.filter_panel->filter_bpm_range->setValues(bpm < 106 ? bpm + 1 : 0, bpm < 106 ? 300 : bpm - 1); },
    };
    for (const auto& move : moves) {
        move();
        settle();
        // Waits past the selection delay, so any delayed update would already have reached the
        // strip.
        QTest::qWait(PreviewStrip::SELECTION_DELAY_MS + 60);
        EXPECT_EQ(strip->shown_track_id(), picked);
        EXPECT_EQ(strip->_current_preview_track_id, picked);
        EXPECT_EQ(strip->preview_title_lbl->text(), title);
    }

    // A refresh that restores the row fills the strip again at once.
    page.filter_panel->filter_bpm_range->setValues(0, 300);
    settle();
    strip->_clear_preview(QStringLiteral("No track selected"));
    const int row = page.results_model()->row_for_track_id(QString::number(picked));
    ASSERT_GE(row, 0);
    page.results_table->selectionModel()->setCurrentIndex(page.results_model()->index(row, 0),
                                                          QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    // Sorting is a refresh that finds the current row again and refills the strip.
    page.results_table->horizontalHeader()->sectionClicked(3);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->shown_track_id() == picked; }, 5000));

    // An empty page clears it; the playing track is forgotten.
    page.filter_panel->filter_bpm_range->setValues(250, 300);
    settle();
    EXPECT_EQ(strip->preview_title_lbl->text(), QStringLiteral("No track selected"));
    EXPECT_FALSE(strip->shown_track_id());
    EXPECT_FALSE(strip->_current_preview_track_id);
}

}  // namespace
