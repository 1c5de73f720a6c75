#pragma once
// VeltranoAPI: the only client of the store's JSON REST API.
//
// Thread-safe: one client is shared by every thread of its front end. Tokens
// and the Authorization header change together under one lock; the query
// state, the genre cache and the track registry each have their own lock.
// Tokens and credentials live in memory only.
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/http_session.h"

namespace veltrano {

class ConfigManager;
struct ApiAddress;
using Json = nlohmann::json;
using JsonList = std::vector<Json>;
// Query parameters or form fields; an absent value (nullopt) is left out.
using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct SearchPageMeta {
    long long total = 0;
    long long page = 1;
    long long per_page = 25;
    std::optional<bool> has_next;
    std::optional<std::string> next_url;
};

// Store addresses of one client. Empty fields take the run's defaults
// (API_BASE_URL(), WEB_DOMAIN()); tests point a client at a local store.
struct StoreAddresses {
    std::string api_base_url;  // scheme://host[:port]/v4, no slash at the end
    std::string web_domain;    // host[:port] of the public store pages, lower-case
};

struct NextPage {
    JsonList tracks;
    std::optional<std::string> next_url;
    long long count = 0;
};

class VeltranoAPI {
public:
    explicit VeltranoAPI(ConfigManager& config);
    VeltranoAPI(ConfigManager& config, StoreAddresses addresses);
    ~VeltranoAPI();
    VeltranoAPI(const VeltranoAPI&) = delete;
    VeltranoAPI& operator=(const VeltranoAPI&) = delete;

    ConfigManager& config;
    HttpSession session;

    // --- sign-in and request layer ---
    bool auth(const std::string& username, const std::string& password);
    bool ensure_token();
    bool _refresh_access_token();
    Json _exchange_code_for_token(const std::string& code);
    void _set_access_token(const std::string& token);
    bool has_token() const;
    // Forgets both tokens and the Authorization header: the client is signed out.
    void sign_out();
    // The token the session's Authorization header carries (its only copy).
    std::optional<std::string> access_token() const;

    HttpResponse _request(const std::string& method, const std::string& path,
                          const Params& params = {}, const std::optional<Json>& json = std::nullopt,
                          const Params& data = {}, bool allow_refresh = true,
                          const std::set<long>& expected_status = {200});

    static long long _to_int(const Json& value, long long default_value = 0);
    static JsonList _extract_results(const Json& payload);
    JsonList _paginate(const std::string& path, const Params& params, int per_page = 50,
                       int max_items = 300);
    static JsonList _normalize_track_items(const JsonList& items);
    void _register_tracks(const JsonList& tracks);

    // --- catalogue ---
    std::map<std::string, std::string> get_genres();
    JsonList search_tracks(const std::string& query, int page = 1, int per_page = 25,
                           const Params& extra = {});
    std::pair<JsonList, SearchPageMeta> fetch_search_tracks_page(const std::string& query,
                                                                 int page = 1, int per_page = 25,
                                                                 const Params& extra = {});
    NextPage _fetch_tracks_page_from_next_url(const std::string& next_url);
    // The readings of a search answer and of a next page's answer (no traffic).
    // The answer is taken by value: its track list is moved out, not copied.
    static std::pair<JsonList, SearchPageMeta> _read_search_answer(Json answer, int page, int per_page);
    static NextPage _read_next_page(const Json& answer);
    std::string _normalize_next_url(const std::string& next_url) const;
    JsonList search_tracks_all(const std::string& query, int per_page = 150, int max_pages = 60);
    JsonList search_releases(const std::string& query, int page = 1);
    Json get_track_detail(long long track_id);
    std::string get_preview_url(const Json& track);
    std::string get_track_download_location(long long track_id, const std::string& quality_dl);
    JsonList get_all_entity_tracks(const std::string& entity_type, const std::string& entity_id,
                                   int max_items = 300);
    JsonList get_shared_playlist_tracks(const std::string& share_id, int max_items = 300);
    JsonList get_top_tracks(int n = 100);
    JsonList get_genre_top_tracks(const std::string& genre, int n = 100);
    JsonList get_all_top_100(const std::string& genre = "");
    // A link to the store's web pages that resolve_url can follow: an entity
    // type ("track", "release", "playlist", "chart", "artist", "label",
    // "genre"), its numeric id, whether it is a shared playlist, and the link
    // with a scheme. nullopt for anything else; makes no request.
    struct StoreLink {
        std::string type;
        std::string id;
        bool shared_playlist = false;
        std::string url;
    };
    std::optional<StoreLink> parse_store_link(const std::string& url) const;
    JsonList resolve_url(const std::string& url);

    // --- account library ---
    JsonList get_my_playlists();
    Json create_playlist(const std::string& name);
    bool rename_playlist(const std::string& playlist_id, const std::string& new_name);
    bool delete_playlist(const std::string& playlist_id);
    bool add_track_to_playlist(const std::string& playlist_id, const Json& track_id);
    Json bulk_add_to_playlist(const std::string& playlist_id, const JsonList& track_ids);
    bool remove_from_playlist(const std::string& playlist_id, const std::string& item_id);
    JsonList get_my_downloads(int page = 1, int per_page = 25);

    // --- query state (copies, taken under their locks) ---
    JsonList results() const;
    std::string current_result_type() const;
    long long last_total_count() const;
    long long last_page() const;
    long long last_per_page() const;
    std::optional<bool> last_has_next() const;
    std::optional<std::string> last_next_url() const;
    std::optional<Json> registered_track(long long track_id) const;
    std::size_t registry_size() const;

    // Whether the configuration names a client id. Without one the sign-in is
    // sent as it stands and a store refuses it: front ends say why beside the failure.
    bool has_client_id() const;

    // Addresses this client talks to (fixed at construction).
    const std::string& api_base_url() const;
    const std::string& api_host() const;
    const std::string& web_domain() const;

private:
    // One exchange with the store, no refresh and no status check.
    HttpResponse _send(const std::string& method, const std::string& path, const Params& params,
                       const std::optional<Json>& json, const Params& data,
                       bool follow_redirects = true);
    std::optional<std::string> _client_id() const;
    ApiAddress _api_address() const;
    // Stores the tokens and the Authorization header together.
    void _store_tokens(const std::string& access_token, const std::string& refresh_token);
    JsonList _search_page_into_state(const std::string& query, int page, int per_page,
                                     const Params& extra, SearchPageMeta* meta_out);
    JsonList _fetch_entity_detail_tracks(const std::string& path, int max_items);
    void _set_results(const JsonList& tracks, const std::string& result_type);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veltrano
