// Entity lists, shared playlists, top lists, genres, detail and address
// look-ups, and store link resolution.
#include <gmock/gmock.h>

#include <map>
#include <mutex>

#include "api_test_fixture.h"
#include "errors.h"

namespace veltrano::api_test {
namespace {

using nlohmann::json;

// Every GET is answered from a path → (status, body) table; unknown paths get 404.
class CatalogTest : public ApiTest {
protected:
    // One catch-all GET route answers from answers_; since the table is behind the mutex, tests
    // may add answers even after start().
    CatalogTest() {
        srv().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            auto it = answers_.find(req.path);
            if (it == answers_.end()) {
                // Any path not in the table gets 404 with a JSON detail, which drives the fallback
                // and error cases.
                reply_json(res, {{"detail", "Not found."}}, 404);
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "application/json");
        });
    }
    void answer(const std::string& path, const json& body, int status = 200) {
        answer_raw(path, body.dump(), status);
    }
    // Sends the body as given, so a test can serve text that is not JSON.
    void answer_raw(const std::string& path, const std::string& body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, body};
    }
    // Paths of every recorded request, in order, for exact-sequence checks.
    std::vector<std::string> asked_paths() const {
        std::vector<std::string> out;
        for (const auto& r : store.requests()) out.push_back(r.path);
        return out;
    }

private:
    std::mutex mutex_;
    // Keyed by request path including the /v4 prefix; the query string plays no part.
    std::map<std::string, std::pair<int, std::string>> answers_;
};

using ::testing::ElementsAre;

// The detail's tracks mix a {"track": ...} wrapper, a bare object and the number 3: the wrapper is
// unwrapped, the number dropped, and "Playlist" is accepted in any case.
TEST_F(CatalogTest, PlaylistIsReadFromItsDetailInOneCall) {
    answer("/v4/catalog/playlists/5/",
           {{"id", 5}, {"tracks", {{{"track", {{"id", 1}}}, {"position", 1}}, {{"id", 2}}, 3}}});
    start();
    const JsonList tracks = api().get_all_entity_tracks("Playlist", "5");
    EXPECT_THAT(asked_paths(), ElementsAre("/v4/catalog/playlists/5/"));
    EXPECT_EQ(tracks, (JsonList{json{{"id", 1}}, json{{"id", 2}}}));
    EXPECT_EQ(api().results(), tracks);
    EXPECT_EQ(api().current_result_type(), "tracks");
    EXPECT_TRUE(api().registered_track(1));
}

// An empty first page ends the chart listing: no further pages are asked.
TEST_F(CatalogTest, ChartWithAnEmptyFirstPageAsksNothingElse) {
    answer("/v4/catalog/charts/8/tracks/", {{"results", json::array()}});
    start();
    EXPECT_TRUE(api().get_all_entity_tracks("chart", "8").empty());
    EXPECT_THAT(asked_paths(), ElementsAre("/v4/catalog/charts/8/tracks/"));
}

// The artist's own track list is empty, so the catalog track filter is tried with artist_id=9 and
// per_page=50.
TEST_F(CatalogTest, EntityFallbacksRunOnlyWhenTheEarlierStepIsEmpty) {
    answer("/v4/catalog/artists/9/tracks/", {{"results", json::array()}});
    answer("/v4/catalog/tracks/", {{"results", make_tracks(3, 40)}});
    start();
    EXPECT_EQ(api().get_all_entity_tracks("artist", "9").size(), 3u);
    EXPECT_THAT(asked_paths(), ElementsAre("/v4/catalog/artists/9/tracks/", "/v4/catalog/tracks/"));
    const auto filtered = store.requests_to("/v4/catalog/tracks/");
    EXPECT_EQ(filtered[0].param("artist_id"), "9");
    EXPECT_EQ(filtered[0].param("per_page"), "50");

    // Label: the filter answers nothing, the label detail holds the tracks in an object.
    store.clear_requests();
    answer("/v4/catalog/tracks/", {{"results", json::array()}});
    answer("/v4/catalog/labels/3/", {{"tracks", {{"results", make_tracks(5, 60)}}}});
    // The label filter is empty, so the label detail is read, where tracks is an object holding
    // results; max_items 2 keeps the first two of five.
    const JsonList label = api().get_all_entity_tracks("label", "3", 2);
    EXPECT_THAT(asked_paths(), ElementsAre("/v4/catalog/tracks/", "/v4/catalog/labels/3/"));
    ASSERT_EQ(label.size(), 2u);  // max_items
    EXPECT_EQ(label[0]["id"], 60);
}

// A release starts at the catalog track filter, and its 404 raises at once; an unknown type raises
// before any request.
TEST_F(CatalogTest, EntityErrorsEndTheOperation) {
    start();
    // /catalog/tracks/ answers 404: no fallback to the release detail.
    try {
        api().get_all_entity_tracks("release", "4");
        FAIL();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_STREQ(e.what(), R"(API napaka 404 na /catalog/tracks/: {"detail": "Not found."})");
    }
    EXPECT_THAT(asked_paths(), ElementsAre("/v4/catalog/tracks/"));

    store.clear_requests();
    try {
        api().get_all_entity_tracks("podcast", "4");
        FAIL();
    } catch (const VeltranoError& e) {
        EXPECT_STREQ(e.what(),
                     "Neznan tip entitete. Uporabi: release, playlist, chart, artist, label, genre.");
    }
    EXPECT_TRUE(store.requests().empty());
}

