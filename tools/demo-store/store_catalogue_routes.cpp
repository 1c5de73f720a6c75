// DemoStore: the catalogue API under /v4/catalog.
#include <httplib.h>

#include <algorithm>

#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "demo-store/http_helpers.h"
#include "demo-store/media.h"

namespace veltrano::demo {

using nlohmann::json;

namespace {

// Reads numbered capture group `index` of the route pattern through parse_int; value starts at 0,
// which is what the caller gets if parse_int leaves it unchanged.
int match_int(const httplib::Request& req, std::size_t index) {
    int value = 0;
    parse_int(req.matches[index].str(), value);
    return value;
}

// Groups digits in threes from the right, so earlier insert positions stay valid: 1234567 gets a
// comma at 4, then at 1, giving "1,234,567"; three digits or fewer come back unchanged.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3) digits.insert(static_cast<std::size_t>(pos), ",");
    return digits;
}

}  // namespace

// Each handler below holds a reference to *catalogue_, and several capture this for base_url(), so
// both must stay alive while the server can dispatch requests.
void DemoStore::_install_catalogue_routes() {
    auto& s = *server_;

    // A list of track ids as a list answer; odd entity ids send the count as text.
    auto track_list = [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res, const std::vector<int>& ids,
                                   bool count_as_text) {
        // list_page gets the total id count and a builder that turns position i into that track's
        // JSON; count_as_text is passed through unchanged.
        send_json(res, 200, list_page(req, base_url(), ids.size(), [&](std::size_t i) {
                      return cat.track_json(cat.track_ref(ids[i]), base_url());
                  }, count_as_text));
    };
    // Playlist entries wrap their track, as the store's playlists do.
    auto playlist_items = [this, &cat = *catalogue_](const PlaylistRec& p, std::size_t i) {
        // Entry ids are the playlist id times 1000 plus the zero-based index, and positions are
        // one-based: playlist 7's third track gets id 7002 and position 3.
        return json{{"id", p.id * 1000 + static_cast<int>(i)}, {"position", i + 1},
                    {"track", cat.track_json(cat.track_ref(p.track_ids[i]), base_url())}};
    };
    // Builds every entry at once, without paging, for the detail answers of both the id and the
    // share routes.
    auto playlist_detail = [this, &cat = *catalogue_, playlist_items](const PlaylistRec& p) {
        json items = json::array();
        for (std::size_t i = 0; i < p.track_ids.size(); ++i) items.push_back(playlist_items(p, i));
        // The url points at the /playlist/slug/id page that the web routes serve.
        json j = {{"id", p.id}, {"name", p.name}, {"slug", p.slug}, {"track_count", p.track_ids.size()},
                  {"share_id", p.share_id}, {"url", base_url() + "/playlist/" + p.slug + "/" + std::to_string(p.id)}};
        // Both shapes the store uses for embedded track lists.
        if (p.id % 2 == 0) {
            // Even ids get a bare array: playlist 4 answers "tracks": [...].
            j["tracks"] = items;
        } else {
            // Odd ids wrap the array with its length: playlist 5 with three tracks answers
            // "tracks": {"results": [...], "count": 3}.
            j["tracks"] = json{{"results", items}, {"count", items.size()}};
        }
        return j;
    };

    // type defaults to tracks, and any value other than tracks or releases is refused with 400
    // before paging is read.
    s.Get("/v4/catalog/search/?", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        auto params = query_params(req);
        const std::string type = params.count("type") != 0 ? params["type"] : "tracks";
        if (type != "tracks" && type != "releases") return send_detail(res, 400, "Invalid type: " + type);
        const Paging p = read_paging(req, 25, 150);
        // Loaded once so the comparison and the error text use the same value even if
        // window_limit_ changes meanwhile.
        const int limit = window_limit_.load();
        // The product is taken in long long so it cannot overflow int; with a limit of 1000, page
        // 10 with per_page 100 passes (equal is allowed) while page 11 is refused.
        if (static_cast<long long>(p.page) * p.per_page > limit) {
            return send_detail(res, 400,
                               "Result window is too large, page * per_page must be less than or equal to " +
                                   std::to_string(limit) + ". Received page=" + std::to_string(p.page) +
                                   ", per_page=" + std::to_string(p.per_page) + ".");
        }
        const std::string q = params.count("q") != 0 ? params["q"] : "";
        // Once paging and query keys are gone, the remaining parameters are the filters handed to
        // the track search; release search gets only q.
        for (const char* key : {"q", "type", "page", "per_page"}) params.erase(key);
        const std::vector<int> ids = type == "tracks" ? cat.search(q, params) : cat.release_search(q);

        // Pages count from 1: page 3 with per_page 25 gives begin 50, so ids 50 through 74 are
        // sent; a begin past the end leaves data empty while count still reports every match.
        const std::size_t begin = static_cast<std::size_t>(p.page - 1) * static_cast<std::size_t>(p.per_page);
        json data = json::array();
        for (std::size_t i = begin; i < ids.size() && i < begin + static_cast<std::size_t>(p.per_page); ++i) {
            data.push_back(type == "tracks" ? cat.track_json(cat.track_ref(ids[i]), base_url())
                                            : cat.release_json(cat.release_ref(ids[i]), base_url(), false));
        }
        // With 80 matches, page 3 of 25 gives 75 < 80, so next links page 4; with 75 matches there
        // is no next.
        const bool more = begin + static_cast<std::size_t>(p.per_page) < ids.size();
        // Some queries get their count as grouped text, as the store sometimes sends it.
        const bool text_count = std::hash<std::string>{}(q) % 5 == 4;
        json page = {
            {"data", data},
            {"count", text_count ? json(grouped(ids.size())) : json(ids.size())},
            {"page", p.page},
            {"per_page", p.per_page},
            {"next", more ? json(page_link(req, base_url(), p.page + 1)) : json(nullptr)},
            {"previous", p.page > 1 ? json(page_link(req, base_url(), p.page - 1)) : json(nullptr)},
        };
        // The page is wrapped under the type's name: {"tracks": {...}} or {"releases": {...}}.
        send_json(res, 200, json{{type, page}});
    });

    s.Get("/v4/catalog/genres/?", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        send_json(res, 200, list_page(req, base_url(), cat.genres().size(),
                                      [&](std::size_t i) { return cat.genre_json(cat.genres()[i]); }, false));
    });
    s.Get(R"(/v4/catalog/genres/(\d+)/?)", [&cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const GenreRec* g = cat.genre(match_int(req, 1));
        if (g == nullptr) return send_not_found(res);
        send_json(res, 200, cat.genre_json(*g));
    });
    // Odd genre ids pass count_as_text: genre 3 gets its count as text, genre 4 as a number.
    s.Get(R"(/v4/catalog/genres/(\d+)/tracks/?)", [&cat = *catalogue_, track_list](const httplib::Request& req, httplib::Response& res) {
        const GenreRec* g = cat.genre(match_int(req, 1));
        if (g == nullptr) return send_not_found(res);
        track_list(req, res, cat.tracks_where("genre_id", g->id), g->id % 2 == 1);
    });
    // The size is clamped to 1..100, so /top/0 asks for 1 track and /top/500 for 100; the whole
    // result goes at once, so next is always null.
    s.Get(R"(/v4/catalog/genres/(\d+)/top/(\d+)/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const GenreRec* g = cat.genre(match_int(req, 1));
        if (g == nullptr) return send_not_found(res);
        const auto ids = cat.top_tracks(g->id, std::clamp(match_int(req, 2), 1, 100));
        json results = json::array();
        for (int id : ids) results.push_back(cat.track_json(cat.track_ref(id), base_url()));
        send_json(res, 200, json{{"results", results}, {"count", results.size()}, {"next", nullptr}});
    });

    // Same shape as the genre top list, with 0 passed where a genre id would go.
    s.Get(R"(/v4/catalog/tracks/top/(\d+)/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const auto ids = cat.top_tracks(0, std::clamp(match_int(req, 1), 1, 100));
        json results = json::array();
        for (int id : ids) results.push_back(cat.track_json(cat.track_ref(id), base_url()));
        send_json(res, 200, json{{"results", results}, {"count", results.size()}, {"next", nullptr}});
    });
    s.Get("/v4/catalog/tracks/?", [&cat = *catalogue_, track_list](const httplib::Request& req, httplib::Response& res) {
        // The first of these present with a value of 0 or more wins and the rest are ignored:
        // ?genre_id=4&artist_id=9 filters by artist 9, and since 9 is odd the count comes as text;
        // the -1 default makes missing or negative values fall through.
        for (const char* field : {"artist_id", "label_id", "release_id", "genre_id"}) {
            const int id = param_int(req, field, -1);
            if (id >= 0) return track_list(req, res, cat.tracks_where(field, id), id % 2 == 1);
        }
        // With no filter every track id is listed in the order cat.tracks() holds them.
        std::vector<int> all;
        all.reserve(cat.tracks().size());
        for (const auto& t : cat.tracks()) all.push_back(t.id);
        track_list(req, res, all, false);
    });
    s.Get(R"(/v4/catalog/tracks/(\d+)/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const TrackRec* t = cat.track(match_int(req, 1));
        if (t == nullptr) return send_not_found(res);
        send_json(res, 200, cat.track_json(*t, base_url()));
    });
    s.Get(R"(/v4/catalog/tracks/(\d+)/download/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const TrackRec* t = cat.track(match_int(req, 1));
        if (t == nullptr) return send_not_found(res);
        // A pre-order release refuses with 403 before quality is checked; a track whose release is
        // not found goes on.
        if (const ReleaseRec* r = cat.release(t->release_id); r != nullptr && r->is_preorder)
            return send_detail(res, 403, "This track is a pre-order and cannot be downloaded yet.");
        const std::string quality = req.has_param("quality") ? req.get_param_value("quality") : "";
        const std::string folder = Media::folder_for_quality(quality);
        // An empty folder marks the quality as unrecognised; without the parameter an empty string
        // goes to the same check.
        if (folder.empty()) return send_detail(res, 400, "Invalid quality: " + quality);
        // Pads to two digits: clip 7 becomes "07", clip 12 stays "12".
        const std::string clip = std::string(t->clip < 10 ? "0" : "") + std::to_string(t->clip);
        // The location targets the /media/ route, e.g. base_url()/media/<folder>/clip_07 plus the
        // folder's extension.
        const json answer{{"location", base_url() + "/media/" + folder + "/clip_" + clip + Media::extension_for_folder(folder)},
                          {"stream_quality", quality}};
        if (_take_address_cut()) {
            // Declares more than it sends, then closes: the client reads a cut answer.
            auto body = std::make_shared<std::string>(answer.dump());
            // The announced length is the body plus 64 bytes that are never sent.
            res.set_content_provider(body->size() + 64, "application/json",
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Writes all of the body left from offset in one call.
                                         if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
                                         // false ends the transfer at once, so the client gets 64
                                         // bytes fewer than announced.
                                         return false;
                                     });
            return;
        }
        send_json(res, 200, answer);
    });

    s.Get(R"(/v4/catalog/charts/(\d+)/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const ChartRec* c = cat.chart(match_int(req, 1));
        if (c == nullptr) return send_not_found(res);
        // Lists exactly one genre, looked up from the chart's genre_id through genre_ref.
        send_json(res, 200, json{{"id", c->id}, {"name", c->name}, {"slug", c->slug}, {"track_count", c->track_ids.size()},
                                 {"genres", json::array({cat.genre_json(cat.genre_ref(c->genre_id))})},
                                 {"url", base_url() + "/chart/" + c->slug + "/" + std::to_string(c->id)}});
    });
    s.Get(R"(/v4/catalog/charts/(\d+)/tracks/?)", [&cat = *catalogue_, track_list](const httplib::Request& req, httplib::Response& res) {
        const ChartRec* c = cat.chart(match_int(req, 1));
        if (c == nullptr) return send_not_found(res);
        // Tracks keep the chart's own order; odd chart ids get the count as text.
        track_list(req, res, c->track_ids, c->id % 2 == 1);
    });

    s.Get(R"(/v4/catalog/artists/(\d+)/?)", [&cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const Named* a = cat.artist(match_int(req, 1));
        if (a == nullptr) return send_not_found(res);
        send_json(res, 200, cat.artist_json(*a));
    });
    s.Get(R"(/v4/catalog/artists/(\d+)/tracks/?)", [&cat = *catalogue_, track_list](const httplib::Request& req, httplib::Response& res) {
        const Named* a = cat.artist(match_int(req, 1));
        if (a == nullptr) return send_not_found(res);
        // Odd artist ids get the count as text, as with genres and charts.
        track_list(req, res, cat.tracks_where("artist_id", a->id), a->id % 2 == 1);
    });

    // Labels have no tracks route: their tracks come from /catalog/tracks/?label_id
    // or from the label detail.
    s.Get(R"(/v4/catalog/labels/(\d+)/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const Named* l = cat.label(match_int(req, 1));
        if (l == nullptr) return send_not_found(res);
        json j = cat.label_json(*l);
        json tracks = json::array();
        // Every track of the label is embedded without paging, in the order tracks_where returns.
        for (int id : cat.tracks_where("label_id", l->id)) tracks.push_back(cat.track_json(cat.track_ref(id), base_url()));
        j["tracks"] = tracks;
        send_json(res, 200, j);
    });

    s.Get(R"(/v4/catalog/releases/(\d+)/?)", [this, &cat = *catalogue_](const httplib::Request& req, httplib::Response& res) {
        const ReleaseRec* r = cat.release(match_int(req, 1));
        if (r == nullptr) return send_not_found(res);
        // Passes true as release_json's last argument where search results pass false.
        send_json(res, 200, cat.release_json(*r, base_url(), true));
    });
    s.Get(R"(/v4/catalog/releases/(\d+)/tracks/?)", [&cat = *catalogue_, track_list](const httplib::Request& req, httplib::Response& res) {
        const ReleaseRec* r = cat.release(match_int(req, 1));
        if (r == nullptr) return send_not_found(res);
        // Keeps the release's track order and never uses a text count.
        track_list(req, res, r->track_ids, false);
    });

    s.Get(R"(/v4/catalog/playlists/(\d+)/?)", [this, &cat = *catalogue_, playlist_detail](const httplib::Request& req, httplib::Response& res) {
        const PlaylistRec* p = cat.playlist(match_int(req, 1));
        if (p == nullptr) return send_not_found(res);
        send_json(res, 200, playlist_detail(*p));
    });
    s.Get(R"(/v4/catalog/playlists/(\d+)/tracks/?)", [this, &cat = *catalogue_, playlist_items](const httplib::Request& req, httplib::Response& res) {
        const PlaylistRec* p = cat.playlist(match_int(req, 1));
        if (p == nullptr) return send_not_found(res);
        // Paged through list_page, each entry wrapped with its playlist-based id and position.
        send_json(res, 200, list_page(req, base_url(), p->track_ids.size(),
                                      [&](std::size_t i) { return playlist_items(*p, i); }, false));
    });
    // Every third shared playlist has no tracks route, so clients fall back
    // to the share detail.
    s.Get(R"(/v4/catalog/playlists/share/(\d+)/tracks/?)", [this, &cat = *catalogue_, playlist_items](const httplib::Request& req, httplib::Response& res) {
        const PlaylistRec* p = cat.playlist_by_share(match_int(req, 1));
        // An existing playlist whose id is a multiple of 3 still answers 404 here: playlist 6 has
        // no shared tracks route, playlist 7 does.
        if (p == nullptr || p->id % 3 == 0) return send_not_found(res);
        send_json(res, 200, list_page(req, base_url(), p->track_ids.size(),
                                      [&](std::size_t i) { return playlist_items(*p, i); }, false));
    });
    s.Get(R"(/v4/catalog/playlists/share/(\d+)/?)", [&cat = *catalogue_, playlist_detail](const httplib::Request& req, httplib::Response& res) {
        // No such exclusion here: every playlist found by share id gets its full detail, tracks
        // included.
        const PlaylistRec* p = cat.playlist_by_share(match_int(req, 1));
        if (p == nullptr) return send_not_found(res);
        send_json(res, 200, playlist_detail(*p));
    });
}

}  // namespace veltrano::demo
