// VeltranoAPI: construction, sign-in, token refresh, the request primitive
// and the helpers that every endpoint call shares.
#include "api/veltrano_api.h"

#include <cmath>
#include <limits>

#include "api/api_support.h"
#include "api/next_link.h"
#include "api/veltrano_api_state.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "errors.h"

namespace veltrano {

using namespace api_support;

namespace {

// Path of the token endpoint. Both the code exchange and the refresh post here, and it is the path
// named when a token answer cannot be parsed.
constexpr const char* kTokenPath = "/auth/o/token/";

// Text member of a token answer; "" when absent, null or empty (false, 0, "").
// A token with control characters counts as absent: it cannot go into a header.
std::string token_member(const Json& body, const char* key) {
    const Json* v = find_member(body, key);
    const std::string text = is_non_empty(v) ? as_text(*v) : std::string();
    // The control-character check runs on the text form, so a value that is not a string is held
    // to the same rule as one that is.
    return has_control_character(text) ? std::string() : text;
}

// The first characters of an answer for an error text, control characters
// (NUL included) as blanks.
std::string answer_excerpt(const std::string& body) {
    constexpr std::size_t kChars = 60;
    std::string excerpt = utf8_prefix(body, kChars);
    // Whether the body was cut is decided before blanking and trimming, so trimming never changes
    // whether the ellipsis is added. A 100-byte body gives a shorter prefix and gets "…"; a
    // 10-byte body does not.
    const bool cut = excerpt.size() < body.size();
    for (char& c : excerpt) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and DEL become blanks, so a NUL or a newline in the answer cannot
        // break the one-line error text.
        if (b < 0x20 || b == 0x7F) c = ' ';
    }
    // Trimming after blanking also drops leading or trailing newlines that are now blanks.
    excerpt = trim(excerpt);
    return cut ? excerpt + "…" : excerpt;
}

}  // namespace

// With secret set, the message gives only the failing byte position and never quotes the answer.
// Token answers pass true because their body can hold tokens.
Json parse_json_body(const HttpResponse& response, const std::string& path, bool secret) {
    const std::string prefix = "Neveljaven JSON v odgovoru API-ja na " + path + ": ";
    try {
        return parse_bounded(response.body);
    } catch (const Json::parse_error& e) {
        // The library's own text ("[json.exception.parse_error.101] ... syntax
        // error while parsing value") told the user nothing; the start of the
        // answer shows what came instead (a web page, a proxy's notice).
        if (trim_view(response.body).empty()) throw VeltranoError(prefix + "odgovor je prazen");
        // e.byte is the position the library reports for the parse error.
        std::string reason = "odgovor ni JSON (napaka pri znaku " + std::to_string(e.byte) + ")";
        if (!secret) reason += ", začne se z: " + answer_excerpt(response.body);
        // parse_error is caught before the general Json::exception it derives from. Otherwise its
        // own, more useful message would never be built.
        throw VeltranoError(prefix + reason);
    } catch (const Json::exception& e) {
        // Numbers out of range and the like: the library's id only, its
        // message may quote the answer.
        throw VeltranoError(prefix + "odgovora ni mogoče prebrati (napaka " + std::to_string(e.id) + ")");
    } catch (const JsonTooDeep& e) {
        throw VeltranoError(prefix + e.what());
    }
}

// Delegates with empty addresses, so both the base URL and the web domain take the run's defaults.
VeltranoAPI::VeltranoAPI(ConfigManager& config_manager)
    : VeltranoAPI(config_manager, StoreAddresses{}) {}

VeltranoAPI::VeltranoAPI(ConfigManager& config_manager, StoreAddresses addresses)
    : config(config_manager), state_(std::make_unique<State>()) {
    std::string base = addresses.api_base_url.empty() ? API_BASE_URL() : addresses.api_base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const UrlParts parts = split_url(base);
    state_->api_base_url = base;
    // The authority (host[:port]) is lower-cased, so host comparisons elsewhere do not depend on
    // how the address was typed.
    state_->api_host = to_lower_ascii(parts.authority);
    // The store expects the https origin of its API host, also when a local
    // store is reached over plain http.
    state_->api_origin = "https://" + state_->api_host;
    state_->api_base_path = parts.path;
    state_->web_domain =
        to_lower_ascii(addresses.web_domain.empty() ? WEB_DOMAIN() : addresses.web_domain);

    // Default headers go with every request the session performs, the sign-in included.
    session.set_default_header("User-Agent", USER_AGENT);
    session.set_default_header("Origin", state_->api_origin);
}

VeltranoAPI::~VeltranoAPI() = default;

bool VeltranoAPI::has_client_id() const {
    const std::optional<std::string> id = _client_id();
    // An id made only of blanks counts as none.
    return id && !trim(*id).empty();
}