// Four paths in order: share/<id>/tracks/, share/<id>/, <id>/tracks/, <id>/; the first with tracks
// wins, so the fourth is never asked, and the id is trimmed.
TEST_F(CatalogTest, SharedPlaylistTriesItsPathsInOrder) {
    answer("/v4/catalog/playlists/share/abc/tracks/", {{"detail", "no"}}, 404);
    answer("/v4/catalog/playlists/share/abc/", {{"detail", "no"}}, 404);
    answer("/v4/catalog/playlists/abc/tracks/", {{"results", {{{"track", {{"id", 7}}}}}}});
    answer("/v4/catalog/playlists/abc/", {{"tracks", make_tracks(2)}});
    start();
    const JsonList tracks = api().get_shared_playlist_tracks("  abc ");
    EXPECT_EQ(tracks, (JsonList{json{{"id", 7}}}));
    EXPECT_THAT(asked_paths(), ElementsAre("/v4/catalog/playlists/share/abc/tracks/",
                                           "/v4/catalog/playlists/share/abc/",
                                           "/v4/catalog/playlists/abc/tracks/"));
    EXPECT_EQ(api().results(), tracks);
    EXPECT_TRUE(api().registered_track(7));
}

TEST_F(CatalogTest, SharedPlaylistAbsorbsBadAnswersAndEmptyIdsAskNothing) {
    // A non-JSON answer is skipped over rather than raised; the next path answers with a bare
    // list.
    answer_raw("/v4/catalog/playlists/share/q/tracks/", "<html>oops</html>");
    answer("/v4/catalog/playlists/share/q/", json::array({{{"id", 9}}}));  // whole answer is the list
    start();
    EXPECT_EQ(api().get_shared_playlist_tracks("q").size(), 1u);

    // A null tracks member reads as absent: the whole answer's list is used.
    answer("/v4/catalog/playlists/share/n/", {{"tracks", nullptr}, {"results", make_tracks(2, 30)}});
    EXPECT_EQ(api().get_shared_playlist_tracks("n").size(), 2u);

    store.clear_requests();
    // A blank id asks nothing and leaves results() from the previous call.
    EXPECT_TRUE(api().get_shared_playlist_tracks("   ").empty());
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(api().results().size(), 2u);  // untouched by the empty id

    // Every path answers 404: four requests, an empty list, and results() emptied.
    EXPECT_TRUE(api().get_shared_playlist_tracks("missing").empty());
    EXPECT_EQ(store.requests().size(), 4u);
    EXPECT_TRUE(api().results().empty());
}

// Names are lowercased; the entry with an empty name and the one with a null id are dropped, while
// the string id "6" is kept as text.
TEST_F(CatalogTest, GenreTopListsClampAndLookUpNames) {
    answer("/v4/catalog/genres/", {{"results", {{{"name", "Deep House"}, {"id", 12}},
                                                {{"name", "Techno"}, {"id", "6"}},
                                                {{"name", ""}, {"id", 3}},
                                                {{"name", "Ghost"}, {"id", nullptr}},
                                                {{"name", "Électronica"}, {"id", 5}}}}});
    answer("/v4/catalog/genres/12/top/100/", {{"results", make_tracks(2)}});
    answer("/v4/catalog/genres/5/top/1/", make_tracks(1, 50));
    answer("/v4/catalog/tracks/top/100/", {{"results", make_tracks(3, 70)}});
    answer("/v4/catalog/tracks/top/1/", {{"results", make_tracks(1)}});
    start();

    EXPECT_EQ(api().get_genres(),
              (std::map<std::string, std::string>{{"deep house", "12"}, {"techno", "6"}, {"électronica", "5"}}));
    // 250 is clamped to 100 and 0 to 1; "5" is taken as an id directly, and "ÉLECTRONICA" still
    // matches.
    EXPECT_EQ(api().get_genre_top_tracks("dEEp HoUsE", 250).size(), 2u);
    EXPECT_EQ(api().get_genre_top_tracks("ÉLECTRONICA", 1).size(), 1u);  // Unicode case folding
    EXPECT_EQ(api().get_genre_top_tracks("5", 0).size(), 1u);
    EXPECT_EQ(api().current_result_type(), "tracks");
    EXPECT_TRUE(api().registered_track(50));
    EXPECT_EQ(api().get_top_tracks(250).size(), 3u);
    // -4 is clamped to 1, giving the top/1 path.
    EXPECT_EQ(api().get_top_tracks(-4).size(), 1u);
    // An empty genre gives the overall top list; techno maps to 6, whose top path is unanswered,
    // so its 404 is raised.
    EXPECT_EQ(api().get_all_top_100("").size(), 3u);
    EXPECT_THROW(api().get_all_top_100("techno"), ApiError);  // genre 6 has no top list here
    EXPECT_EQ(store.requests_to("/v4/catalog/genres/").size(), 1u);  // cached
    EXPECT_EQ(store.requests_to("/v4/catalog/genres/").at(0).param("per_page"), "100");

    // An empty or unknown name raises with the name appended to the message.
    for (const std::string genre : {"", "Polka"}) {
        try {
            api().get_genre_top_tracks(genre);
            FAIL() << genre;
        } catch (const VeltranoError& e) {
            EXPECT_EQ(std::string(e.what()), "Neznan žanr: " + genre);
        }
    }
}

