// The shared readings of the request layer: integers, result lists, paging,
// track normalisation and the registry.
#include <gmock/gmock.h>

#include <limits>
#include <mutex>
#include <vector>

#include "api/api_support.h"
#include "api_test_fixture.h"
#include "errors.h"

namespace veltrano::api_test {
namespace {

using nlohmann::json;

TEST(ApiToInt, ReadsTheStoresNumbersTolerantly) {
    // The default is a value no case expects from its input, so a row that falls back to it cannot
    // pass by accident.
    const long long d = -99;
    struct Case {
        json value;
        long long expected;
    };
    // Expected readings per row. Doubles are cut toward zero (7.9 → 7, -7.9 → -7). Booleans,
    // infinity, NaN and doubles outside long long (1e300) give the default. Text is trimmed and
    // read up to a "/" ("3/10" → 3). Commas and dots inside text are skipped ("12.5" → 125,
    // "1,234" → 1234). A sign is taken only in front ("1-2" fails). Blank text, a lone sign and
    // twenty nines give the default.
    const Case cases[] = {
        {json(), d},                   // absent / null
        {json(true), d},
        {json(false), d},
        {json(7.9), 7},
        {json(-7.9), -7},
        {json(std::numeric_limits<double>::infinity()), d},
        {json(std::numeric_limits<double>::quiet_NaN()), d},
        {json(1e300), d},
        {json(12), 12},
        {json("  42  "), 42},
        {json("3/10"), 3},
        {json(" 4 / 9"), 4},
        {json("12.5"), 125},
        {json("1,234"), 1234},
        {json("-"), d},
        {json("abc"), d},
        {json("-7"), -7},
        {json("+5"), 5},
        {json("1-2"), d},
        {json(""), d},
        {json("   "), d},
        {json("99999999999999999999"), d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(VeltranoAPI::_to_int(c.value, d), c.expected);
    }
    // Without a second argument the default is 0.
    EXPECT_EQ(VeltranoAPI::_to_int(json()), 0);
}

TEST(ApiParseBounded, AcceptsTheDepthBoundAndRefusesOneLevelMore) {
    using api_support::MAX_JSON_DEPTH;
    // Builds `depth` levels that alternate between an array (even i) and an object with key "a"
    // (odd i). For depth 3 this gives `[{"a":[1]}]`. Both bracket kinds are therefore counted
    // against the bound.
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += i % 2 ? "{\"a\":" : "[";
        text += "1";
        // Closes in reverse so each closer matches the opener at the same i.
        for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
        return text;
    };
    EXPECT_NO_THROW(api_support::parse_bounded(nested(MAX_JSON_DEPTH)));
    EXPECT_THROW(api_support::parse_bounded(nested(MAX_JSON_DEPTH + 1)), api_support::JsonTooDeep);
}

// A bare array is read directly. For an object, "results" wins over "tracks" whenever it yields a
// list.
TEST(ApiExtractResults, PrefersResultsThenTracksThenTheArray) {
    const json a{{"id", 1}}, b{{"id", 2}};
    EXPECT_EQ(VeltranoAPI::_extract_results(json::array({a, b})), (JsonList{a, b}));
    EXPECT_EQ(VeltranoAPI::_extract_results(json{{"results", {a}}, {"tracks", {b}}}), (JsonList{a}));
    // Here "results" holds no list of records, so the reading falls through to "tracks".
    EXPECT_EQ(VeltranoAPI::_extract_results(json{{"results", {{"a", 1}}}, {"tracks", {a, b}}}), (JsonList{a, b}));
    // Only records: a number or a text in a list was shown as an empty playlist or track.
    EXPECT_EQ(VeltranoAPI::_extract_results(json::array({1, a, "x", nullptr, json::array(), b})), (JsonList{a, b}));
    // A "results" list with no objects gives nothing, and the reading does not fall through to
    // another member.
    EXPECT_TRUE(VeltranoAPI::_extract_results(json{{"results", {1, 2, 3}}}).empty());
    // The paged shape "tracks"/"data" is read too, with the same rule that only objects are kept.
    EXPECT_TRUE(VeltranoAPI::_extract_results(json{{"tracks", {{"data", {1}}}}}).empty());
    EXPECT_TRUE(VeltranoAPI::_extract_results(json("text")).empty());
    EXPECT_TRUE(VeltranoAPI::_extract_results(json()).empty());
}

// An object under "track" replaces its wrapper. A "track" member that is not an object leaves the
// item whole. Items that are not objects, such as 3, are dropped.
TEST(ApiNormalizeTrackItems, UnwrapsTrackMembersAndDropsNonObjects) {
    const JsonList items{json{{"track", {{"id", 1}}}, {"position", 1}}, json{{"id", 2}}, json(3),
                         json{{"id", 4}, {"track", "not an object"}}};
    EXPECT_EQ(VeltranoAPI::_normalize_track_items(items),
              (JsonList{json{{"id", 1}}, json{{"id", 2}}, json{{"id", 4}, {"track", "not an object"}}}));
}

// Serves pages of scripted sizes, ids counting on across pages.
class PaginateTest : public ApiTest {
protected:
    // For a request for page p, the handler serves sizes[p-1] tracks whose ids continue from the
    // earlier pages. For example, with sizes {50, 49, 50}, page 2 starts at id 51 and holds 49
    // tracks. A page beyond the script holds none.
    PaginateTest() {
        srv().Get("/v4/list/", [this](const httplib::Request& req, httplib::Response& res) {
            std::vector<int> sizes;
            {
                // The handler runs on server threads while the test calls set_sizes, so it works
                // on a copy taken under the lock.
                std::lock_guard lock(mutex_);
                sizes = sizes_;
            }
            const int page = std::stoi(req.get_param_value("page"));
            int first = 1;
            // The `p <= sizes.size()` guard keeps the sum inside the script when a page past its
            // end is asked for.
            for (int p = 1; p < page && p <= static_cast<int>(sizes.size()); ++p) first += sizes[p - 1];
            const int size = page <= static_cast<int>(sizes.size()) ? sizes[page - 1] : 0;
            reply_json(res, {{"results", make_tracks(size, first)}});
        });
    }
    void set_sizes(std::vector<int> sizes) {
        std::lock_guard lock(mutex_);
        sizes_ = std::move(sizes);
    }

private:
    std::mutex mutex_;
    std::vector<int> sizes_;
};

TEST_F(PaginateTest, StopsAtAShortPageAnEmptyPageOrTheLimit) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        std::size_t items;
        std::size_t requests;
    };
    const Case cases[] = {
        {"short page", {50, 49, 50}, 99, 2},
        {"empty page", {50, 50}, 100, 3},
        {"limit reached", {50, 50, 50, 50, 50, 50, 50}, 300, 6},
        {"oversized pages cut to the limit", {120, 120, 120}, 300, 3},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_sizes(c.sizes);
        // Cleared per case so the request count belongs to this case alone.
        store.clear_requests();
        // The caller's "page" 9 is supplied so the test can show it gets replaced. Here 50 is the
        // page size and 300 the item limit.
        const JsonList items = api()._paginate("/list/", {{"genre_id", "5"}, {"page", "9"}}, 50, 300);
        ASSERT_EQ(items.size(), c.items);
        EXPECT_EQ(items.front()["id"], 1);
        // First id 1 and last id n show that the pages were joined in order, with the cut taken
        // from the tail.
        EXPECT_EQ(items.back()["id"], static_cast<int>(c.items));
        const auto calls = store.requests();
        ASSERT_EQ(calls.size(), c.requests);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].param("page"), std::to_string(i + 1));  // overrides the caller's page
            EXPECT_EQ(calls[i].param("per_page"), "50");
            EXPECT_EQ(calls[i].param("genre_id"), "5");
            // Exactly one "page" value, so the caller's 9 is not sent next to the counter.
            EXPECT_EQ(calls[i].params.count("page"), 1u);
        }
    }
}

