// The demo store against a plain HTTP client on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "api/track_record.h"
#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "demo-store/media.h"

namespace {

using nlohmann::json;
using veltrano::demo::Catalogue;
using veltrano::demo::DemoStore;
using veltrano::demo::DemoStoreOptions;

// Sent as client_id on both the authorize and the token request.
constexpr const char* CLIENT_ID = "demoClientId0123456789abcdefghijABCDEFGHIJ";

// One demo store is shared by the whole suite. SetUp puts its fault switches back to their
// defaults before every test, so a test that turns faults on cannot affect the tests after it.
class DemoStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DemoStoreOptions o;
        // 2000 tracks, so paging reaches a short last page; two clips of 1 to 2 seconds keep media
        // generation short.
        o.tracks = 2000;
        o.clips = 2;
        o.clip_min_seconds = 1.0;
        o.clip_max_seconds = 2.0;
        o.media_dir = std::filesystem::temp_directory_path() / "veltrano-demo-store-tests";
        store_ = new DemoStore(o);
        store_->start();
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    void SetUp() override {
        store_->set_error_rate(0);
        store_->set_invalid_json_rate(0);
        store_->set_token_lifetime(3600);
        store_->set_downloads_forbidden(false);
    }

    // A new client each call, pointed at the store's port; the 30-second read timeout covers the
    // slower media and search replies.
    static httplib::Client client() {
        httplib::Client c("127.0.0.1", store_->port());
        c.set_read_timeout(30, 0);
        return c;
    }

    // The whole sign-in: login (cookie) → authorisation code → tokens.
    static json sign_in() {
        auto c = client();
        auto login = c.Post("/v4/auth/login/", R"({"username":"demo","password":"demo"})", "application/json");
        EXPECT_TRUE(login && login->status == 200);
        const std::string cookie = login->get_header_value("Set-Cookie");
        // Only the name=value part before the first ';' of Set-Cookie is sent back to authorize.
        const std::string session = cookie.substr(0, cookie.find(';'));
        auto authorize = c.Get(std::string("/v4/auth/o/authorize/?response_type=code&client_id=") + CLIENT_ID,
                               httplib::Headers{{"Cookie", session}});
        EXPECT_TRUE(authorize && authorize->status == 302);
        const std::string location = authorize->get_header_value("Location");
        const auto at = location.find("code=");
        EXPECT_NE(at, std::string::npos) << location;
        // Takes the text between "code=" and the next '&'. When there is no '&', find gives npos,
        // the length wraps to a very large number, and substr takes the rest of the address.
        const std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
        auto token = c.Post("/v4/auth/o/token/",
                            "code=" + code + "&grant_type=authorization_code&client_id=" + CLIENT_ID,
                            "application/x-www-form-urlencoded");
        EXPECT_TRUE(token && token->status == 200);
        // Throws if the body is not JSON, which fails the calling test.
        return json::parse(token->body);
    }

    static httplib::Result api_get(const std::string& path, const std::string& access_token) {
        return client().Get(path, httplib::Headers{{"Authorization", "Bearer " + access_token}});
    }

    // Signs in once, on first use, and every test after that shares the access token. C++
    // initialises a function-local static only once, even when threads call this at the same time.
    static const std::string& token() {
        static const std::string t = sign_in()["access_token"].get<std::string>();
        return t;
    }

    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // a throw. A missing response gives an empty value.
    static json get_json(const std::string& path, int expected = 200) {
        auto res = api_get(path, token());
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, expected) << path << " → " << res->body;
        return json::parse(res->body, nullptr, false);
    }

    static DemoStore* store_;
};
DemoStore* DemoStoreTest::store_ = nullptr;

TEST_F(DemoStoreTest, SignInGivesTokensOnlyWithTheSessionCookie) {
    auto c = client();
    // A wrong password gets 401 and no session cookie.
    auto bad = c.Post("/v4/auth/login/", R"({"username":"demo","password":"wrong"})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);
    EXPECT_TRUE(bad->get_header_value("Set-Cookie").empty());

    // Without the cookie, authorize still redirects, but the address carries no code.
    auto no_cookie = c.Get(std::string("/v4/auth/o/authorize/?response_type=code&client_id=") + CLIENT_ID);
    ASSERT_TRUE(no_cookie);
    EXPECT_EQ(no_cookie->status, 302);
    EXPECT_EQ(no_cookie->get_header_value("Location").find("code="), std::string::npos);

    const json tokens = sign_in();
    EXPECT_EQ(tokens["token_type"], "Bearer");
    EXPECT_FALSE(tokens["refresh_token"].get<std::string>().empty());
    // expires_in matches the lifetime of 3600 that SetUp sets.
    EXPECT_EQ(tokens["expires_in"], 3600);

    auto account = api_get("/v4/my/account/", tokens["access_token"]);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->status, 200);
    EXPECT_EQ(json::parse(account->body)["username"], "demo");

    // A catalogue call without a bearer token is refused.
    auto anonymous = c.Get("/v4/catalog/tracks/1000000/");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
}

