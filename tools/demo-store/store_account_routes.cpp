// DemoStore: the signed-in account's playlists and purchased downloads.
#include <httplib.h>

#include "demo-store/account_store.h"
#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "demo-store/http_helpers.h"

namespace veltrano::demo {

using nlohmann::json;

namespace {

// track_count is the playlist's current item count; is_public is the constant false.
json playlist_json(const MyPlaylist& p) {
    return {{"id", p.id}, {"name", p.name}, {"track_count", p.items.size()}, {"is_public", false}};
}

// Ids in a JSON body must be JSON integers that name catalogue tracks.
bool read_track_id(const json& value, const Catalogue& catalogue, int& out) {
    // is_number_integer rejects floats such as 3.0, strings and booleans. The range check runs
    // before the cast to int, so 2^32+1 cannot wrap into a valid id.
    if (!value.is_number_integer()) return false;
    const auto id = value.get<long long>();
    if (id < 0 || id > 2147483647LL || catalogue.track(static_cast<int>(id)) == nullptr) return false;
    out = static_cast<int>(id);
    return true;
}

}  // namespace

void DemoStore::_install_account_routes() {
    auto& s = *server_;
    // The route regex guarantees digits in match 1. If parsing still fails, for example on too
    // many digits, id stays 0 and the account lookup decides the answer.
    auto playlist_id = [](const httplib::Request& req) {
        int id = 0;
        parse_int(req.matches[1].str(), id);
        return id;
    };

    s.Get("/v4/my/playlists/?", [this](const httplib::Request& req, httplib::Response& res) {
        const auto lists = account_->list();
        // list_page calls the item callback before returning, so capturing lists by reference is
        // enough.
        send_json(res, 200, list_page(req, base_url(), lists.size(),
                                      [&](std::size_t i) { return playlist_json(lists[i]); }, false));
    });

    s.Post("/v4/my/playlists/?", [this](const httplib::Request& req, httplib::Response& res) {
        // With exceptions off, malformed JSON parses to a discarded value that fails is_object, so
        // bad JSON gets the same 400 as a missing name.
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
            body["name"].get<std::string>().empty()) {
            // Validation errors use field-keyed arrays of messages, unlike the {"detail": ...}
            // shape of the 403 and 404 answers.
            return send_json(res, 400, json{{"name", json::array({"This field is required."})}});
        }
        send_json(res, 201, playlist_json(account_->create(body["name"].get<std::string>())));
    });

    s.Get(R"(/v4/my/playlists/(\d+)/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        const auto p = account_->get(playlist_id(req));
        if (!p) return send_not_found(res);
        send_json(res, 200, playlist_json(*p));
    });

    s.Patch(R"(/v4/my/playlists/(\d+)/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
            return send_json(res, 400, json{{"name", json::array({"This field is required."})}});
        }
        if (!account_->rename(playlist_id(req), body["name"].get<std::string>())) return send_not_found(res);
        send_json(res, 200, playlist_json(*account_->get(playlist_id(req))));
    });

    s.Delete(R"(/v4/my/playlists/(\d+)/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        if (!account_->remove(playlist_id(req))) return send_not_found(res);
        // Success is a 204 with no body.
        res.status = 204;
    });

    s.Get(R"(/v4/my/playlists/(\d+)/tracks/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        const auto p = account_->get(playlist_id(req));
        if (!p) return send_not_found(res);
        send_json(res, 200, list_page(req, base_url(), p->items.size(), [&](std::size_t i) {
                      const auto& item = p->items[i];
                      // i is a global index, so position counts from 1 across the whole playlist:
                      // on page 2 with 25 per page the first item is position 26.
                      return json{{"id", item.item_id}, {"position", i + 1},
                                  {"track", catalogue_->track_json(catalogue_->track_ref(item.track_id), base_url())}};
                  }, false));
    });

    s.Post(R"(/v4/my/playlists/(\d+)/tracks/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        int track_id = 0;
        // The track id is checked before the playlist is looked up, so a missing playlist with a
        // bad track id gets 400, not 404.
        if (!body.is_object() || !body.contains("track_id") || !read_track_id(body["track_id"], *catalogue_, track_id)) {
            return send_json(res, 400, json{{"track_id", json::array({"A valid integer track id is required."})}});
        }
        const auto added = account_->add(playlist_id(req), {track_id});
        if (!added) return send_not_found(res);
        // The returned id is the new playlist item's id, which the item DELETE route takes as its
        // second path number.
        send_json(res, 201, json{{"id", added->front().item_id}, {"track_id", track_id}});
    });

    s.Post(R"(/v4/my/playlists/(\d+)/tracks/bulk/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("track_ids") || !body["track_ids"].is_array()) {
            return send_json(res, 400, json{{"track_ids", json::array({"A list of integer track ids is required."})}});
        }
        std::vector<int> ids;
        // Every id is checked before anything is added, so one bad id rejects the whole list and
        // leaves the playlist unchanged.
        for (const auto& v : body["track_ids"]) {
            int id = 0;
            if (!read_track_id(v, *catalogue_, id)) {
                return send_json(res, 400, json{{"track_ids", json::array({"A list of integer track ids is required."})}});
            }
            ids.push_back(id);
        }
        const auto added = account_->add(playlist_id(req), ids);
        if (!added) return send_not_found(res);
        json items = json::array();
        for (const auto& item : *added) items.push_back({{"id", item.item_id}, {"track_id", item.track_id}});
        send_json(res, 201, json{{"items", items}, {"count", items.size()}});
    });

    s.Delete(R"(/v4/my/playlists/(\d+)/tracks/(\d+)/?)", [this, playlist_id](const httplib::Request& req, httplib::Response& res) {
        int item_id = 0;
        // Match 2 is the playlist item id, not the track id.
        parse_int(req.matches[2].str(), item_id);
        if (!account_->remove_item(playlist_id(req), item_id)) return send_not_found(res);
        res.status = 204;
    });

    s.Get("/v4/my/downloads/?", [this](const httplib::Request& req, httplib::Response& res) {
        // The flag is checked before the catalogue is read, so a 403 answer lists nothing.
        if (downloads_forbidden_) return send_detail(res, 403, "You do not have permission to perform this action.");
        const auto ids = catalogue_->purchased_tracks();
        send_json(res, 200, list_page(req, base_url(), ids.size(), [&](std::size_t i) {
                      return catalogue_->track_json(catalogue_->track_ref(ids[i]), base_url());
                  }, false));
    });
}

}  // namespace veltrano::demo