// Page 1 is valid but page 2 is HTML, so the whole call raises instead of returning page 1 alone.
TEST_F(PaginateTest, AnErrorOnAnyPageIsRaised) {
    srv().Get("/v4/broken/", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("page") == "1")
            reply_json(res, {{"results", make_tracks(50)}});
        else
            res.set_content("<html>not json</html>", "text/html");
    });
    start();
    EXPECT_THROW(api()._paginate("/broken/", {}, 50, 300), VeltranoError);
}

TEST_F(ApiTest, RegistryKeepsTheLastRecordOfEachIntegerId) {
    start();
    // Only integer ids register. The text "2", the float 3.0, the bare 4 and the record without an
    // id are all skipped. The two records with id 1 leave one entry, the later "new" one.
    api()._register_tracks({json{{"id", 1}, {"name", "old"}}, json{{"id", "2"}, {"name", "text id"}},
                            json{{"id", 3.0}}, json(4), json{{"name", "no id"}},
                            json{{"id", 1}, {"name", "new"}}});
    EXPECT_EQ(api().registry_size(), 1u);
    ASSERT_TRUE(api().registered_track(1));
    EXPECT_EQ((*api().registered_track(1))["name"], "new");
    EXPECT_FALSE(api().registered_track(2));
}

}  // namespace
}  // namespace veltrano::api_test
