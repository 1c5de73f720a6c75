// The search preload against scripted stores: page counts and the result
// window, failed and window-limit pages, next links, duplicates.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "gui/search/search_preloader.h"

using namespace veltrano;
using nlohmann::json;

namespace {

// A store of `total` tracks with ids 1..total, 150 per page.
struct ScriptedStore {
    long long total = 0;
    long long reported_total = -1;          // -1: the real total
    std::map<int, int> failures;            // page -> times it fails
    std::set<int> window_limited;           // pages answered "Result window is too large"
    std::mutex mutex;
    std::vector<int> requested;

    JsonList page_tracks(int page) const {
        JsonList out;
        for (long long id = (page - 1) * 150LL + 1; id <= std::min<long long>(total, page * 150LL); ++id)
            out.push_back(json{{"id", id}, {"name", "t"}});
        return out;
    }
    SearchSource source() {
        return SearchSource{
            [this](const std::string&, int page, int per_page) {
                EXPECT_EQ(per_page, 150);
                {
                    std::lock_guard lock(mutex);
                    requested.push_back(page);
                    if (failures[page] > 0) {
                        --failures[page];
                        throw std::runtime_error("API napaka 500 na /catalog/search/: boom");
                    }
                }
                if (window_limited.count(page))
                    throw std::runtime_error("API napaka 400 na /catalog/search/: Result window is too large");
                SearchPageMeta meta;
                meta.total = reported_total >= 0 ? reported_total : total;
                meta.per_page = 150;
                return std::make_pair(page_tracks(page), meta);
            },
            [](const std::string&) -> NextPage { throw std::runtime_error("no links here"); },
        };
    }
};

struct Sink {
    std::vector<QString> statuses;
    std::vector<SearchSnapshot> snapshots;
    PreloadSinks sinks() {
        return {[this](const QString& text) { statuses.push_back(text); },
                [this](SearchSnapshot s) { snapshots.push_back(std::move(s)); }};
    }
    bool has_status(const QString& text) const {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }
};

std::vector<long long> ids(const RowList& rows) {
    std::vector<long long> out;
    for (const RowPtr& row : rows) out.push_back(row->id.value_or(-1));
    return out;
}

TEST(SearchPreload, ResultWindowCapsALargeTotalAtSixtySevenPages) {
    ScriptedStore store;
    store.total = 25000;
    Sink sink;
    const SharedRows rows = _preload_all_search_results(store.source(), "q", 25, sink.sinks());
    EXPECT_EQ(rows->size(), 10000u);
    EXPECT_EQ(store.requested.size(), 67u);
    EXPECT_TRUE(sink.has_status(QStringLiteral("API result window limit: loading first 10000 of 25000 results")));
    EXPECT_TRUE(sink.has_status(QStringLiteral("Loading search pages: 67/67")));
    // Page order, whatever order the pages completed in.
    const auto got = ids(*rows);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    ASSERT_EQ(sink.snapshots.size(), 2u);
    EXPECT_EQ(sink.snapshots[0].rows->size(), 150u);
    EXPECT_EQ(sink.snapshots[0].message, QStringLiteral("Showing first 150 result(s); loading remaining pages..."));
    EXPECT_EQ(sink.snapshots[1].message, QStringLiteral("Loaded 10000 result(s)"));
    EXPECT_EQ(sink.snapshots[1].total_hint, 10000);
}

TEST(SearchPreload, OnePageTotalFetchesNothingMore) {
    ScriptedStore store;
    store.total = 120;
    Sink sink;
    EXPECT_EQ(_preload_all_search_results(store.source(), "q", 25, sink.sinks())->size(), 120u);
    EXPECT_EQ(store.requested, std::vector<int>{1});
}

TEST(SearchPreload, FailedPagesRetryOnceAndWindowLimitPagesCountAsEmpty) {
    ScriptedStore store;
    store.total = 900;  // 6 pages
    store.failures = {{5, 1}, {3, 1}};
    store.window_limited = {6};
    Sink sink;
    const SharedRows rows = _preload_all_search_results(store.source(), "q", 25, sink.sinks());
    EXPECT_EQ(rows->size(), 750u);  // page 6 empty
    EXPECT_TRUE(sink.has_status(QStringLiteral("Retrying page 3/6")));
    EXPECT_TRUE(sink.has_status(QStringLiteral("Retrying page 5/6")));
    // The window-limit page does not count as done.
    EXPECT_TRUE(sink.has_status(QStringLiteral("Loading search pages: 5/6")));
    EXPECT_FALSE(sink.has_status(QStringLiteral("Loading search pages: 6/6")));
    const auto order = ids(*rows);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    EXPECT_TRUE(sink.snapshots.back().failure.isEmpty());

    // A second failure of the same page keeps the other pages and says what is missing.
    ScriptedStore failing;
    failing.total = 450;
    failing.failures = {{2, 2}};
    Sink none;
    EXPECT_EQ(_preload_all_search_results(failing.source(), "q", 25, none.sinks())->size(), 300u);
    const QString failure = QStringLiteral("1 of 3 result pages could not be loaded: Store error 500 at /catalog/search/: boom");
    EXPECT_EQ(none.snapshots.back().failure, failure);
    EXPECT_EQ(none.snapshots.back().message, QStringLiteral("Loaded 300 result(s); ") + failure);
    // A failing first page fails at once, before any snapshot.
    ScriptedStore first;
    first.total = 450;
    first.failures = {{1, 1}};
    Sink nothing;
    EXPECT_THROW(_preload_all_search_results(first.source(), "q", 25, nothing.sinks()), std::runtime_error);
    EXPECT_TRUE(nothing.snapshots.empty());
}

// Next links only: the first page may be empty, or the store gives no count.
struct LinkedStore {
    int pages;
    bool empty_first;
    int link_reads = 0;
    SearchSource source() {
        return SearchSource{
            [this](const std::string&, int, int) {
                SearchPageMeta meta;
                JsonList tracks;
                if (!empty_first) tracks = {json{{"id", 1}}, json{{"id", 2}}};
                meta.total = static_cast<long long>(tracks.size());  // no count: the page's length
                meta.next_url = "/v4/catalog/search/?page=2";
                return std::make_pair(tracks, meta);
            },
            [this](const std::string& url) {
                ++link_reads;
                const int page = std::stoi(url.substr(url.find("page=") + 5));
                NextPage next;
                // Page 3 repeats an earlier id and a track without an integer id.
                next.tracks = {json{{"id", page * 10}}, json{{"id", "text"}}};
                if (page == 3) next.tracks.push_back(json{{"id", 20}});
                if (page < pages) next.next_url = "/v4/catalog/search/?page=" + std::to_string(page + 1);
                return next;
            },
        };
    }
};

TEST(SearchPreload, NextLinksWhenTheStoreGivesNoTotal) {
    LinkedStore capped{500, true};
    Sink sink;
    const SharedRows rows = _preload_all_search_results(capped.source(), "q", 25, sink.sinks());
    EXPECT_EQ(capped.link_reads, 119);  // page 1 counts: the 120th page is the last read
    EXPECT_TRUE(sink.has_status(QStringLiteral("Preloading search pages: 120/?")));
    EXPECT_EQ(rows->size(), 119u * 2);  // ids without an integer form are all kept

    LinkedStore counted{4, false};
    Sink other;
    const auto got = ids(*_preload_all_search_results(counted.source(), "q", 25, other.sinks()));
    EXPECT_EQ(got, (std::vector<long long>{1, 2, 20, -1, 30, -1, 40, -1}));
}

TEST(SearchPreload, OvertakenSearchEndsEarly) {
    ScriptedStore store;
    store.total = 3000;
    veltrano::LatestOnly searches;
    const auto ticket = searches.next();
    searches.next();  // a newer search
    Sink sink;
    _preload_all_search_results(store.source(), "q", 25, sink.sinks(), ticket);
    EXPECT_EQ(store.requested, std::vector<int>{1});
}

}  // namespace
