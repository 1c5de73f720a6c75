// VeltranoAPI: the signed-in account's playlists and purchased downloads.
#include "api/api_support.h"
#include "api/veltrano_api.h"
#include "api/veltrano_api_state.h"
#include "errors.h"

namespace veltrano {

using namespace api_support;

namespace {

// Base path of the account's playlists; every playlist path below starts with it and relies on its
// trailing slash.
const std::string kPlaylists = "/my/playlists/";

// Builds "/my/playlists/<id>/"; callers append "tracks/" and more directly, so the trailing slash
// must stay.
std::string playlist_path(const std::string& playlist_id) {
    return kPlaylists + encode_path_segment(playlist_id) + "/";
}

// The store wants track ids as JSON integers; anything else fails before sending.
long long track_id_as_integer(const Json& track_id) {
    // Any Json for which whole_number yields no value falls to the throw, with the value's text in
    // the message.
    if (auto value = whole_number(track_id)) return *value;
    throw VeltranoError("Neveljaven ID skladbe: " + as_text(track_id));
}

}  // namespace

JsonList VeltranoAPI::get_my_playlists() {
    // The playlists are whatever _extract_results finds in the parsed body.
    return _extract_results(parse_json_body(_request("GET", kPlaylists), kPlaylists));
}

Json VeltranoAPI::create_playlist(const std::string& name) {
    // The last argument lists the statuses this call takes as success, here 200 or 201; the parsed
    // body is returned as it is.
    const HttpResponse response =
        _request("POST", kPlaylists, {}, Json{{"name", name}}, {}, true, {200, 201});
    return parse_json_body(response, kPlaylists);
}

bool VeltranoAPI::rename_playlist(const std::string& playlist_id, const std::string& new_name) {
    _request("PATCH", playlist_path(playlist_id), {}, Json{{"name", new_name}}, {}, true, {200, 202});
    // Returns true unconditionally; the outcome rests on _request and its accepted statuses.
    return true;
}

bool VeltranoAPI::delete_playlist(const std::string& playlist_id) {
    _request("DELETE", playlist_path(playlist_id), {}, std::nullopt, {}, true, {200, 202, 204});
    return true;
}

bool VeltranoAPI::add_track_to_playlist(const std::string& playlist_id, const Json& track_id) {
    // The id is converted before the request, so a non-integer id throws without anything being
    // sent.
    const Json body{{"track_id", track_id_as_integer(track_id)}};
    _request("POST", playlist_path(playlist_id) + "tracks/", {}, body, {}, true, {200, 201, 204});
    return true;
}

Json VeltranoAPI::bulk_add_to_playlist(const std::string& playlist_id, const JsonList& track_ids) {
    Json ids = Json::array();
    // Ids are converted in order, and one bad id throws before the bulk request, so none of them
    // are added.
    for (const Json& id : track_ids) ids.push_back(track_id_as_integer(id));
    const std::string path = playlist_path(playlist_id) + "tracks/bulk/";
    return parse_json_body(
        _request("POST", path, {}, Json{{"track_ids", ids}}, {}, true, {200, 201}), path);
}

bool VeltranoAPI::remove_from_playlist(const std::string& playlist_id, const std::string& item_id) {
    // item_id names an entry of the playlist and is only path-encoded, not converted to an integer
    // like track ids.
    _request("DELETE", playlist_path(playlist_id) + "tracks/" + encode_path_segment(item_id) + "/",
             {}, std::nullopt, {}, true, {200, 202, 204});
    return true;
}

JsonList VeltranoAPI::get_my_downloads(int page, int per_page) {
    const std::string path = "/my/downloads/";
    const HttpResponse response =
        _request("GET", path, {{"page", std::to_string(page)}, {"per_page", std::to_string(per_page)}},
                 std::nullopt, {}, true, {200, 403});
    // 403: the account has no access to its downloads list.
    if (response.status == 403) return {};
    JsonList tracks = _extract_results(parse_json_body(response, path));
    // Only a successful page is registered; the 403 path returns before this.
    _register_tracks(tracks);
    return tracks;
}

}  // namespace veltrano
