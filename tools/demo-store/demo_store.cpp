#include "demo-store/demo_store.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "demo-store/account_store.h"
#include "demo-store/auth_state.h"
#include "demo-store/catalogue.h"
#include "demo-store/http_helpers.h"
#include "demo-store/media.h"

namespace veltrano::demo {

using nlohmann::json;

namespace {

// rfind starting at position 0 can only match at index 0, so this is true exactly when text begins
// with prefix, and always true for an empty prefix.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Splits the Cookie header on ';', trims leading spaces and returns what follows the first "name="
// part, e.g. "a=1; sessionid=xyz" gives "xyz" for "sessionid". It returns empty when the header or
// the cookie is absent.
std::string cookie_value(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        // A part of only spaces becomes empty, because find_first_not_of yields npos and erase
        // then removes everything.
        part.erase(0, part.find_first_not_of(' '));
        if (starts_with(part, name + "=")) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Seeds the account with two lists. The first takes up to 12 tracks at index i*7 mod size (0, 7,
// …, 77 for 12000 tracks); the second takes up to 5 at (i*101+3) mod size (3, 104, 205, 306, 407).
// The i < size test means an empty catalogue gives empty lists and never takes a modulo by zero.
std::vector<MyPlaylist> initial_playlists(const Catalogue& catalogue) {
    const auto& tracks = catalogue.tracks();
    std::vector<MyPlaylist> lists = {{0, "Demo favourites", {}}, {0, "Za vikend – čaša šumi", {}}};
    for (std::size_t i = 0; i < tracks.size() && i < 12; ++i) lists[0].items.push_back({0, tracks[i * 7 % tracks.size()].id});
    for (std::size_t i = 0; i < tracks.size() && i < 5; ++i) lists[1].items.push_back({0, tracks[(i * 101 + 3) % tracks.size()].id});
    return lists;
}

}  // namespace

DemoStore::DemoStore(DemoStoreOptions options)
    : options_(std::move(options)),
      latency_ms_(options_.latency_ms),
      error_rate_(options_.error_rate),
      invalid_json_rate_(options_.invalid_json_rate),
      window_limit_(options_.window_limit) {
    // Only tracks, seed and clip count come from the store options; the cover counts keep
    // CatalogueOptions' defaults.
    CatalogueOptions co;
    co.tracks = options_.tracks;
    co.seed = options_.seed;
    co.audio_clips = options_.clips;
    catalogue_ = std::make_unique<Catalogue>(co);
    MediaOptions mo;
    mo.dir = options_.media_dir;
    mo.clips = options_.clips;
    mo.min_seconds = options_.clip_min_seconds;
    mo.max_seconds = options_.clip_max_seconds;
    media_ = std::make_unique<Media>(mo);
    auth_ = std::make_unique<AuthState>(options_.username, options_.password, options_.token_lifetime);
    // Must follow the catalogue's construction, since initial_playlists reads its tracks.
    account_ = std::make_unique<AccountStore>(initial_playlists(*catalogue_));
    // A count of -1 makes the configured fault apply to every media request (see _take).
    if (options_.media_fault != MediaFault::None) set_media_fault(options_.media_fault, -1);
}

DemoStore::~DemoStore() { stop(); }

std::string DemoStore::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string DemoStore::api_url() const { return base_url() + "/v4"; }

void DemoStore::start() {
    // Calling start() again while running does nothing.
    if (server_) return;
    // Runs before any server state is created, so a failure here leaves server_ null.
    media_->ensure();
    stopping_ = false;
    server_ = std::make_unique<httplib::Server>();
    // Never fewer than 4 pool threads, whatever the options ask.
    const int threads = std::max(4, options_.threads);
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Idle kept-alive connections hold a pool thread; let them go soon.
    server_->set_keep_alive_timeout(2);
    server_->set_keep_alive_max_count(1000);
    _install_middleware();
    _install_auth_routes();
    _install_account_routes();
    _install_catalogue_routes();
    _install_web_routes();

    // A fixed port that cannot be bound throws and drops server_, so start() can be tried again;
    // port 0 lets the OS choose.
    if (options_.port > 0) {
        if (!server_->bind_to_port("127.0.0.1", options_.port)) {
            server_.reset();
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
        }
        port_ = options_.port;
    } else {
        // bind_to_any_port returns the chosen port, or a value not above zero on failure.
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            server_.reset();
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
    }
    // listen_after_bind blocks until server_->stop(); the thread uses this, which is why the
    // destructor calls stop() to join it.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void DemoStore::stop() {
    if (!server_) return;
    // Set before stopping the server so stalled media answers notice and end.
    stopping_ = true;
    server_->stop();
    // Joined before server_ is reset so the listening thread never touches a destroyed server.
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void DemoStore::set_latency_ms(int ms) { latency_ms_ = ms; }
void DemoStore::set_error_rate(double rate) { error_rate_ = rate; }
void DemoStore::set_invalid_json_rate(double rate) { invalid_json_rate_ = rate; }
void DemoStore::set_token_lifetime(int seconds) { auth_->set_token_lifetime(seconds); }
void DemoStore::set_window_limit(int limit) { window_limit_ = limit; }
void DemoStore::set_downloads_forbidden(bool forbidden) { downloads_forbidden_ = forbidden; }
void DemoStore::expire_access_tokens() { auth_->expire_access_tokens(); }

void DemoStore::set_media_fault(MediaFault fault, int count) {
    std::lock_guard lock(fault_mutex_);
    media_fault_ = fault;
    media_fault_left_ = fault == MediaFault::None ? 0 : count;
}

void DemoStore::set_address_cut(int count) {
    std::lock_guard lock(fault_mutex_);
    address_cut_left_ = count;
}

// left == 0 means none remain; a negative value means unlimited and is never decremented; a
// positive value counts down. Callers hold fault_mutex_.
bool DemoStore::_take(int& left) {
    if (left == 0) return false;
    if (left > 0) --left;
    return true;
}

MediaFault DemoStore::_take_media_fault() {
    std::lock_guard lock(fault_mutex_);
    // Once the count runs out this returns None, while media_fault_ itself stays stored.
    return _take(media_fault_left_) ? media_fault_ : MediaFault::None;
}

bool DemoStore::_take_address_cut() {
    std::lock_guard lock(fault_mutex_);
    return _take(address_cut_left_);
}

std::vector<RequestLogEntry> DemoStore::request_log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

void DemoStore::clear_request_log() {
    std::lock_guard lock(log_mutex_);
    log_.clear();
}

std::string DemoStore::_query_text(const httplib::Request& req) const {
    const auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

bool DemoStore::_fault_hit(std::atomic<std::uint64_t>& counter, double rate) const {
    // Zero, negative and NaN rates never hit and do not advance the counter.
    if (!(rate > 0.0)) return false;
    if (rate >= 1.0) return true;
    // Spreads hits evenly and deterministically: exactly rate × calls fail.
    const std::uint64_t n = counter++;
    // Hits when floor(n*rate) steps up. For rate 0.25, calls n=0,1,2 give 0→0, and n=3 gives
    // floor(1)=1 > floor(0.75)=0, so every fourth call fails.
    return std::floor(static_cast<double>(n + 1) * rate) > std::floor(static_cast<double>(n) * rate);
}

bool DemoStore::_authorized(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Authorization");
    if (!starts_with(header, "Bearer ")) return false;
    // Seven characters skip "Bearer " to leave the raw token.
    return auth_->access_valid(header.substr(7));
}

void DemoStore::_install_middleware() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Pages, media and images bypass latency, auth and faults.
        if (!starts_with(req.path, "/v4/")) return httplib::Server::HandlerResponse::Unhandled;
        if (const int ms = latency_ms_.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Only /v4/auth/ routes work without a valid bearer; rejected requests never reach the
        // fault counters.
        if (!starts_with(req.path, "/v4/auth/") && !_authorized(req)) {
            const bool has_header = !req.get_header_value("Authorization").empty();
            send_detail(res, 401, has_header ? "Given token not valid for any token type"
                                             : "Authentication credentials were not provided.");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Rate faults apply only to catalogue calls, after the auth check, with the 500 fault
        // tested before the broken-body one.
        if (starts_with(req.path, "/v4/catalog/")) {
            if (_fault_hit(error_counter_, error_rate_.load())) {
                send_detail(res, 500, "Demo fault");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (_fault_hit(invalid_json_counter_, invalid_json_rate_.load())) {
                res.status = 200;
                // A 200 answer whose JSON stops mid-string, so a client parser fails on it.
                res.set_content(R"({"results": [{"id": 1, "name": "Trunc)", "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const httplib::Server::HandlerWithResponse on_error = [](const httplib::Request& req, httplib::Response& res) {
        // Answers that already carry a body, such as send_detail results, are left as they are.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (starts_with(req.path, "/v4/")) {
            if (res.status == 404) {
                send_not_found(res);
            } else {
                send_detail(res, res.status, "Request failed.");
            }
        } else {
            res.set_content("<html><body><h1>" + std::to_string(res.status) + "</h1></body></html>", "text/html");
        }
        return httplib::Server::HandlerResponse::Handled;
    };
    server_->set_error_handler(on_error);

    // Runs before the answer is written, so the log is complete when a client sees it.
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(log_mutex_);
        log_.push_back({req.method, req.path, _query_text(req), res.status});
    });
}

void DemoStore::_install_auth_routes() {
    server_->Post("/v4/auth/login/?", [this](const httplib::Request& req, httplib::Response& res) {
        // With exceptions disabled, bad JSON yields a discarded value that is not an object, so it
        // gets the 400.
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object()) return send_detail(res, 400, "JSON parse error.");
        // A missing or non-string username or password becomes empty and is left to AuthState to
        // reject.
        const auto user = body.value("username", json()).is_string() ? body["username"].get<std::string>() : "";
        const auto pass = body.value("password", json()).is_string() ? body["password"].get<std::string>() : "";
        const auto session = auth_->login(user, pass);
        if (!session) return send_detail(res, 401, "Invalid credentials.");
        res.set_header("Set-Cookie", "sessionid=" + *session + "; Path=/; HttpOnly; SameSite=Lax");
        send_json(res, 200, json{{"id", 1}, {"username", auth_->username()}, {"email", auth_->username() + "@localhost"}});
    });

    server_->Get("/v4/auth/o/authorize/?", [this](const httplib::Request& req, httplib::Response& res) {
        const auto params = query_params(req);
        // Without a valid session cookie the browser is sent to the login page, with the whole
        // encoded target as next so it can come back.
        if (!auth_->has_session(cookie_value(req, "sessionid"))) {
            res.status = 302;
            res.set_header("Location", base_url() + "/login/?next=" + url_encode(req.target));
            return;
        }
        const auto client = params.find("client_id");
        const auto type = params.find("response_type");
        std::string location = base_url() + "/auth/callback/";
        // Bad requests are reported as redirect parameters, not as HTTP errors; state is echoed
        // only when a code is issued.
        if (client == params.end() || client->second.empty()) {
            location += "?error=invalid_request&error_description=Missing+client_id";
        } else if (type == params.end() || type->second != "code") {
            location += "?error=unsupported_response_type";
        } else {
            location += "?code=" + auth_->issue_code(client->second);
            if (auto state = params.find("state"); state != params.end()) location += "&state=" + url_encode(state->second);
        }
        res.status = 302;
        res.set_header("Location", location);
    });

    server_->Post("/v4/auth/o/token/?", [this](const httplib::Request& req, httplib::Response& res) {
        // The token endpoint takes a form body; missing fields read as empty strings.
        const auto form = parse_form(req.body);
        auto field = [&](const char* name) {
            auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        };
        const std::string grant = field("grant_type");
        std::optional<AuthState::Tokens> tokens;
        if (grant == "authorization_code") {
            tokens = auth_->exchange_code(field("code"), field("client_id"));
        } else if (grant == "refresh_token") {
            tokens = auth_->refresh(field("refresh_token"), field("client_id"));
        } else {
            return send_json(res, 400, json{{"error", "unsupported_grant_type"}});
        }
        // A code or refresh token rejected by AuthState yields invalid_grant, while an unknown
        // grant_type yields unsupported_grant_type.
        if (!tokens) return send_json(res, 400, json{{"error", "invalid_grant"}});
        send_json(res, 200,
                  json{{"access_token", tokens->access_token},
                       {"expires_in", tokens->expires_in},
                       {"token_type", "Bearer"},
                       {"scope", "app:locker user:dj"},
                       {"refresh_token", tokens->refresh_token}});
    });

    // Not under /v4/auth/, so the middleware requires a valid bearer before this runs.
    server_->Get("/v4/my/account/?", [this](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200,
                  json{{"id", 1}, {"username", auth_->username()}, {"email", auth_->username() + "@localhost"},
                       {"first_name", "Demo"}, {"last_name", "Uporabnik"}, {"country", "SI"}});
    });
}

}  // namespace veltrano::demo