TEST_F(CatalogTest, DetailPreviewAndDownloadAddresses) {
    answer("/v4/catalog/tracks/11/", {{"id", 11}, {"sample_url", "https://cdn.test/11.mp3"}});
    answer("/v4/catalog/tracks/11/download/", {{"location", "https://cdn.test/11.flac"}});
    answer("/v4/catalog/tracks/12/download/", {{"detail", "ok"}});
    start();

    // A track's own non-empty sample_url is returned with no request; an empty one makes it fetch
    // the detail by id, given as "11", which registers track 11.
    EXPECT_EQ(api().get_preview_url({{"id", 11}, {"sample_url", "https://own"}}), "https://own");
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(api().get_preview_url({{"id", "11"}, {"sample_url", ""}}), "https://cdn.test/11.mp3");
    // No id gives an empty string.
    EXPECT_EQ(api().get_preview_url({{"name", "no id"}}), "");
    EXPECT_TRUE(api().registered_track(11));

    // The quality is sent as a query parameter; an answer without location raises.
    EXPECT_EQ(api().get_track_download_location(11, "lossless"), "https://cdn.test/11.flac");
    EXPECT_EQ(store.requests_to("/v4/catalog/tracks/11/download/").at(0).param("quality"), "lossless");
    try {
        api().get_track_download_location(12, "256k-aac");
        FAIL();
    } catch (const VeltranoError& e) {
        EXPECT_STREQ(e.what(), "Download URL ne vsebuje 'location'.");
    }
}

// Only the host store.test is accepted, with or without www and in any case; another host, a port,
// a non-numeric id, a missing id or an unknown kind give nothing and ask nothing.
TEST_F(CatalogTest, ResolveUrlAcceptsOnlyStoreLinks) {
    answer("/v4/catalog/tracks/101/", {{"id", 101}, {"name", "Song"}});
    answer("/v4/catalog/tracks/102/", {{"id", 102}, {"source_url", "https://kept"}});
    answer("/v4/catalog/tracks/", {{"results", make_tracks(4, 500)}});
    answer("/v4/catalog/playlists/share/77/tracks/", {{"results", make_tracks(2, 800)}});
    start();

    struct Case {
        std::string link;
        std::size_t tracks;
        std::vector<std::string> paths;
        std::string source_url = {};  // for track links
        std::string track_url = {};
    };
    const Case cases[] = {
        {"https://evil.example/track/song/101", 0, {}, ""},
        {"https://notstore.test/track/song/101", 0, {}, ""},
        {"https://store.test:8443/track/song/101", 0, {}, ""},  // port is part of the host
        {"https://store.test/track/song/abc", 0, {}, ""},
        {"https://store.test/track", 0, {}, ""},
        {"https://store.test/podcast/show/5", 0, {}, ""},
        {"https://www.store.test/track/song/101", 1, {"/v4/catalog/tracks/101/"},
         "https://www.store.test/track/song/101", "https://www.store.test/track/song/101"},
        {"store.test/tracks/song/101", 1, {"/v4/catalog/tracks/101/"},
         "https://store.test/tracks/song/101", "https://store.test/tracks/song/101"},
        {"/track/song/101", 1, {"/v4/catalog/tracks/101/"}, "https:///track/song/101",
         "https:///track/song/101"},
        {"https://STORE.test/track/song/102", 1, {"/v4/catalog/tracks/102/"}, "https://kept",
         "https://STORE.test/track/song/102"},
        {"https://store.test/releases/ep/55", 4, {"/v4/catalog/tracks/"}, ""},
        {"https://store.test/playlists/SHARE/77", 2, {"/v4/catalog/playlists/share/77/tracks/"}, ""},
    };
    // The log is cleared per link, so asked_paths holds only that link's requests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        store.clear_requests();
        const JsonList tracks = api().resolve_url(c.link);
        EXPECT_EQ(tracks.size(), c.tracks);
        EXPECT_EQ(asked_paths(), c.paths);
        if (!c.source_url.empty()) {
            ASSERT_EQ(tracks.size(), 1u);
            EXPECT_EQ(tracks[0]["source_url"], c.source_url);
            EXPECT_EQ(tracks[0]["track_url"], c.track_url);
        }
    }
}

}  // namespace
}  // namespace veltrano::api_test