TEST_F(DemoStoreTest, ExpiredTokenIsRefusedAndRefreshRotates) {
    const json tokens = sign_in();
    const std::string access = tokens["access_token"];
    const std::string refresh = tokens["refresh_token"];
    // Only access tokens are expired; the refresh token still works below.
    store_->expire_access_tokens();
    auto expired = api_get("/v4/my/account/", access);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);

    auto c = client();
    const std::string form = "grant_type=refresh_token&refresh_token=" + refresh + "&client_id=" + CLIENT_ID;
    auto renewed = c.Post("/v4/auth/o/token/", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->status, 200);
    const json fresh = json::parse(renewed->body);
    // Each refresh hands out a new refresh token.
    EXPECT_NE(fresh["refresh_token"], refresh);
    auto ok = api_get("/v4/my/account/", fresh["access_token"]);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);

    // A spent refresh token is not accepted again.
    auto reused = c.Post("/v4/auth/o/token/", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->status, 400);

    // With a lifetime of zero, new tokens are born expired.
    store_->set_token_lifetime(0);
    auto short_lived = c.Post("/v4/auth/o/token/",
                              "grant_type=refresh_token&refresh_token=" + fresh["refresh_token"].get<std::string>() +
                                  "&client_id=" + CLIENT_ID,
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(short_lived);
    ASSERT_EQ(short_lived->status, 200);
    // A token issued while the lifetime is zero is refused at once.
    auto refused = api_get("/v4/my/account/", json::parse(short_lived->body)["access_token"]);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

TEST_F(DemoStoreTest, SearchPagesFollowNextLinksUntilTheEnd) {
    const json first = get_json("/v4/catalog/search/?q=&type=tracks&per_page=150&page=1");
    const json& page = first["tracks"];
    ASSERT_TRUE(page.is_object());
    // The first page is full at 150 items.
    EXPECT_EQ(page["data"].size(), 150u);
    EXPECT_EQ(page["page"], 1);

    // Follow next links whatever form they take; ids never repeat.
    std::set<int> seen;
    json current = page;
    int pages = 0;
    while (true) {
        for (const auto& t : current["data"]) EXPECT_TRUE(seen.insert(t["id"].get<int>()).second);
        ++pages;
        if (current["next"].is_null()) break;
        std::string next = current["next"];
        // A scheme-relative link gets http: so the host search below works on all three forms.
        if (next.rfind("//", 0) == 0) next = "http:" + next;
        const auto host = next.find("127.0.0.1");
        // An absolute link is cut down to the path after the host, because the client is already
        // bound to that host.
        if (host != std::string::npos) next = next.substr(next.find('/', host));
        current = get_json(next)["tracks"];
    }
    EXPECT_EQ(pages, 14);  // 2000 tracks in pages of 150
    // Thirteen full pages of 150 plus a last page of 50 account for every track exactly once.
    EXPECT_EQ(seen.size(), 2000u);
}

TEST_F(DemoStoreTest, NextLinksComeInAllThreeForms) {
    std::set<std::string> forms;
    // Several queries are tried, since a single query need not show every form of next link.
    for (const char* q : {"", "deep", "night", "a", "e", "o", "i", "r", "s", "n", "t", "l", "m"}) {
        const json page = get_json(std::string("/v4/catalog/search/?type=tracks&per_page=5&page=1&q=") + q)["tracks"];
        if (!page["next"].is_string()) continue;
        const std::string next = page["next"];
        // Links starting with "//" count as scheme-relative, links starting with "/v4/" as paths,
        // and anything else as absolute.
        forms.insert(next.rfind("//", 0) == 0 ? "scheme-relative" : next.rfind("/v4/", 0) == 0 ? "path" : "absolute");
        EXPECT_NE(next.find("/v4/catalog/search/?"), std::string::npos) << next;
        EXPECT_NE(next.find("page=2"), std::string::npos) << next;
    }
    EXPECT_EQ(forms.size(), 3u);
}

TEST_F(DemoStoreTest, SearchMatchesNamesIgnoringCase) {
    // Pick real names from the catalogue: a track, an artist and a label.
    const Catalogue& cat = store_->catalogue();
    const auto& track = cat.tracks()[10];
    const std::string artist = cat.track_json(track, "")["artists"][0]["name"];
    const std::string label = cat.label_ref(cat.release_ref(track.release_id).label_id).name;
    const auto upper = [](std::string s) {
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const auto& release = cat.release_ref(track.release_id);
    const std::string genre = cat.genre_ref(track.genre_id).name;
    // Every name a store's search looks at, and the help text's examples.
    for (const std::string& q : {track.name, upper(track.name), artist, label, release.name, genre,
                                 track.mix_name, std::string("techno"), std::string("HOUSE")}) {
        const json page = get_json("/v4/catalog/search/?type=tracks&per_page=150&page=1&q=" +
                                   httplib::detail::encode_query_param(q))["tracks"];
        bool found = false;
        for (const auto& t : page["data"]) found = found || t["id"] == track.id;
        // The two genre words only have to return results; for the other names, the picked track
        // must be on the first page or a later page must exist.
        if (q != "techno" && q != "HOUSE") {
            EXPECT_TRUE(found || !page["next"].is_null()) << q;  // on a later page when the query is common
        }
        EXPECT_FALSE(page["data"].empty()) << q;
    }
    // Folding lower-cases non-ASCII letters as well as ASCII ones.
    EXPECT_EQ(Catalogue::fold("ČAROBNA NOČ Été ŽAR"), "čarobna noč été žar");
    const json none = get_json("/v4/catalog/search/?type=tracks&per_page=25&page=1&q=zzqqxx")["tracks"];
    EXPECT_TRUE(none["data"].empty());
    EXPECT_TRUE(none["next"].is_null());
}

TEST_F(DemoStoreTest, DeepPagesHitTheResultWindow) {
    // 66 × 150 = 9900 is inside the window, 67 × 150 = 10050 is not, whatever the count.
    get_json("/v4/catalog/search/?q=&type=tracks&per_page=150&page=66");
    const json refused = get_json("/v4/catalog/search/?q=&type=tracks&per_page=150&page=67", 400);
    EXPECT_NE(refused["detail"].get<std::string>().find("Result window is too large"), std::string::npos);
    // With a window of 300, page 4 at 100 per page reaches 400, so it is refused.
    store_->set_window_limit(300);
    get_json("/v4/catalog/search/?q=&type=tracks&per_page=100&page=4", 400);
    // SetUp does not reset the window, so it is put back here for the tests that follow.
    store_->set_window_limit(10000);
}

TEST_F(DemoStoreTest, DownloadLocationsServeRealAudio) {
    const int id = store_->catalogue().tracks()[3].id;
    struct Case {
        const char* quality;
        const char* content_type;
    };
    for (const Case& c : {Case{"lossless", "audio/flac"}, Case{"256k-aac", "audio/mp4"}, Case{"96k-aac", "audio/mp4"}}) {
        const json answer = get_json("/v4/catalog/tracks/" + std::to_string(id) + "/download/?quality=" + c.quality);
        const std::string location = answer["location"];
        // The location must be an absolute address under the store's /media/ path.
        ASSERT_EQ(location.rfind(store_->base_url() + "/media/", 0), 0u) << location;
        // The base address is cut off to get a path for the client, which is already bound to the
        // store.
        auto file = client().Get(location.substr(store_->base_url().size()));
        ASSERT_TRUE(file);
        ASSERT_EQ(file->status, 200);
        EXPECT_EQ(file->get_header_value("Content-Type"), c.content_type);
        // The declared length must match the bytes actually received.
        EXPECT_EQ(file->get_header_value("Content-Length"), std::to_string(file->body.size()));

        const auto path = std::filesystem::temp_directory_path() / ("demo-store-probe-" + std::string(c.quality));
        std::ofstream(path, std::ios::binary) << file->body;
        // ffprobe exits with 0 only if it can read the downloaded file as media.
        EXPECT_EQ(veltrano::demo::run_program({"ffprobe", "-v", "error", "-i", path.string()}), 0) << c.quality;
        std::filesystem::remove(path);
    }

    // A byte-range request gets 206 and exactly the first four bytes of the clip.
    auto part = client().Get("/media/lossless/clip_00.flac", httplib::Headers{{"Range", "bytes=0-3"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "fLaC");

    // An unsupported quality is refused with 400, and an unknown track id gets 404 with a fixed
    // message.
    get_json("/v4/catalog/tracks/" + std::to_string(id) + "/download/?quality=320k-mp3", 400);
    EXPECT_EQ(get_json("/v4/catalog/tracks/999/download/?quality=lossless", 404)["detail"], "Not found.");
}

// Pre-orders come out last, say so under each of the store's three flag names,
// and their downloads are refused.
TEST_F(DemoStoreTest, PreordersAreMarkedDatedLastAndRefused) {
    const Catalogue& cat = store_->catalogue();
    std::set<std::string> flag_names;
    std::string latest_plain;
    int preorders = 0, refused = 0;
    for (const auto& t : cat.tracks()) {
        const json j = cat.track_json(t, store_->base_url());
        const bool preorder = cat.release_ref(t.release_id).is_preorder;
        EXPECT_EQ(veltrano::track::is_preorder(j), preorder) << j.dump();
        if (!preorder) {
            // Release days are compared as strings; this keeps the greatest day among tracks that
            // are not pre-orders.
            latest_plain = std::max(latest_plain, veltrano::track::release_day(j));
            continue;
        }
        ++preorders;
        // Collects the flag names found on any pre-order's release, so that all three names must
        // appear somewhere in the catalogue.
        if (const json* release = veltrano::track::member(j, "release"))
            for (const char* name : {"is_preorder", "is_pre_order", "preorder"})
                if (release->contains(name)) flag_names.insert(name);
        // Only the first three pre-orders are fetched, which keeps the number of requests small.
        if (refused < 3) {
            const json answer = get_json("/v4/catalog/tracks/" + std::to_string(t.id) + "/download/?quality=lossless", 403);
            EXPECT_EQ(answer["detail"], "This track is a pre-order and cannot be downloaded yet.");
            ++refused;
        }
    }
    EXPECT_GT(preorders, 0);
    EXPECT_EQ(flag_names, (std::set<std::string>{"is_preorder", "is_pre_order", "preorder"}));
    for (const auto& t : cat.tracks()) {
        if (cat.release_ref(t.release_id).is_preorder) {
            // Every pre-order is dated after the latest ordinary release.
            EXPECT_GT(veltrano::track::release_day(cat.track_json(t, store_->base_url())), latest_plain);
        }
    }
}

TEST_F(DemoStoreTest, TrackPageNamesItsCoverInOgImage) {
    const auto& track = store_->catalogue().tracks()[0];
    auto page = client().Get("/track/" + track.slug + "/" + std::to_string(track.id));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string& html = page->body;
    const auto prop = html.find("og:image");
    ASSERT_NE(prop, std::string::npos);
    // Searches from the <meta tag that holds og:image for the store's /images/ address.
    const auto start = html.find(store_->base_url() + "/images/", html.rfind("<meta", prop));
    ASSERT_NE(start, std::string::npos) << html;
    // The address ends at the closing quote, whether single or double.
    const std::string url = html.substr(start, html.find_first_of("\"'", start) - start);

    auto image = client().Get(url.substr(store_->base_url().size()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->status, 200);
    const bool jpeg = image->body.rfind("\xFF\xD8\xFF", 0) == 0;
    const bool png = image->body.rfind("\x89PNG", 0) == 0;
    EXPECT_TRUE(jpeg || png) << url;

    auto missing = client().Get("/track/none/1");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(DemoStoreTest, AwkwardImagesBehaveAsAdvertised) {
    auto banner = client().Get("/images/image_size/1400x1400/banner.jpg");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->status, 200);
    auto broken = client().Get("/images/image_size/500x500/broken.jpg");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 200);
    // broken.jpg answers 200 but its body does not start with a JPEG signature.
    EXPECT_NE(broken->body.rfind("\xFF\xD8\xFF", 0), 0u);
    auto missing = client().Get("/images/image_size/500x500/missing_300001.jpg");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // The size segment picks the small or the large variant.
    auto small = client().Get("/images/image_size/95x95/cover_0.jpg");
    auto large = client().Get("/images/image_size/1400x1400/cover_0.jpg");
    ASSERT_TRUE(small && large);
    // The same cover served at 95x95 is smaller than at 1400x1400.
    EXPECT_LT(small->body.size(), large->body.size());
}

TEST_F(DemoStoreTest, EntityListsAndSharedPlaylistFallbacks) {
    const Catalogue& cat = store_->catalogue();
    // Odd entity ids send the count as text.
    const auto& chart = cat.charts()[1];
    const json chart_page = get_json("/v4/catalog/charts/" + std::to_string(chart.id) + "/tracks/?per_page=50&page=1");
    // For this chart the count arrives as a string, not a number.
    EXPECT_EQ(chart_page["count"], std::to_string(chart.track_ids.size()));
    EXPECT_EQ(chart_page["results"].size(), std::min<std::size_t>(50, chart.track_ids.size()));

    const int label = cat.release_ref(cat.tracks()[0].release_id).label_id;
    // The label's own tracks route does not exist, but the label detail and the track list
    // filtered by label_id both return tracks.
    get_json("/v4/catalog/labels/" + std::to_string(label) + "/tracks/", 404);
    EXPECT_FALSE(get_json("/v4/catalog/labels/" + std::to_string(label) + "/")["tracks"].empty());
    EXPECT_FALSE(get_json("/v4/catalog/tracks/?label_id=" + std::to_string(label) + "&per_page=50&page=1")["results"].empty());

    for (const auto& p : cat.playlists()) {
        const std::string share = std::to_string(p.share_id);
        // For playlists whose id divides by 3, the shared tracks route gives 404 and the tracks
        // come only from the share detail.
        if (p.id % 3 == 0) {
            get_json("/v4/catalog/playlists/share/" + share + "/tracks/?per_page=50&page=1", 404);
            const json detail = get_json("/v4/catalog/playlists/share/" + share + "/");
            EXPECT_FALSE(detail["tracks"].empty());
        } else {
            const json items = get_json("/v4/catalog/playlists/share/" + share + "/tracks/?per_page=50&page=1");
            ASSERT_FALSE(items["results"].empty());
            EXPECT_TRUE(items["results"][0]["track"].is_object());  // entries wrap their track
        }
    }
    // A plain playlist id given as a share id reaches only the third path.
    const std::string plain = std::to_string(cat.playlists()[0].id);
    get_json("/v4/catalog/playlists/share/" + plain + "/tracks/", 404);
    get_json("/v4/catalog/playlists/share/" + plain + "/", 404);
    EXPECT_FALSE(get_json("/v4/catalog/playlists/" + plain + "/tracks/?per_page=50&page=1")["results"].empty());

    // A request for the top 250 is capped at 100, top 0 still returns one track, and there are 15
    // genres.
    EXPECT_EQ(get_json("/v4/catalog/tracks/top/250/")["results"].size(), 100u);
    EXPECT_EQ(get_json("/v4/catalog/genres/1/top/0/")["results"].size(), 1u);
    EXPECT_EQ(get_json("/v4/catalog/genres/?per_page=100&page=1")["results"].size(), 15u);
    EXPECT_EQ(get_json("/v4/catalog/releases/1/", 404)["detail"], "Not found.");
}

TEST_F(DemoStoreTest, AccountPlaylistsRoundTrip) {
    auto c = client();
    const httplib::Headers auth{{"Authorization", "Bearer " + token()}};
    // The non-ASCII name checks that UTF-8 survives the store's JSON handling.
    auto created = c.Post("/v4/my/playlists/", auth, R"({"name":"Nov seznam – žur"})", "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string id = std::to_string(json::parse(created->body)["id"].get<int>());
    const int track = store_->catalogue().tracks()[5].id;

    auto added = c.Post("/v4/my/playlists/" + id + "/tracks/", auth, json{{"track_id", track}}.dump(), "application/json");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 201);
    // A track id sent as a string is refused with 400.
    auto as_text = c.Post("/v4/my/playlists/" + id + "/tracks/", auth,
                          json{{"track_id", std::to_string(track)}}.dump(), "application/json");
    ASSERT_TRUE(as_text);
    EXPECT_EQ(as_text->status, 400);
    auto bulk = c.Post("/v4/my/playlists/" + id + "/tracks/bulk/", auth,
                       json{{"track_ids", {track, track + 1}}}.dump(), "application/json");
    ASSERT_TRUE(bulk);
    EXPECT_EQ(bulk->status, 201);

    const json items = get_json("/v4/my/playlists/" + id + "/tracks/");
    // One single add plus a bulk add of two makes three entries.
    ASSERT_EQ(items["results"].size(), 3u);
    const std::string item = std::to_string(items["results"][0]["id"].get<int>());
    auto removed = c.Delete("/v4/my/playlists/" + id + "/tracks/" + item + "/", auth);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 204);

    auto renamed = c.Patch("/v4/my/playlists/" + id + "/", auth, R"({"name":"Preimenovan"})", "application/json");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->status, 200);
    bool listed = false;
    const json mine = get_json("/v4/my/playlists/");
    for (const auto& p : mine["results"]) listed = listed || p["name"] == "Preimenovan";
    EXPECT_TRUE(listed);
    auto deleted = c.Delete("/v4/my/playlists/" + id + "/", auth);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 204);
    // Once deleted, the playlist is gone (404).
    get_json("/v4/my/playlists/" + id + "/", 404);

    EXPECT_FALSE(get_json("/v4/my/downloads/?page=1&per_page=25")["results"].empty());
    // The forbidding switch turns the downloads list into a 403; SetUp turns it off again.
    store_->set_downloads_forbidden(true);
    get_json("/v4/my/downloads/?page=1&per_page=25", 403);
}

TEST_F(DemoStoreTest, FaultSwitchesAndRequestLog) {
    token();  // sign in first, so the log starts with the calls below
    store_->clear_request_log();
    store_->set_error_rate(1.0);
    EXPECT_EQ(get_json("/v4/catalog/tracks/1000001/", 500)["detail"], "Demo fault");
    get_json("/v4/my/account/");  // faults hit catalogue calls only
    store_->set_error_rate(0.5);
    int failed = 0;
    for (int i = 0; i < 10; ++i) {
        auto res = api_get("/v4/catalog/genres/", token());
        ASSERT_TRUE(res);
        failed += res->status == 500 ? 1 : 0;
    }
    // Exactly 5 of the 10 calls fail, so at this rate the faults come out exactly half the time,
    // not at random.
    EXPECT_EQ(failed, 5);
    store_->set_error_rate(0);

    store_->set_invalid_json_rate(1.0);
    auto broken = api_get("/v4/catalog/genres/", token());
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 200);
    // A 200 reply whose body cannot be parsed as JSON.
    EXPECT_TRUE(json::parse(broken->body, nullptr, false).is_discarded());
    store_->set_invalid_json_rate(0);

    const auto log = store_->request_log();
    // At least 13 entries: the faulted track call, the account call, ten genre calls and the
    // broken-JSON call.
    ASSERT_GE(log.size(), 13u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/v4/catalog/tracks/1000001/");
    EXPECT_EQ(log[0].status, 500);
    // The account call was logged as a success while the error rate was 1.0.
    EXPECT_EQ(log[1].status, 200);
}

TEST_F(DemoStoreTest, ServesSixteenClientsAtOnce) {
    std::vector<std::thread> threads;
    // Atomic because all sixteen threads increment it at once.
    std::atomic<int> ok{0};
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            // Each thread asks for a different page, so the store handles sixteen distinct
            // searches in parallel.
            auto res = api_get("/v4/catalog/search/?q=&type=tracks&per_page=150&page=" + std::to_string(i + 1), token());
            if (res && res->status == 200) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 16);
}