ApiAddress VeltranoAPI::_api_address() const {
    return ApiAddress{state_->api_base_url, state_->api_host, state_->api_base_path};
}

const std::string& VeltranoAPI::api_base_url() const { return state_->api_base_url; }
const std::string& VeltranoAPI::api_host() const { return state_->api_host; }
const std::string& VeltranoAPI::web_domain() const { return state_->web_domain; }

// A string value is returned as it stands. Any other non-null value is returned as its JSON text,
// so the number 12345 becomes "12345".
std::optional<std::string> VeltranoAPI::_client_id() const {
    // Read at each use: the user may change it while the client lives.
    const ConfigValue value = config.get("client_id");
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// --- tokens ---

// The access token lives only in the session's Authorization header, so
// the token and the header a request carries can never disagree.
namespace {
// The prefix ends with a blank. access_token strips exactly its length (7 characters) to get the
// token back.
constexpr const char* kBearer = "Bearer ";
}

void VeltranoAPI::_set_access_token(const std::string& token) {
    // Takes the same lock as _store_tokens and sign_out, so a plain set cannot interleave with a
    // pair being stored.
    std::lock_guard lock(state_->token_mutex);
    session.set_default_header("Authorization", kBearer + token);
}

void VeltranoAPI::_store_tokens(const std::string& access_token, const std::string& refresh_token) {
    // One lock over both, so two refreshes at once each leave a matching pair.
    std::lock_guard lock(state_->token_mutex);
    session.set_default_header("Authorization", kBearer + access_token);
    // An answer without a refresh token keeps the earlier one, so a store that rotates only the
    // access token still allows later refreshes.
    if (!refresh_token.empty()) state_->refresh_token = refresh_token;
}

std::optional<std::string> VeltranoAPI::access_token() const {
    for (const auto& [name, value] : session.default_headers()) {
        // Header names are matched without regard to case. rfind with position 0 is a prefix test,
        // and a header without the "Bearer " prefix yields nullopt.
        if (to_lower_ascii(name) == "authorization" && value.rfind(kBearer, 0) == 0)
            return value.substr(std::string(kBearer).size());
    }
    return std::nullopt;
}

void VeltranoAPI::sign_out() {
    std::lock_guard lock(state_->token_mutex);
    state_->refresh_token.clear();
    session.remove_default_header("Authorization");
}
bool VeltranoAPI::has_token() const { return access_token().has_value(); }

// The sign-in runs three steps in order: a password login that sets a cookie, an authorize request
// that returns a code, and the exchange of that code for tokens. It uses _send, so none of the
// steps retries on 401; any status of 400 or above throws.
bool VeltranoAPI::auth(const std::string& username, const std::string& password) {
    const HttpResponse login = _send("POST", "/auth/login/", {},
                                     Json{{"username", username}, {"password", password}}, {});
    if (login.status >= 400) throw VeltranoError("Prijava ni uspela.");

    // The login cookie authenticates this step; the code is in the redirect itself.
    const HttpResponse authorize =
        _send("GET", "/auth/o/authorize/", {{"response_type", "code"}, {"client_id", _client_id()}},
              std::nullopt, {}, /*follow_redirects=*/false);
    std::string code;
    // The first "code" parameter of the redirect's query wins.
    for (const auto& [key, value] : parse_query(split_url(authorize.header("Location")).query)) {
        if (key == "code") {
            code = value;
            break;
        }
    }
    if (code.empty()) throw VeltranoError("OAuth authorization code ni bil vrnjen.");

    const Json body = _exchange_code_for_token(code);
    const std::string access = token_member(body, "access_token");
    if (access.empty()) throw VeltranoError("Access token manjka v odgovoru API-ja.");
    // A missing refresh token is passed as "", which keeps any refresh token already held.
    _store_tokens(access, token_member(body, "refresh_token"));
    return true;
}

Json VeltranoAPI::_exchange_code_for_token(const std::string& code) {
    const HttpResponse response =
        _send("POST", kTokenPath, {}, std::nullopt,
              {{"code", code}, {"grant_type", "authorization_code"}, {"client_id", _client_id()}});
    if (response.status >= 400) throw VeltranoError("Zamenjava žetona ni uspela.");
    return parse_json_body(response, kTokenPath, /*secret=*/true);
}

bool VeltranoAPI::_refresh_access_token() {
    // The refresh token is copied under the lock and the lock is released before the network call,
    // so other threads are not blocked while the request runs.
    std::string refresh;
    {
        std::lock_guard lock(state_->token_mutex);
        refresh = state_->refresh_token;
    }
    const std::optional<std::string> client_id = _client_id();
    // Gives up without traffic when there is no refresh token or no client id. HTTP errors and
    // answers without an access token also return false, but an unparseable answer throws from
    // parse_json_body.
    if (refresh.empty() || !client_id || client_id->empty()) return false;

    const HttpResponse response =
        _send("POST", kTokenPath, {}, std::nullopt,
              {{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", client_id}});
    if (response.status >= 400) return false;
    const Json body = parse_json_body(response, kTokenPath, /*secret=*/true);
    const std::string access = token_member(body, "access_token");
    if (access.empty()) return false;
    _store_tokens(access, token_member(body, "refresh_token"));
    return true;
}

bool VeltranoAPI::ensure_token() {
    // The header is the token itself (see _set_access_token): nothing to set again.
    const HttpResponse response =
        _request("GET", "/my/account/", {}, std::nullopt, {}, false, {200, 401, 403});
    if (response.status == 200) return true;
    return _refresh_access_token();
}

// --- request layer ---

HttpResponse VeltranoAPI::_send(const std::string& method, const std::string& path,
                                const Params& params, const std::optional<Json>& json,
                                const Params& data, bool follow_redirects) {
    HttpRequest request;
    request.method = method;
    request.url = state_->api_base_url + path;
    request.follow_redirects = follow_redirects;
    // Each exchange waits at most 30 seconds.
    request.timeout = std::chrono::seconds(30);
    for (const auto& [key, value] : params)
        if (value) request.query.emplace_back(key, *value);
    // A JSON body takes precedence: when both json and data are given, the form fields are
    // ignored.
    if (json) {
        // Compact output, non-ASCII kept as UTF-8, and invalid UTF-8 replaced instead of raising a
        // type error.
        request.body = json->dump(-1, ' ', false, Json::error_handler_t::replace);
        request.content_type = "application/json";
    } else if (!data.empty()) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& [key, value] : data)
            if (value) fields.emplace_back(key, *value);
        request.body = form_encode(fields);
        request.content_type = "application/x-www-form-urlencoded";
    }
    return session.perform(request);
}

HttpResponse VeltranoAPI::_request(const std::string& method, const std::string& path,
                                   const Params& params, const std::optional<Json>& json,
                                   const Params& data, bool allow_refresh,
                                   const std::set<long>& expected_status) {
    HttpResponse response = _send(method, path, params, json, data);
    // A single retry, and only after a refresh succeeded. A second 401 falls through to the status
    // check.
    if (response.status == 401 && allow_refresh && _refresh_access_token())
        response = _send(method, path, params, json, data);
    // With the default {200}, even a 201 throws unless the caller lists it.
    if (expected_status.count(response.status) == 0) {
        std::optional<Json> parsed;
        try {
            parsed = parse_bounded(response.body);
        } catch (const std::exception&) {
            // Not JSON, too deep or out of range: shown as text.
        }
        // The details are the parsed answer rendered as text, or else at most the first 200
        // characters of the raw body.
        const std::string details = parsed ? render_plain(*parsed) : utf8_prefix(response.body, 200);
        throw ApiError(response.status, path,
                       "API napaka " + std::to_string(response.status) + " na " + path + ": " +
                           details);
    }
    return response;
}

// --- shared helpers ---

long long VeltranoAPI::_to_int(const Json& value, long long default_value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
        // Booleans give the default, not 0 or 1.
        case Json::value_t::boolean:
            return default_value;
        case Json::value_t::number_integer:
            return value.get<long long>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<unsigned long long>();
            // Unsigned values above the largest long long give the default instead of wrapping to
            // a negative number.
            if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
                return default_value;
            return static_cast<long long>(u);
        }
        case Json::value_t::number_float: {
            // Truncation is toward zero, so 128.9 gives 128 and -2.5 gives -2.
            const double d = std::trunc(value.get<double>());
            // 2^63 is exactly representable; anything at or beyond it does not fit.
            if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
                return default_value;
            return static_cast<long long>(d);
        }
        default:
            break;
    }
    // The remaining types are read through their text form.
    std::string text = trim(as_text(value));
    if (text.empty()) return default_value;
    // Only the part before a slash counts, so "3/4" gives 3.
    if (auto slash = text.find('/'); slash != std::string::npos) text = trim(text.substr(0, slash));
    if (auto whole = parse_signed_integer(text)) return *whole;
    std::string kept;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '-') kept += c;
    if (kept.empty() || kept == "-") return default_value;
    return parse_signed_integer(kept).value_or(default_value);
}

