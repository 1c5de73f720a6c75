// Track search: page metadata, next links, whole-result collection and
// concurrent page fetches on one client.
#include <gmock/gmock.h>

#include <functional>
#include <mutex>
#include <thread>

#include "api_test_fixture.h"
#include "errors.h"

namespace veltrano::api_test {
namespace {

using nlohmann::json;

// /v4/catalog/search/ answers through a handler the test may swap.
class SearchTest : public ApiTest {
protected:
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A single route copies the current handler under the lock and calls it after releasing the
    // lock. This lets answer_with swap answers between cases without making concurrent requests
    // wait on each other.
    SearchTest() {
        srv().Get("/v4/catalog/search/", [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            answer(req, res);
        });
    }
    void answer_with(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // The body is captured by value, so the caller's json may go out of scope.
    void answer_json(const json& body) {
        answer_with([body](const httplib::Request&, httplib::Response& res) { reply_json(res, body); });
    }

private:
    std::mutex mutex_;
    Answer answer_;
};

// One expected reading of a search page. An empty has_next means the answer gave no sign either
// way, and an empty next_url means no link was given.
struct MetaCase {
    const char* name;
    json answer;
    std::size_t tracks;
    long long total;
    long long page;
    long long per_page;
    std::optional<bool> has_next;
    std::optional<std::string> next_url;
};

TEST_F(SearchTest, PageMetadataFollowsTheAnswersShape) {
    const json three = make_tracks(3);
    // Fallbacks traced by these rows. Without "count", total is the number of tracks read. Without
    // "page", page is the requested 3. Without a page size, per_page is the number of tracks read,
    // or the requested 25 when that number and the given value are 0. A null or empty "next" sets
    // has_next to false, and an absent one leaves it unset. An empty "count" text falls back to
    // the top-level "count" (50), and "page_size" stands in for "per_page".
    const MetaCase cases[] = {
        {"paged, count as text with a comma",
         {{"tracks", {{"data", three}, {"count", "1,234"}, {"page", 2}, {"per_page", 3},
                      {"next", "https://x/v4/catalog/search/?page=3"}}}},
         3, 1234, 2, 3, true, "https://x/v4/catalog/search/?page=3"},
        {"list without any paging members", {{"tracks", make_tracks(20)}}, 20, 20, 3, 20,
         std::nullopt, std::nullopt},
        {"paged, next is null", {{"tracks", {{"data", three}, {"count", 9}, {"next", nullptr}}}}, 3, 9,
         3, 3, false, std::nullopt},
        {"paged, no next anywhere", {{"tracks", {{"data", three}}}}, 3, 3, 3, 3, std::nullopt,
         std::nullopt},
        {"paged, next only at the top",
         {{"tracks", {{"data", three}}}, {"next", "/v4/catalog/search/?page=4"}}, 3, 3, 3, 3, true,
         "/v4/catalog/search/?page=4"},
        {"paged, per_page 0 on an empty page",
         {{"tracks", {{"data", json::array()}, {"per_page", 0}, {"count", 0}}}}, 0, 0, 3, 25,
         std::nullopt, std::nullopt},
        {"paged, top-level fallbacks",
         {{"tracks", {{"data", three}, {"count", ""}}}, {"count", 50}, {"page", "4"}, {"page_size", "10"}},
         3, 50, 4, 10, std::nullopt, std::nullopt},
        {"list, per_page 0 on an empty page", {{"results", json::array()}, {"per_page", 0}, {"next", ""}},
         0, 0, 3, 25, false, std::nullopt},
        {"list in results with counts",
         {{"results", three}, {"count", "3/10"}, {"page", 7}, {"per_page", 50}, {"next", "n"}}, 3, 3, 7,
         50, true, "n"},
        // Numbers and texts among the tracks are no tracks (they became empty rows).
        {"paged, entries that are no records",
         {{"tracks", {{"data", {1, three[0], "x", nullptr, three[1]}}, {"count", 2}}}}, 2, 2, 3, 2, std::nullopt,
         std::nullopt},
        {"list, entries that are no records", {{"tracks", {three[0], 7}}}, 1, 1, 3, 1, std::nullopt, std::nullopt},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_json(c.answer);
        // Asks for page 3 with 25 per page. Those two numbers are the fallbacks seen above.
        const auto [tracks, meta] = api().fetch_search_tracks_page("house", 3, 25);
        EXPECT_EQ(tracks.size(), c.tracks);
        EXPECT_EQ(meta.total, c.total);
        EXPECT_EQ(meta.page, c.page);
        EXPECT_EQ(meta.per_page, c.per_page);
        EXPECT_EQ(meta.has_next, c.has_next);
        EXPECT_EQ(meta.next_url, c.next_url);
    }
    // Fetching a page changes no client state.
    EXPECT_TRUE(api().results().empty());
    // Fetching a single page neither stores results nor registers tracks.
    EXPECT_EQ(api().registry_size(), 0u);
}

TEST_F(SearchTest, QueryCarriesTheFourParametersAndNonEmptyFilters) {
    answer_json({{"tracks", json::array()}});
    start();
    // The call passes q, type, per_page and page, plus filters. An empty text and a nullopt filter
    // are left out, and an extra key that repeats a base parameter replaces it.
    api().fetch_search_tracks_page("deep house", 2, 150,
                                   {{"genre_id", "12"}, {"label_id", ""}, {"bpm", std::nullopt},
                                    {"type", "tracks"}, {"per_page", "100"}});
    const auto calls = store.requests_to("/v4/catalog/search/");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param("q"), "deep house");
    EXPECT_EQ(calls[0].param("type"), "tracks");
    EXPECT_EQ(calls[0].param("per_page"), "100");  // an extra key overrides
    EXPECT_EQ(calls[0].param("page"), "2");
    EXPECT_EQ(calls[0].param("genre_id"), "12");
    EXPECT_EQ(calls[0].params.count("label_id"), 0u);
    EXPECT_EQ(calls[0].params.count("bpm"), 0u);
}

TEST_F(SearchTest, AnswersTheParserCannotReadBecomeTheClientsError) {
    start();
    // Nesting 100000 levels deep is far past the parser's depth bound.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The first body overflows a double, the second nests too deeply inside a valid start, and the
    // third nests too deeply from its first byte.
    const std::string bodies[] = {
        R"({"tracks": {"data": [], "count": 1e388}})",
        R"({"tracks": {"data": )" + deep + "}}",
        deep,
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 40));
        answer_with([body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        try {
            api().fetch_search_tracks_page("x");
            ADD_FAILURE() << "no error";
        } catch (const VeltranoError& e) {
            // The message names the path without the "/v4" base.
            EXPECT_THAT(e.what(), ::testing::StartsWith("Neveljaven JSON v odgovoru API-ja na /catalog/search/: "));
        }
        // Following a next link reads its answer through the same guarded parse.
        EXPECT_THROW(api()._fetch_tracks_page_from_next_url("/catalog/search/?page=2"), VeltranoError);
    }
    // An error answer that deep is shown as text.
    answer_with([deep](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(deep, "application/json");
    });
    try {
        api().fetch_search_tracks_page("x");
        ADD_FAILURE() << "no error";
    } catch (const ApiError& e) {
        EXPECT_EQ(std::string(e.what()), "API napaka 500 na /catalog/search/: " + deep.substr(0, 200));
    }
}

// The parser's English text ("[json.exception.parse_error.101] ... syntax
// error") said nothing to a user; the error names what came instead.
TEST_F(SearchTest, AnAnswerThatIsNotJsonIsDescribedByItsStart) {
    start();
    // The 12-character tag plus 48 "x" make 60 characters. The expected reason shows exactly that
    // much and then an ellipsis.
    const std::string page = "<html><body>" + std::string(100, 'x') + "</body></html>";
    // Leading control bytes are dropped from the shown start, while the trailing 0xff stays. A
    // whitespace-only body gets its own reason. The 21-character truncated object fails at
    // character 22, one past its end. An overflowing number is reported by the parser's error id
    // instead of a position.
    const std::vector<std::pair<std::string, std::string>> cases{
        {page, "odgovor ni JSON (napaka pri znaku 1), začne se z: <html><body>" + std::string(48, 'x') + "…"},
        {std::string("\x00\x01garbage\xff", 11), "odgovor ni JSON (napaka pri znaku 1), začne se z: garbage\xff"},
        {" \n", "odgovor je prazen"},
        {"{\"tracks\": {\"data\": [", "odgovor ni JSON (napaka pri znaku 22), začne se z: {\"tracks\": {\"data\": ["},
        {R"({"tracks": {"data": [], "count": 1e388}})", "odgovora ni mogoče prebrati (napaka 406)"},
    };
    for (const auto& [body, reason] : cases) {
        SCOPED_TRACE(reason);
        // Every case is served as text/html, so the reason depends on the body alone.
        answer_with([body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
        try {
            api().fetch_search_tracks_page("x");
            ADD_FAILURE() << "no error";
        } catch (const VeltranoError& e) {
            EXPECT_EQ(std::string(e.what()), "Neveljaven JSON v odgovoru API-ja na /catalog/search/: " + reason);
        }
    }
}

TEST_F(SearchTest, AnAnswerThatIsNotAnObjectIsAnError) {
    start();
    // An answer that parses but is an array is refused just like one that does not parse.
    answer_json(json::array({1, 2}));
    EXPECT_THROW(api().fetch_search_tracks_page("x"), VeltranoError);
    answer_with([](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>maintenance</html>", "text/html");
    });
    EXPECT_THROW(api().fetch_search_tracks_page("x"), VeltranoError);
}

TEST_F(SearchTest, SearchTracksStoresResultsPagingAndRegistry) {
    answer_json({{"tracks", {{"data", make_tracks(2, 10)}, {"count", 40}, {"page", 1}, {"per_page", 2},
                             {"next", "/v4/catalog/search/?page=2"}}}});
    start();
    // A release search first sets the type to "releases", so the test can show that search_tracks
    // resets it.
    api().search_releases("x");  // leaves the type at "releases"
    // Unlike fetch_search_tracks_page, this call stores the tracks and the page metadata on the
    // client and registers the tracks.
    const JsonList tracks = api().search_tracks("x", 1, 2);
    EXPECT_EQ(tracks.size(), 2u);
    EXPECT_EQ(api().results(), tracks);
    EXPECT_EQ(api().current_result_type(), "tracks");
    EXPECT_EQ(api().last_total_count(), 40);
    EXPECT_EQ(api().last_page(), 1);
    EXPECT_EQ(api().last_per_page(), 2);
    EXPECT_EQ(api().last_has_next(), true);
    EXPECT_EQ(api().last_next_url(), "/v4/catalog/search/?page=2");
    // make_tracks(2, 10) gave ids 10 and 11. Both are integers, so both are registered.
    EXPECT_TRUE(api().registered_track(10));
    EXPECT_TRUE(api().registered_track(11));
}

TEST_F(SearchTest, ReleaseSearchReadsItsShapes) {
    start();
    const json releases = json::array({{{"id", 7}, {"name", "EP"}}});
    // The paged "releases"/"data" shape, a bare "releases" list and "results" all give the same
    // list.
    for (const json& answer : {json{{"releases", {{"data", releases}}}}, json{{"releases", releases}},
                               json{{"results", releases}}}) {
        SCOPED_TRACE(answer.dump());
        answer_json(answer);
        EXPECT_EQ(api().search_releases("ep", 3), JsonList(releases.begin(), releases.end()));
        EXPECT_EQ(api().current_result_type(), "releases");
    }
    // The last request carried type "releases" and the default 25 per page.
    EXPECT_EQ(store.requests_to("/v4/catalog/search/").back().param("type"), "releases");
    EXPECT_EQ(store.requests_to("/v4/catalog/search/").back().param("per_page"), "25");
    EXPECT_FALSE(api().registered_track(7));  // releases are not tracks
}

// --- next links ---

TEST_F(ApiTest, NextLinksAreMadeAbsolute) {
    // No traffic: only the addresses matter.
    VeltranoAPI client(config(), StoreAddresses{"https://api.store.test/v4", kWebDomain});
    // Blank links give an empty result, and surrounding spaces are trimmed. Absolute links stay as
    // they are, even for another host, and scheme-relative ones gain https. A leading "/" is
    // appended to the full base including "/v4", which doubles a "/v4" path. A scheme-less link
    // that contains the API host is taken from the host onward, and anything before the host is
    // dropped. Relative paths and a bare query join the base after a "/".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {" https://api.store.test/v4/catalog/search/?page=2 ", "https://api.store.test/v4/catalog/search/?page=2"},
        {"http://other.example/x?page=2", "http://other.example/x?page=2"},
        {"//api.store.test/v4/x?page=2", "https://api.store.test/v4/x?page=2"},
        {"/catalog/search/?q=a&page=2", "https://api.store.test/v4/catalog/search/?q=a&page=2"},
        {"/v4/catalog/search/?page=2", "https://api.store.test/v4/v4/catalog/search/?page=2"},
        {"api.store.test/v4/catalog/?page=2", "https://api.store.test/v4/catalog/?page=2"},
        {"junk api.store.test/v4/catalog/?page=2", "https://api.store.test/v4/catalog/?page=2"},
        {"catalog/search/?page=3", "https://api.store.test/v4/catalog/search/?page=3"},
        {"?page=3", "https://api.store.test/v4/?page=3"},
        {"/", "https://api.store.test/v4/"},
    };
    for (const auto& [link, expected] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(client._normalize_next_url(link), expected);
    }
}

TEST_F(SearchTest, FollowingANextLinkAlwaysAsksTheApiHost) {
    // The first track id is 100 times the requested page, so each row can show which page was
    // actually asked for.
    answer_with([](const httplib::Request& req, httplib::Response& res) {
        reply_json(res, {{"tracks", {{"data", make_tracks(2, std::stoi(req.get_param_value("page")) * 100)},
                                     {"next", "/v4/catalog/search/?page=9"},
                                     {"count", "77"}}}});
    });
    start();
    // The host text embedded in the CDN-style paths below.
    const std::string host = "127.0.0.1:" + std::to_string(store.port());
    struct Case {
        std::string link;
        std::string page;
    };
    // Each link, however it names its host, must reach the local store at the search path with the
    // expected page. Repeated "page" keys keep the last value, and empty parameters are dropped.
    const Case cases[] = {
        {"/v4/catalog/search/?q=a&page=2", "2"},                          // doubled /v4 after resolving
        {store.base_url() + "/v4/catalog/search/?page=3&page=4&empty=", "4"},  // last value wins
        {"http://evil.example/v4/v4/catalog/search/?page=5", "5"},        // foreign host, our host asked
        {"https://cdn.example/" + host + "/v4/catalog/search/?page=6", "6"},  // host buried in the path
        {"catalog/search/?page=7", "7"},
        {"https://cdn.example/cache/" + host + "/v4/catalog/search/?page=11", "11"},  // host deeper in the path
        // Normalised before use: dot segments inside the API path, escaped unreserved characters.
        {store.base_url() + "/v4/catalog/./x/../search/?page=12", "12"},
        {store.base_url() + "/v4/catalog/%73earch/?page=13", "13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        store.clear_requests();
        const NextPage next = api()._fetch_tracks_page_from_next_url(c.link);
        const auto calls = store.requests();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].path, "/v4/catalog/search/");
        EXPECT_EQ(calls[0].param("page"), c.page);
        EXPECT_EQ(calls[0].params.count("page"), 1u);
        EXPECT_EQ(calls[0].params.count("empty"), 0u);
        ASSERT_EQ(next.tracks.size(), 2u);
        EXPECT_EQ(next.tracks[0]["id"], std::stoi(c.page) * 100);
        // The next link in the answer is returned as given and is not resolved.
        EXPECT_EQ(next.next_url, "/v4/catalog/search/?page=9");
        // A "count" given as text "77" is read as 77.
        EXPECT_EQ(next.count, 77);
    }

    // Only "&" separates query pairs.
    store.clear_requests();
    // A ";" stays inside the value, so "q" arrives as "rock;roll".
    api()._fetch_tracks_page_from_next_url("/v4/catalog/search/?q=rock;roll&page=8");
    ASSERT_EQ(store.requests().size(), 1u);
    EXPECT_EQ(store.requests()[0].param("q"), "rock;roll");
    EXPECT_EQ(store.requests()[0].param("page"), "8");

    store.clear_requests();
    // A blank link gives an empty page with no next link and count 0, and sends no request.
    const NextPage none = api()._fetch_tracks_page_from_next_url("  ");
    EXPECT_TRUE(none.tracks.empty());
    EXPECT_FALSE(none.next_url);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(store.requests().empty());

    // With the list shape, the count comes from the top level and there is no next link.
    answer_json({{"tracks", make_tracks(1)}, {"count", 4}});
    const NextPage listed = api()._fetch_tracks_page_from_next_url("/catalog/search/?page=2");
    EXPECT_EQ(listed.tracks.size(), 1u);
    EXPECT_FALSE(listed.next_url);
    EXPECT_EQ(listed.count, 4);
}

TEST_F(SearchTest, NextLinksLeavingTheApiPathAreRefusedAndNeverRequested) {
    answer_json({{"tracks", make_tracks(1)}});
    start();
    const std::string base = store.base_url();
    const std::string host = "127.0.0.1:" + std::to_string(store.port());
    // Each link would leave the API path or carry forbidden bytes: plain or %2e-escaped dot
    // segments above "/v4", an escaped slash or backslash, a NUL either escaped or raw, or a
    // terminal escape sequence.
    const std::string links[] = {
        base + "/v4/../../auth/o/token/?page=2",
        base + "/v4/v4/../../../x?page=2",
        "/v4/../../x?page=2",
        "../x?page=2",
        base + "/v4/%2e%2e/%2E%2E/x?page=2",
        base + "/v4/catalog/..%2F..%2Fx?page=2",
        base + "/v4/catalog/search/%00/?page=2",
        "https://cdn.example/cache/" + host + "/v4/../x?page=2",
        base + "/v4/..",
        base + "/v4/../../x" + std::string(1, '\0') + "/v4/catalog/search/?page=2",
        base + "/v4/catalog/search/\x1b[2J?page=2",
        // Escapes at the very end of the path.
        base + "/v4/catalog/search/%00",
        base + "/v4/catalog/search/..%2F?page=2",
        base + "/v4/catalog/search%5C?page=2",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        EXPECT_THROW(api()._fetch_tracks_page_from_next_url(link), VeltranoError);
    }
    // The store saw nothing, so every link was refused before any request was sent.
    EXPECT_TRUE(store.requests().empty());
}

// --- whole-result collection ---

// Pages of `per_page` tracks; page p holds ids from `first_id(p)`; a next
// link points at p+1 until `last_page`.
json collection_page(int page, int size, int first_id, int last_page, std::optional<int> count) {
    json tracks = {{"data", make_tracks(size, first_id)}};
    // Without a count the answer has no "count" member, which lets cases test stopping by links or
    // page limits alone.
    if (count) tracks["count"] = *count;
    // A null "next" on the last page marks the end of the links.
    tracks["next"] = page < last_page ? json("/v4/catalog/search/?q=x&page=" + std::to_string(page + 1))
                                      : json(nullptr);
    return {{"tracks", tracks}};
}

TEST_F(SearchTest, SearchAllStopsWhenTheStoreRepeatsItsLastPage) {
    answer_with([](const httplib::Request& req, httplib::Response& res) {
        const int page = std::stoi(req.get_param_value("page"));
        // From page 3 on the store answers page 2 again.
        const int shown = std::min(page, 2);
        // Page 1 gives ids 1–3, and every page from 2 on gives ids 4–6. The advertised total of
        // 1000 and the next links would otherwise keep the collection going.
        json body = collection_page(page, 3, 1 + (shown - 1) * 3, 99, 1000);
        // Page 1 also carries a record without an id. It is kept once, after ids 1–3.
        if (page == 1) body["tracks"]["data"].push_back({{"name", "no id"}});
        reply_json(res, body);
    });
    start();
    const JsonList all = api().search_tracks_all("x", 3, 60);
    // The third request brings no new id, so the collection stops there.
    EXPECT_EQ(store.requests_to("/v4/catalog/search/").size(), 3u);
    // Ids 1..6 once each, and the record without an id.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[3], (json{{"name", "no id"}}));
    EXPECT_EQ(all.back()["id"], 6);
    EXPECT_EQ(api().results(), all);
    // The stored total is the 7 records collected, not the store's 1000. The page fields describe
    // the collection as page 1 with no next link.
    EXPECT_EQ(api().last_total_count(), 7);
    EXPECT_EQ(api().last_page(), 1);
    EXPECT_EQ(api().last_per_page(), 3);
    EXPECT_EQ(api().last_has_next(), false);
    EXPECT_FALSE(api().last_next_url());
    // Six ids register, and the record without an id does not.
    EXPECT_EQ(api().registry_size(), 6u);
}

TEST_F(SearchTest, SearchAllStopsAtTheTotalTheLastLinkOrMaxPages) {
    struct Case {
        const char* name;
        int last_page;
        std::optional<int> count;
        int max_pages;
        std::size_t requests;
        std::size_t tracks;
    };
    // Three tracks per page. With totals 5 and 6, the 6 tracks after page 2 suffice even though a
    // link remains. A null link after page 2 stops at 2 requests. A page limit of 3 stops at 9
    // tracks.
    const Case cases[] = {
        {"total reached", 99, 5, 60, 2, 6},
        {"total reached exactly while a next link remains", 99, 6, 60, 2, 6},
        {"no next link", 2, 1000, 60, 2, 6},
        {"max pages", 99, 1000, 3, 3, 9},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is copied in because the handler runs on server threads and outlives the loop
        // iteration.
        answer_with([c](const httplib::Request& req, httplib::Response& res) {
            const int page = std::stoi(req.get_param_value("page"));
            reply_json(res, collection_page(page, 3, 1 + (page - 1) * 3, c.last_page, c.count));
        });
        store.clear_requests();
        EXPECT_EQ(api().search_tracks_all("x", 3, c.max_pages).size(), c.tracks);
        EXPECT_EQ(store.requests().size(), c.requests);
    }
}

// --- concurrency ---

TEST_F(SearchTest, SixteenThreadsShareOneClient) {
    answer_with([](const httplib::Request& req, httplib::Response& res) {
        // The query is "q" followed by the thread number. The first id encodes that number and the
        // page: thread 2 asking for page 4 expects 2040.
        const int who = std::stoi(req.get_param_value("q").substr(1));
        const int page = std::stoi(req.get_param_value("page"));
        json data = json::array();
        for (int k = 0; k < 3; ++k) data.push_back({{"id", who * 1000 + page * 10 + k}});
        reply_json(res, {{"tracks", {{"data", data}, {"count", who}, {"page", page}}}});
    });
    start();
    constexpr int kThreads = 16;
    constexpr int kRounds = 4;
    // Each thread writes only its own slot, and failures are checked after join instead of through
    // assertions on worker threads.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int round = 0; round < kRounds; ++round) {
                    const int page = t + 1 + round;
                    const auto [tracks, meta] = api().fetch_search_tracks_page("q" + std::to_string(t), page, 3);
                    // Thread 0 receives count 0, so its total falls back to the 3 tracks read.
                    if (tracks.size() != 3 || tracks[0]["id"] != t * 1000 + page * 10 ||
                        meta.page != page || meta.total != (t == 0 ? 3 : t))
                        failures[t] = "wrong answer in round " + std::to_string(round);
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    // 16 threads × 4 rounds, with every request reaching the store once.
    EXPECT_EQ(store.requests().size(), static_cast<std::size_t>(kThreads * kRounds));
    // Never more connections than callers at once: later rounds reuse them.
    EXPECT_LE(api().session.connections_opened(), kThreads);
    EXPECT_GE(api().session.connections_opened(), 1);
}

}  // namespace
}  // namespace veltrano::api_test