TEST(DemoCatalogue, IsDeterministicAndHoldsAwkwardRecords) {
    // Two catalogues built from default options must produce identical JSON for the same track.
    const Catalogue a({}), b({});
    ASSERT_GE(a.tracks().size(), 12000u);
    EXPECT_EQ(a.track_json(a.tracks()[777], "http://h").dump(), b.track_json(b.tracks()[777], "http://h").dump());
    EXPECT_EQ(a.genres().size(), 15u);

    bool non_ascii = false, illegal = false, long_name = false, no_release = false, no_mix = false, no_bpm = false,
         no_key = false, text_number = false, no_subgenre = false;
    for (const auto& t : a.tracks()) {
        const json j = a.track_json(t, "http://h");
        non_ascii = non_ascii || j["name"].get<std::string>().find("č") != std::string::npos;
        illegal = illegal || j["name"].get<std::string>().find_first_of("/\\:*?\"<>|") != std::string::npos;
        long_name = long_name || j["name"].get<std::string>().size() > 300;
        no_release = no_release || !j.contains("release");
        no_mix = no_mix || !j.contains("mix_name");
        no_bpm = no_bpm || !j.contains("bpm");
        no_key = no_key || !j.contains("key");
        no_subgenre = no_subgenre || !j.contains("subgenre");
        text_number = text_number || (j.contains("bpm") && j["bpm"].is_string());
    }
    // Each awkward kind of record must appear at least once in the default catalogue.
    EXPECT_TRUE(non_ascii && illegal && long_name && no_release && no_mix && no_bpm && no_key && no_subgenre && text_number);
}

}  // namespace