namespace {
// Every list the store answers holds records; anything else in one (a number,
// a text) was shown as an empty playlist or an empty track and failed later
// as "Neveljaven ID skladbe: null".
JsonList records_of(const Json& list) {
    // Items that are not objects are dropped, so an empty result is possible even from a non-empty
    // list.
    JsonList out;
    out.reserve(list.size());
    for (const Json& item : list)
        if (item.is_object()) out.push_back(item);
    return out;
}
}  // namespace

JsonList VeltranoAPI::_extract_results(const Json& payload) {
    // "results" is preferred over "tracks", then a bare array. A "results" member that is not an
    // array falls through to the next case, and anything else gives an empty list.
    if (const Json* r = find_member(payload, "results"); r && r->is_array()) return records_of(*r);
    if (const Json* t = find_member(payload, "tracks"); t && t->is_array()) return records_of(*t);
    if (payload.is_array()) return records_of(payload);
    return {};
}

JsonList VeltranoAPI::_paginate(const std::string& path, const Params& params, int per_page,
                                int max_items) {
    JsonList collected;
    // A max_items of zero or less makes the limit 0, so the loop never runs and no request is
    // sent.
    const std::size_t limit = max_items > 0 ? static_cast<std::size_t>(max_items) : 0;
    for (int page = 1; collected.size() < limit; ++page) {
        Params query = params;
        // put replaces a key the caller already gave, so per_page and page are never sent twice.
        auto put = [&query](const std::string& key, const std::string& value) {
            for (auto& [k, v] : query) {
                if (k == key) {
                    v = value;
                    return;
                }
            }
            query.emplace_back(key, value);
        };
        put("per_page", std::to_string(per_page));
        put("page", std::to_string(page));
        // Each page goes through _request, so a page that fails throws and the pages already
        // collected are lost.
        const Json payload = parse_json_body(_request("GET", path, query), path);
        JsonList items = _extract_results(payload);
        // An empty page ends the walk.
        if (items.empty()) break;
        const std::size_t count = items.size();
        for (auto& item : items) collected.push_back(std::move(item));
        // A short page is taken as the last one. With per_page at zero or less this never fires,
        // and only an empty page or the limit stops the walk.
        if (count < static_cast<std::size_t>(std::max(per_page, 0))) break;
    }
    // Pages are fetched whole, so the list is cut back to the limit: per_page 50 with max_items
    // 120 fetches 3 pages, 150 items, and keeps 120.
    if (collected.size() > limit) collected.resize(limit);
    return collected;
}

