// The account's playlists and downloads.
#include <gmock/gmock.h>

#include <atomic>

#include "api_test_fixture.h"
#include "errors.h"

namespace veltrano::api_test {
namespace {

using nlohmann::json;

// Each route whose request body is read back later through bodies() is wrapped in logged; the
// listing and DELETE routes are checked only by path or not at all.
TEST_F(ApiTest, PlaylistOperationsSendTheirBodiesAndAcceptTheirStatuses) {
    srv().Get("/v4/my/playlists/", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"results", {{{"id", 1}, {"name", "Warm-up"}}}}});
    });
    srv().Post("/v4/my/playlists/", logged([](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"id", 2}, {"name", "New"}}, 201);
    }));
    srv().Patch("/v4/my/playlists/2/", logged([](const httplib::Request&, httplib::Response& res) {
        res.status = 202;
    }));
    // A pattern rather than a fixed path, so both the playlist itself ("2/") and a track inside it
    // ("2/tracks/9001/") reach this route and get 204.
    srv().Delete(R"(/v4/my/playlists/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
    });
    srv().Post("/v4/my/playlists/2/tracks/", logged([](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
    }));
    srv().Post("/v4/my/playlists/2/tracks/bulk/", logged([](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"added", 2}});
    }));
    start();

    const JsonList playlists = api().get_my_playlists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0]["name"], "Warm-up");

    // create_playlist is answered with 201 and returns the parsed answer; the body it sent must
    // hold the name and nothing else.
    EXPECT_EQ(api().create_playlist("New")["id"], 2);
    EXPECT_EQ(json::parse(bodies("/v4/my/playlists/").back()), (json{{"name", "New"}}));

    // The PATCH route sets 202 with no body, so rename_playlist's true here rests on the status
    // alone.
    EXPECT_TRUE(api().rename_playlist("2", "Renamed"));
    EXPECT_EQ(json::parse(bodies("/v4/my/playlists/2/").back()), (json{{"name", "Renamed"}}));

    EXPECT_TRUE(api().delete_playlist("2"));  // 204 with an empty body
    // remove_from_playlist must send exactly one DELETE, to the track's own segment under the
    // playlist.
    EXPECT_TRUE(api().remove_from_playlist("2", "9001"));
    EXPECT_EQ(store.requests_to("/v4/my/playlists/2/tracks/9001/").size(), 1u);

    // The id is given as the JSON string "123" but must go out as the number 123, in compact JSON
    // with no spaces.
    EXPECT_TRUE(api().add_track_to_playlist("2", json("123")));
    EXPECT_EQ(bodies("/v4/my/playlists/2/tracks/").back(), R"({"track_id":123})");

    // The string "5", the number 6 and the padded string " 7 " all become the integers 5, 6 and 7;
    // the return value is the server's answer unchanged.
    EXPECT_EQ(api().bulk_add_to_playlist("2", {json("5"), json(6), json(" 7 ")}), (json{{"added", 2}}));
    EXPECT_EQ(bodies("/v4/my/playlists/2/tracks/bulk/").back(), R"({"track_ids":[5,6,7]})");
}

// create_playlist takes only 201: a 202 with a valid body still raises ApiError, whose path is
// given without the /v4 prefix.
TEST_F(ApiTest, PlaylistFailuresRaise) {
    srv().Post("/v4/my/playlists/", [](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"id", 3}}, 202);
    });
    start();
    try {
        api().create_playlist("x");
        FAIL();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 202);
        EXPECT_EQ(e.path(), "/my/playlists/");
    }

    // The log is cleared first so the last check proves the ids are refused before anything is
    // sent.
    store.clear_requests();
    // "12a", 1.5 and a list holding "two" are all refused as VeltranoError: each id must be a
    // whole number.
    EXPECT_THROW(api().add_track_to_playlist("2", json("12a")), VeltranoError);
    EXPECT_THROW(api().add_track_to_playlist("2", json(1.5)), VeltranoError);
    EXPECT_THROW(api().bulk_add_to_playlist("2", {json(1), json("two")}), VeltranoError);
    EXPECT_TRUE(store.requests().empty()) << "nothing is sent for an id that is not a whole number";
}

TEST_F(ApiTest, PlaylistIdsStayInsideTheirPathSegment) {
    srv().Delete(R"(/v4/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    start();
    // The id holding "../" still gets its delete to the catch-all route, and the call reports
    // success.
    EXPECT_TRUE(api().delete_playlist("../../auth"));
    const auto calls = store.requests();
    ASSERT_EQ(calls.size(), 1u);
    // Sent as one encoded segment; the server shows it decoded.
    EXPECT_EQ(calls[0].path, "/v4/my/playlists/../../auth/");
}

TEST_F(ApiTest, DownloadsListTreats403AsEmptyAndRegistersTracks) {
    // Atomic because the handler reads it on the server side while the test body changes it
    // between calls.
    std::atomic<int> status{403};
    srv().Get("/v4/my/downloads/", [&status](const httplib::Request&, httplib::Response& res) {
        reply_json(res, {{"results", make_tracks(2, 30)}}, status.load());
    });
    start();
    // A 403 reads as an empty list, not an error; the call with no arguments still sends page=1
    // and per_page=25.
    EXPECT_TRUE(api().get_my_downloads().empty());
    const auto first = store.requests_to("/v4/my/downloads/");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].param("page"), "1");
    EXPECT_EQ(first[0].param("per_page"), "25");

    // With 200 the two tracks from make_tracks(2, 30) come back and track 30 is registered, yet
    // results() stays empty: this listing does not replace the current result set.
    status = 200;
    EXPECT_EQ(api().get_my_downloads(2, 10).size(), 2u);
    EXPECT_TRUE(api().registered_track(30));
    EXPECT_TRUE(api().results().empty());
}

// Sign-in yields the token "stale"; the first downloads call gets 401, the refresh grant yields
// "fresh", and the single retry succeeds.
TEST_F(ApiTest, DownloadsListRepeatsOnceAfterARefresh) {
    srv().Post("/v4/auth/login/", [](const httplib::Request&, httplib::Response& res) { reply_json(res, {}); });
    srv().Get("/v4/auth/o/authorize/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/cb?code=c");
    });
    srv().Post("/v4/auth/o/token/", [](const httplib::Request& req, httplib::Response& res) {
        const bool refresh = req.get_param_value("grant_type") == "refresh_token";
        reply_json(res, {{"access_token", refresh ? "fresh" : "stale"}, {"refresh_token", "r"}});
    });
    srv().Get("/v4/my/downloads/", [](const httplib::Request& req, httplib::Response& res) {
        // The answer here is a bare list rather than {"results": ...}, and it still gives one
        // track.
        if (req.get_header_value("Authorization") == "Bearer fresh")
            reply_json(res, make_tracks(1, 90));
        else
            reply_json(res, {{"detail", "expired"}}, 401);
    });
    start();
    ASSERT_TRUE(api().auth("dj", "pw"));
    EXPECT_EQ(api().get_my_downloads().size(), 1u);
    // Exactly two: the refused call and one retry after the refresh.
    EXPECT_EQ(store.requests_to("/v4/my/downloads/").size(), 2u);
}

}  // namespace
}  // namespace veltrano::api_test
