// VeltranoAPI: catalogue queries, next-page links and store link resolution.
#include <algorithm>
#include <set>

#include "api/api_support.h"
#include "api/next_link.h"
#include "api/veltrano_api.h"
#include "api/veltrano_api_state.h"
#include "errors.h"

namespace veltrano {

using namespace api_support;

namespace {

// Replaces a parameter of the same name in place, else appends it.
void set_param(Params& params, const std::string& key, const std::optional<std::string>& value) {
    // Only the first pair with that key is replaced, and later duplicates stay. Example: extra
    // {"type","releases"} overwrites "type" in place and keeps its position after "q".
    auto it = std::find_if(params.begin(), params.end(), [&key](const auto& p) { return p.first == key; });
    if (it != params.end())
        it->second = value;
    else
        params.emplace_back(key, value);
}

// Shared by track and release searches and by the error text naming the path.
constexpr const char* kSearchPath = "/catalog/search/";

JsonList list_of(const Json* value) {
    // A missing member or a non-array gives an empty list rather than an error.
    if (value == nullptr || !value->is_array()) return {};
    // Copies every element, objects or not, unlike take_list.
    return JsonList(value->begin(), value->end());
}

// The array `value` points at, moved out of an answer this reading owns: a
// page of 150 records parsed is over a megabyte, and a copy doubles it.
// Only its records: a number or a text among the tracks is no track.
JsonList take_list(const Json* value) {
    if (value == nullptr || !value->is_array()) return {};
    JsonList items = std::move(const_cast<Json*>(value)->get_ref<Json::array_t&>());
    // Example: [ {...}, 5, "x" ] leaves one record.
    std::erase_if(items, [](const Json& item) { return !item.is_object(); });
    return items;
}

JsonList first_items(JsonList items, int max_items) {
    // Zero or a negative max_items means no items, not unlimited: first_items(list, 0) returns an
    // empty list.
    const std::size_t limit = max_items > 0 ? static_cast<std::size_t>(max_items) : 0;
    if (items.size() > limit) items.resize(limit);
    return items;
}

// Reads a first-non-empty choice as an integer; `fallback` when none is given.
long long int_of(const Json* value, long long fallback) {
    return value ? VeltranoAPI::_to_int(*value, fallback) : fallback;
}

std::optional<std::string> text_of(const Json* value) {
    // A missing value or one is_non_empty rejects gives nullopt, so an empty next link reads as no
    // link.
    if (!is_non_empty(value)) return std::nullopt;
    return as_text(*value);
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// --- search ---

std::pair<JsonList, SearchPageMeta> VeltranoAPI::fetch_search_tracks_page(const std::string& query,
                                                                        int page, int per_page,
                                                                        const Params& extra) {
    Params params{{"q", query},
                  {"type", "tracks"},
                  {"per_page", std::to_string(per_page)},
                  {"page", std::to_string(page)}};
    // Extra parameters with no value or an empty one are skipped, so they cannot blank a base
    // parameter; any other replaces the base pair of the same key or is appended.
    for (const auto& [key, value] : extra) {
        if (!value || value->empty()) continue;
        set_param(params, key, value);
    }
    // The answer is moved into the reader, which takes the track arrays out of it instead of
    // copying them.
    Json answer = parse_json_body(_request("GET", kSearchPath, params), kSearchPath);
    return _read_search_answer(std::move(answer), page, per_page);
}

std::pair<JsonList, SearchPageMeta> VeltranoAPI::_read_search_answer(Json answer, int page, int per_page) {
    // Anything but an object, an array or a bare value, is refused outright.
    if (!answer.is_object())
        throw VeltranoError(std::string("Neveljaven odgovor API-ja na ") + kSearchPath +
                            ": pričakovan JSON objekt.");

    // Starts from what was requested, with total 0, until the answer says otherwise.
    SearchPageMeta meta;
    meta.total = 0;
    meta.page = page;
    meta.per_page = per_page;
    JsonList tracks;
    // Wrapped as Json so they can stand last in the first_non_empty choice lists.
    const Json requested_page(page);
    const Json requested_size(per_page);
    const Json* tracks_member = find_member(answer, "tracks");

    // Paged form: tracks is an object with data and its own count, page, per_page and next, any of
    // which may instead sit at the top level.
    if (tracks_member && tracks_member->is_object()) {
        const Json& paged = *tracks_member;
        tracks = take_list(find_member(paged, "data"));
        // The count of records kept after take_list dropped non-objects.
        const Json on_page(tracks.size());
        // Nested count first, then top-level count, then track_count; with none it is 0 and is
        // settled below.
        meta.total = int_of(first_non_empty({find_member(paged, "count"), find_member(answer, "count"),
                                             find_member(answer, "track_count")}),
                            0);
        meta.page = int_of(first_non_empty({find_member(paged, "page"), find_member(answer, "page"),
                                            &requested_page}),
                           page);
        // The records on this page come before the requested size; e.g. with no size keys and 30
        // records kept, 30 is chosen even when 50 was asked for.
        meta.per_page =
            int_of(first_non_empty({find_member(paged, "per_page"), find_member(answer, "per_page"),
                                    find_member(answer, "page_size"), &on_page, &requested_size}),
                   per_page);
        // next_url takes the first non-empty next, but has_next is set only when a next key
        // exists, nested first: an empty next gives false, no key leaves it at its default.
        meta.next_url =
            text_of(first_non_empty({find_member(paged, "next"), find_member(answer, "next")}));
        if (const Json* next = find_member(paged, "next"))
            meta.has_next = is_non_empty(next);
        else if (const Json* top_next = find_member(answer, "next"))
            meta.has_next = is_non_empty(top_next);
    } else {
        // Flat form: a tracks array, then a results array, then whatever _extract_results finds.
        if (tracks_member && tracks_member->is_array())
            tracks = take_list(tracks_member);
        else if (const Json* results = find_member(answer, "results"); results && results->is_array())
            tracks = take_list(results);
        else
            tracks = _extract_results(answer);
        const Json on_page(tracks.size());
        // With no records the requested size is the hint, since 0 is no page size.
        const Json size_hint = tracks.empty() ? requested_size : on_page;
        // Here total may fall back to the number of records on this page.
        meta.total = int_of(first_non_empty({find_member(answer, "count"),
                                             find_member(answer, "track_count"), &on_page}),
                            0);
        meta.page = int_of(first_non_empty({find_member(answer, "page"), &requested_page}), page);
        // Held at 1 or more so a page size of 0 cannot come out of this branch.
        meta.per_page = std::max<long long>(
            1, int_of(first_non_empty({find_member(answer, "per_page"),
                                       find_member(answer, "page_size"), &size_hint}),
                      per_page));
        // has_next and next_url both come from the top-level next only; without it both keep their
        // defaults.
        if (const Json* next = find_member(answer, "next")) {
            meta.has_next = is_non_empty(next);
            meta.next_url = text_of(next);
        }
    }
    const auto on_page = static_cast<long long>(tracks.size());
    // Covers both branches: a non-positive total becomes the count on this page, e.g. count 0 with
    // 12 records gives total 12.
    if (meta.total <= 0) meta.total = on_page;
    // A non-positive per_page becomes the requested size for an empty page, else the records on
    // this page, and never below 1.
    if (meta.per_page <= 0) meta.per_page = std::max<long long>(1, tracks.empty() ? per_page : on_page);
    return {std::move(tracks), std::move(meta)};
}

JsonList VeltranoAPI::_search_page_into_state(const std::string& query, int page, int per_page,
                                              const Params& extra, SearchPageMeta* meta_out) {
    {
        // The lock is dropped around the request; between the two blocks readers see type "tracks"
        // with the previous results.
        std::lock_guard lock(state_->query_mutex);
        state_->current_result_type = "tracks";
    }
    auto [tracks, meta] = fetch_search_tracks_page(query, page, per_page, extra);
    {
        std::lock_guard lock(state_->query_mutex);
        // The state keeps its own copy, since the same tracks are also returned.
        state_->results = tracks;
        state_->last_total_count = meta.total;
        state_->last_page = meta.page;
        state_->last_per_page = meta.per_page;
        state_->last_has_next = meta.has_next;
        state_->last_next_url = meta.next_url;
    }
    // Registered after query_mutex is released.
    _register_tracks(tracks);
    // meta_out may be null; search_tracks passes null, search_tracks_all reads the first page's
    // total and next link from it.
    if (meta_out) *meta_out = meta;
    return tracks;
}

JsonList VeltranoAPI::search_tracks(const std::string& query, int page, int per_page,
                                    const Params& extra) {
    return _search_page_into_state(query, page, per_page, extra, nullptr);
}

// --- next-page links ---

std::string VeltranoAPI::_normalize_next_url(const std::string& next_url) const {
    return normalize_next_url(next_url, _api_address());
}

NextPage VeltranoAPI::_fetch_tracks_page_from_next_url(const std::string& next_url) {
    // A blank link sends no request and returns an empty NextPage.
    if (trim(next_url).empty()) return {};
    // next_link_request splits the link, against the API address, into a path and query pairs,
    // which go to _request as params.
    const NextLinkRequest target = next_link_request(next_url, _api_address());
    const std::string& path = target.path;
    Params params;
    for (const auto& [key, value] : target.query) params.emplace_back(key, value);

    return _read_next_page(parse_json_body(_request("GET", path, params), path));
}

// Reads the same two answer forms as a search answer, but copies the tracks with list_of and reads
// neither page size nor has_next.
NextPage VeltranoAPI::_read_next_page(const Json& answer) {
    NextPage out;
    const Json* tracks_member = find_member(answer, "tracks");
    if (tracks_member && tracks_member->is_object()) {
        out.tracks = list_of(find_member(*tracks_member, "data"));
        out.next_url = text_of(
            first_non_empty({find_member(*tracks_member, "next"), find_member(answer, "next")}));
        out.count = int_of(
            first_non_empty({find_member(*tracks_member, "count"), find_member(answer, "count")}), 0);
    } else {
        // An empty tracks array falls through to _extract_results over the whole answer.
        out.tracks = (tracks_member && tracks_member->is_array() && !tracks_member->empty())
                         ? list_of(tracks_member)
                         : _extract_results(answer);
        out.next_url = text_of(find_member(answer, "next"));
        out.count = int_of(find_member(answer, "count"), 0);
    }
    return out;
}

JsonList VeltranoAPI::search_tracks_all(const std::string& query, int per_page, int max_pages) {
    // A per_page below 1 is raised to 1 before the first request.
    per_page = std::max(1, per_page);
    SearchPageMeta first;
    // Page 1 also writes the shared state, which is overwritten below once collection ends.
    JsonList batch = _search_page_into_state(query, 1, per_page, {}, &first);
    long long total = first.total;
    std::optional<std::string> next = first.next_url;

    JsonList collected;
    std::set<std::string> seen_ids;
    // page_counter counts pages fetched, 1 being the first; a max_pages of 0 or less collects
    // nothing.
    for (int page_counter = 1; page_counter <= max_pages;) {
        if (batch.empty()) break;
        std::size_t added = 0;
        for (Json& track : batch) {
            const Json* id = find_member(track, "id");
            // Duplicates are keyed by the id's JSON text, so 7 and "7" differ; tracks with no id
            // or a null id are always kept.
            if (id != nullptr && !id->is_null() && !seen_ids.insert(id->dump()).second) continue;
            collected.push_back(std::move(track));
            ++added;
        }
        if (added == 0) break;  // the store repeats its last page
        // Stops once enough are collected; e.g. total 120 with 50 per page stops after the third
        // page.
        if (total > 0 && static_cast<long long>(collected.size()) >= total) break;
        if (!next) break;
        // Raised before fetching, so max_pages 3 means at most three requests in all.
        if (++page_counter > max_pages) break;
        NextPage more = _fetch_tracks_page_from_next_url(*next);
        batch = std::move(more.tracks);
        next = std::move(more.next_url);
        // A later page's positive count replaces the total; zero or missing keeps the earlier one.
        if (more.count > 0) total = more.count;
    }

    {
        std::lock_guard lock(state_->query_mutex);
        state_->results = collected;
        // The state then describes one page holding everything collected, with no next link.
        state_->last_total_count = static_cast<long long>(collected.size());
        state_->last_page = 1;
        state_->last_per_page = per_page;
        state_->last_has_next = false;
        state_->last_next_url.reset();
    }
    _register_tracks(collected);
    return collected;
}

JsonList VeltranoAPI::search_releases(const std::string& query, int page) {
    {
        // The type is set before the request, as in track search.
        std::lock_guard lock(state_->query_mutex);
        state_->current_result_type = "releases";
    }
    // Release search always asks for 25 per page.
    const Json answer = parse_json_body(
        _request("GET", kSearchPath,
                 {{"q", query}, {"type", "releases"}, {"per_page", "25"}, {"page", std::to_string(page)}}),
        kSearchPath);
    JsonList releases;
    const Json* member = find_member(answer, "releases");
    // Releases come from releases.data, a non-empty releases array, or _extract_results, and
    // unlike tracks they are not registered.
    if (member && member->is_object())
        releases = list_of(find_member(*member, "data"));
    else if (member && member->is_array() && !member->empty())
        releases = list_of(member);
    else
        releases = _extract_results(answer);
    _set_results(releases, "releases");
    return releases;
}

// --- genres, details, addresses ---

std::map<std::string, std::string> VeltranoAPI::get_genres() {
    {
        // An empty cache counts as not loaded, so while the store yields no usable genre every
        // call fetches again.
        std::lock_guard lock(state_->genres_mutex);
        if (!state_->cached_genres.empty()) return state_->cached_genres;
    }
    // Fetched without genres_mutex held; two callers may both fetch, and each then writes into the
    // cache under the lock.
    const JsonList genres = _paginate("/catalog/genres/", {}, 100, 500);
    std::lock_guard lock(state_->genres_mutex);
    for (const Json& genre : genres) {
        const Json* name = find_member(genre, "name");
        const Json* id = find_member(genre, "id");
        if (!is_non_empty(name) || !is_non_empty(id)) continue;
        // Keys are case-folded names, so lookups must fold too; a later genre with the same folded
        // name replaces the earlier id.
        state_->cached_genres[fold_case(as_text(*name))] = as_text(*id);
    }
    // Returns a copy taken while the lock is held.
    return state_->cached_genres;
}

Json VeltranoAPI::get_track_detail(long long track_id) {
    const std::string path = "/catalog/tracks/" + std::to_string(track_id) + "/";
    Json detail = parse_json_body(_request("GET", path), path);
    // The detail is registered as a list of one.
    _register_tracks({detail});
    return detail;
}

std::string VeltranoAPI::get_preview_url(const Json& track) {
    // A sample_url on the track avoids any request; otherwise a missing id gives an empty string
    // and an id that is no whole number throws.
    if (const Json* sample = find_member(track, "sample_url"); is_non_empty(sample))
        return as_text(*sample);
    const Json* id = find_member(track, "id");
    if (!is_non_empty(id)) return {};
    const std::optional<long long> track_id = whole_number(*id);
    if (!track_id) throw VeltranoError("Neveljaven ID skladbe: " + as_text(*id));
    const Json detail = get_track_detail(*track_id);
    const Json* sample = find_member(detail, "sample_url");
    return is_non_empty(sample) ? as_text(*sample) : std::string();
}

std::string VeltranoAPI::get_track_download_location(long long track_id,
                                                     const std::string& quality_dl) {
    const std::string path = "/catalog/tracks/" + std::to_string(track_id) + "/download/";
    const Json answer = parse_json_body(_request("GET", path, {{"quality", quality_dl}}), path);
    const Json* location = find_member(answer, "location");
    // An answer without location throws instead of returning an empty address.
    if (!is_non_empty(location)) throw VeltranoError("Download URL ne vsebuje 'location'.");
    return as_text(*location);
}

// --- entity lists ---

JsonList VeltranoAPI::_fetch_entity_detail_tracks(const std::string& path, int max_items) {
    // A detail may carry tracks as an array or as a paged object; anything else gives no items.
    const Json answer = parse_json_body(_request("GET", path), path);
    const Json* tracks = find_member(answer, "tracks");
    JsonList items;
    if (tracks && tracks->is_array())
        items = list_of(tracks);
    else if (tracks && tracks->is_object())
        items = _extract_results(*tracks);
    return _normalize_track_items(first_items(std::move(items), max_items));
}

JsonList VeltranoAPI::get_all_entity_tracks(const std::string& entity_type,
                                            const std::string& entity_id, int max_items) {
    static const std::set<std::string> kTypes{"release", "playlist", "chart", "artist", "label", "genre"};
    const std::string type = to_lower_ascii(entity_type);
    // Checked after lower-casing; the path then adds an s, e.g. "Release" and id 9 give
    // /catalog/releases/9/.
    if (kTypes.count(type) == 0)
        throw VeltranoError(
            "Neznan tip entitete. Uporabi: release, playlist, chart, artist, label, genre.");
    const std::string entity_path = "/catalog/" + type + "s/" + encode_path_segment(entity_id) + "/";

    JsonList tracks;
    // Sources are tried in order until one yields tracks: the entity's tracks listing, the
    // catalogue tracks filtered by <type>_id, then the detail page. A genre tries the first two, a
    // playlist only the last.
    if (type == "chart" || type == "genre" || type == "artist")
        tracks = _paginate(entity_path + "tracks/", {}, 50, max_items);
    if (tracks.empty() && (type == "artist" || type == "label" || type == "release" || type == "genre"))
        tracks = _paginate("/catalog/tracks/", {{type + "_id", entity_id}}, 50, max_items);
    if (tracks.empty() && (type == "label" || type == "release" || type == "playlist"))
        tracks = _fetch_entity_detail_tracks(entity_path, max_items);

    // Cut to max_items once more, whichever source filled it.
    tracks = _normalize_track_items(first_items(std::move(tracks), max_items));
    _set_results(tracks, "tracks");
    _register_tracks(tracks);
    return tracks;
}

JsonList VeltranoAPI::get_shared_playlist_tracks(const std::string& share_id, int max_items) {
    const std::string id = trim(share_id);
    // A blank share id returns before the stored results are touched.
    if (id.empty()) return {};
    const std::string seg = encode_path_segment(id);
    // Share forms come first, and each form's tracks listing comes before its bare detail.
    const std::string paths[] = {
        "/catalog/playlists/share/" + seg + "/tracks/",
        "/catalog/playlists/share/" + seg + "/",
        "/catalog/playlists/" + seg + "/tracks/",
        "/catalog/playlists/" + seg + "/",
    };
    JsonList tracks;
    for (const std::string& path : paths) {
        try {
            // Paths ending in /tracks/ are paginated; the others are read as one answer.
            if (ends_with(path, "/tracks/")) {
                tracks = _normalize_track_items(_paginate(path, {}, 50, max_items));
            } else {
                const Json answer = parse_json_body(_request("GET", path), path);
                const Json* member = find_member(answer, "tracks");
                JsonList items;
                // A detail with no tracks member, or a null one, is read as a list itself.
                if (member == nullptr || member->is_null())
                    items = _extract_results(answer);
                else if (member->is_array())
                    items = list_of(member);
                else if (member->is_object())
                    items = _extract_results(*member);
                tracks = _normalize_track_items(first_items(std::move(items), max_items));
            }
        } catch (const std::exception&) {
            // Each form of share address is tried in turn; a failing one is just not it.
            tracks.clear();
        }
        // The first path giving any track wins; the later ones are not requested.
        if (!tracks.empty()) break;
    }
    // Cut to max_items once more, whichever branch filled it.
    tracks = first_items(std::move(tracks), max_items);
    _set_results(tracks, "tracks");
    _register_tracks(tracks);
    return tracks;
}

// --- top lists ---

JsonList VeltranoAPI::get_top_tracks(int n) {
    // n goes into the path kept within 1..100, e.g. 0 becomes 1 and 250 becomes 100.
    n = std::clamp(n, 1, 100);
    const std::string path = "/catalog/tracks/top/" + std::to_string(n) + "/";
    JsonList tracks = _extract_results(parse_json_body(_request("GET", path), path));
    _set_results(tracks, "tracks");
    _register_tracks(tracks);
    return tracks;
}

JsonList VeltranoAPI::get_genre_top_tracks(const std::string& genre, int n) {
    n = std::clamp(n, 1, 100);
    std::string genre_id;
    // An all-digit genre is taken as an id; any other name is looked up case-folded in get_genres,
    // which may fetch the list first.
    if (all_digits(genre)) {
        genre_id = genre;
    } else {
        const auto genres = get_genres();
        auto it = genres.find(fold_case(genre));
        if (it == genres.end()) throw VeltranoError("Neznan žanr: " + genre);
        genre_id = it->second;
    }
    const std::string path =
        "/catalog/genres/" + encode_path_segment(genre_id) + "/top/" + std::to_string(n) + "/";
    JsonList tracks = _extract_results(parse_json_body(_request("GET", path), path));
    _set_results(tracks, "tracks");
    _register_tracks(tracks);
    return tracks;
}

JsonList VeltranoAPI::get_all_top_100(const std::string& genre) {
    // An empty genre means the overall top list.
    return genre.empty() ? get_top_tracks(100) : get_genre_top_tracks(genre, 100);
}

// --- store links ---

std::optional<VeltranoAPI::StoreLink> VeltranoAPI::parse_store_link(const std::string& url) const {
    const std::string link = url.rfind("http", 0) == 0 ? url : "https://" + url;
    const UrlParts parts = split_url(link);
    const std::string host = to_lower_ascii(parts.authority);
    const std::string& domain = state_->web_domain;
    const bool ours = host.empty() || host == domain || ends_with(host, "." + domain);
    if (!ours) return std::nullopt;

    std::vector<std::string> segments;
    // Splits the path on slashes and skips empty pieces, so "//a//b/" gives a and b.
    for (std::size_t pos = 0; pos <= parts.path.size();) {
        std::size_t slash = parts.path.find('/', pos);
        if (slash == std::string::npos) slash = parts.path.size();
        if (slash > pos) segments.push_back(parts.path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    // The first segment names the type and the last is the id; e.g. /releases/new-album/123 gives
    // release and 123.
    if (segments.size() < 2) return std::nullopt;
    std::string type = to_lower_ascii(segments.front());
    const std::string& id = segments.back();
    if (!all_digits(id)) return std::nullopt;
    static const std::map<std::string, std::string> kSingular{
        {"tracks", "track"},   {"releases", "release"}, {"playlists", "playlist"}, {"charts", "chart"},
        {"artists", "artist"}, {"labels", "label"},     {"genres", "genre"}};
    // Plural forms become singular; singular ones pass unchanged.
    if (auto it = kSingular.find(type); it != kSingular.end()) type = it->second;
    static const std::set<std::string> kKnown{"track", "release", "playlist", "chart", "artist", "label", "genre"};
    if (kKnown.count(type) == 0) return std::nullopt;
    // Too long to be a store id.
    if (type == "track" && !parse_signed_integer(id)) return std::nullopt;
    // A playlist link counts as shared when any segment is "share", in any letter case.
    const bool shared = type == "playlist" && std::any_of(segments.begin(), segments.end(), [](const std::string& s) {
                            return to_lower_ascii(s) == "share";
                        });
    return StoreLink{type, id, shared, link};
}

JsonList VeltranoAPI::resolve_url(const std::string& url) {
    const std::optional<StoreLink> parsed = parse_store_link(url);
    // A link that is not the store's, or not recognised, gives an empty list.
    if (!parsed) return {};
    if (parsed->shared_playlist) return get_shared_playlist_tracks(parsed->id);
    if (parsed->type == "track") {
        // parse_store_link already returned nothing for a track id parse_signed_integer rejects,
        // so a value is present here.
        Json detail = get_track_detail(*parse_signed_integer(parsed->id));
        if (detail.is_object()) {
            // Each of these keys that is missing or empty gets the resolved link, so the detail
            // carries the address it came from.
            for (const char* key : {"source_url", "track_url"}) {
                if (!is_non_empty(find_member(detail, key))) detail[key] = parsed->url;
            }
        }
        return {detail};
    }
    // All other types, plain playlists included, go through get_all_entity_tracks with its default
    // item limit.
    return get_all_entity_tracks(parsed->type, parsed->id);
}

}  // namespace veltrano