JsonList VeltranoAPI::_normalize_track_items(const JsonList& items) {
    JsonList out;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const Json* nested = find_member(item, "track");
        // An entry whose "track" member is an object is replaced by that object. Other object
        // entries are kept as they are.
        out.push_back(nested && nested->is_object() ? *nested : item);
    }
    return out;
}

void VeltranoAPI::_register_tracks(const JsonList& tracks) {
    std::lock_guard lock(state_->registry_mutex);
    for (const Json& track : tracks) {
        const Json* id = find_member(track, "id");
        // Only integer JSON ids are registered; the unsigned ones are checked on the next line.
        if (id == nullptr || !id->is_number_integer()) continue;
        if (id->is_number_unsigned() &&
            id->get<unsigned long long>() >
                static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            continue;
        // A later track with the same id replaces the earlier entry.
        state_->track_registry[id->get<long long>()] = track;
    }
}

void VeltranoAPI::_set_results(const JsonList& tracks, const std::string& result_type) {
    // The list and its type are set under one lock, so a reader never sees a new list with an old
    // type.
    std::lock_guard lock(state_->query_mutex);
    state_->results = tracks;
    state_->current_result_type = result_type;
}

// --- query state ---

JsonList VeltranoAPI::results() const {
    // Each getter returns a copy taken under the query lock, so the caller can keep it after a
    // later query changes the state.
    std::lock_guard lock(state_->query_mutex);
    return state_->results;
}
std::string VeltranoAPI::current_result_type() const {
    std::lock_guard lock(state_->query_mutex);
    return state_->current_result_type;
}
long long VeltranoAPI::last_total_count() const {
    std::lock_guard lock(state_->query_mutex);
    return state_->last_total_count;
}
long long VeltranoAPI::last_page() const {
    std::lock_guard lock(state_->query_mutex);
    return state_->last_page;
}
long long VeltranoAPI::last_per_page() const {
    std::lock_guard lock(state_->query_mutex);
    return state_->last_per_page;
}
std::optional<bool> VeltranoAPI::last_has_next() const {
    std::lock_guard lock(state_->query_mutex);
    return state_->last_has_next;
}
std::optional<std::string> VeltranoAPI::last_next_url() const {
    std::lock_guard lock(state_->query_mutex);
    return state_->last_next_url;
}
std::optional<Json> VeltranoAPI::registered_track(long long track_id) const {
    // The track is returned as a copy, so a later registration does not change what the caller
    // holds.
    std::lock_guard lock(state_->registry_mutex);
    auto it = state_->track_registry.find(track_id);
    if (it == state_->track_registry.end()) return std::nullopt;
    return it->second;
}
std::size_t VeltranoAPI::registry_size() const {
    std::lock_guard lock(state_->registry_mutex);
    return state_->track_registry.size();
}

}  // namespace veltrano
