/*
 * Provides a local HTTP server scripted with the store's API routes, a temporary home folder, and
 * helpers that run the console client against them. ScriptedStore registers every handler and then
 * starts the server. Handlers read public fields such as account_status, search_failures and
 * download_status, so a test sets those before the client's request. Request bodies are kept under
 * a mutex because handlers run on the server's threads while tests read them.
 */
#include "console_fixture.h"

#include "support/portable.h"

#include <cstdlib>
#include <fstream>

namespace veltrano::cli::testing {

using nlohmann::json;

// Three tracks with different field shapes: a full record; nulls for mix name and bpm with a
// non-ASCII artist; and an empty artist list, no mix name and bpm as text.
json ScriptedStore::tracks() {
    return json::array({
        {{"id", 101},
         {"name", "Alpha"},
         {"mix_name", "Extended Mix"},
         {"artists", {{{"name", "Ana"}}, {{"name", "Bor"}}}},
         {"bpm", 128},
         {"key", {{"name", "A Minor"}}},
         {"sample_url", "http://127.0.0.1:9/preview/101.mp3"}},
        {{"id", 102}, {"name", "Beta"}, {"mix_name", nullptr}, {"artists", {{{"name", "Čeh"}}}}, {"bpm", nullptr}},
        {{"id", 103},
         {"name", "Gama"},
         {"artists", json::array()},
         {"bpm", "126.5"},
         {"key", {{"name", "F# Major"}}}},
    });
}

ScriptedStore::ScriptedStore() {
    auto& s = server_.server();
    // A test picks the status through account_status; the body is the same either way.
    s.Get("/v4/my/account/", [this](const httplib::Request&, httplib::Response& res) {
        res.status = account_status;
        res.set_content(R"({"id": 1})", "application/json");
    });
    s.Post("/v4/auth/login/", [this](const httplib::Request& req, httplib::Response& res) {
        _keep_body(req);
        res.status = login_status;
        res.set_content(R"({"detail": "x"})", "application/json");
    });
    s.Get("/v4/auth/o/authorize/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "http://127.0.0.1:9/callback?code=abc");
    });
    s.Post("/v4/auth/o/token/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token": "tok", "refresh_token": "ref"})", "application/json");
    });
    s.Get("/v4/catalog/search/", [this](const httplib::Request& req, httplib::Response& res) {
        // search_failures counts down, so a test can make the first N searches fail with 503 and
        // let later ones succeed.
        if (search_failures > 0) {
            --search_failures;
            res.status = 503;
            res.set_content(R"({"detail": "busy"})", "application/json");
            return;
        }
        if (req.get_param_value("q") == "preorder") {
            // Pre-orders under the track's and the release's flag names.
            const json page = {{"data", json::array({{{"id", 201}, {"name", "Soon"}, {"release", {{"preorder", true}, {"new_release_date", "2027-02-01"}}}},
                                                     {{"id", 202}, {"name", "Sooner"}, {"is_pre_order", true}, {"publish_date", "2027-01-10T00:00:00Z"}}})},
                               {"count", 2}, {"page", 1}, {"per_page", 25}, {"next", nullptr}};
            res.set_content(json{{"tracks", page}}.dump(), "application/json");
            return;
        }
        if (req.get_param_value("q") == "text-id") {
            // An id sent as text (shown, never queued) and a preview that is no web address.
            res.set_content(R"({"tracks": [{"id": "104", "name": "Delta\u001b[2J", "sample_url": "file:///etc/passwd"}]})",
                            "application/json");
            return;
        }
        // Page 1 returns all three tracks with count 3, and any other page is empty, so a client
        // asking for more pages finds nothing further.
        const bool first = req.get_param_value("page") == "1";
        json page = {{"data", first ? tracks() : json::array()},
                     {"count", 3},
                     {"page", first ? 1 : 2},
                     {"per_page", 25},
                     {"next", nullptr}};
        res.set_content(json{{"tracks", page}}.dump(), "application/json");
    });
    s.Get(R"(/v4/catalog/tracks/(\d+)/)", [](const httplib::Request& req, httplib::Response& res) {
        // The digits captured by the path pattern are echoed back as the track id.
        res.set_content(json{{"id", std::stoll(req.matches[1].str())}}.dump(), "application/json");
    });
    s.Get(R"(/v4/catalog/tracks/(\d+)/download/)", [this](const httplib::Request&, httplib::Response& res) {
        res.status = download_status;
        // A 401 sends a token-rejection detail; every other status sends one shared detail.
        res.set_content(download_status == 401 ? R"({"detail": "Given token not valid for any token type"})"
                                               : R"({"detail": "Ni dovoljeno"})",
                        "application/json");
    });
    s.Get("/v4/my/playlists/", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(json{{"results", playlists}}.dump(), "application/json");
    });
    s.Post(R"(/v4/my/playlists/(\d+)/tracks/)", [this](const httplib::Request& req, httplib::Response& res) {
        _keep_body(req);
        // Only playlist 7 accepts tracks with 201, and any other id gets 404. Every body is
        // recorded first, whatever the outcome.
        res.status = req.matches[1].str() == "7" ? 201 : 404;
        res.set_content(R"({"detail": "Not found."})", "application/json");
    });
    s.Get("/v4/my/downloads/", [this](const httplib::Request&, httplib::Response& res) {
        if (downloads_forbidden) {
            res.status = 403;
            return;
        }
        // The downloads list holds the second scripted track, wrapped in a track field.
        res.set_content(json{{"results", json::array({{{"track", tracks()[1]}}})}}.dump(), "application/json");
    });
    // The trailing slash is optional; each of these catalog pages answers with an empty track
    // list.
    s.Get(R"(/v4/catalog/(releases|charts|playlists|labels|artists)/(\d+)/?)",
          [](const httplib::Request&, httplib::Response& res) {
              res.set_content(R"({"tracks": []})", "application/json");
          });
    s.Get(R"(/v4/catalog/(charts|artists|genres)/(\d+)/tracks/)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"results": []})", "application/json");
    });
    s.Get(R"(/v4/catalog/tracks/)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"results": []})", "application/json");
    });
    // The server starts only after every route is registered.
    server_.start();
}

// Stores the path and raw body; bodies() parses them later, so a body that is not JSON throws
// there, not in the handler.
void ScriptedStore::_keep_body(const httplib::Request& req) {
    std::lock_guard lock(bodies_mutex_);
    bodies_.emplace_back(req.path, req.body);
}

std::vector<json> ScriptedStore::bodies(const std::string& path) const {
    std::lock_guard lock(bodies_mutex_);
    std::vector<json> found;
    for (const auto& [p, body] : bodies_) {
        if (p == path) found.push_back(json::parse(body));
    }
    return found;
}

TempFolder::TempFolder() {
    path_ = veltrano::testing::make_temp_folder("veltrano-cli-");
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

CliOptions options_for(ScriptedStore& store, const TempFolder& home) {
    const auto config = home.path() / "config.json";
    // An existing config is left as it is, so a test can write its own before calling this.
    if (!std::filesystem::exists(config)) {
        std::ofstream(config) << json{{"download_folder", (home.path() / "dl").string()}, {"client_id", "cli-tests"}}.dump();
    }
    CliOptions options;
    options.config_path = config.string();
    options.addresses.api_base_url = store.base_url() + "/v4";
    options.addresses.web_domain = "127.0.0.1:" + std::to_string(store.server().port());
    // The loader returns no library, so no test ever loads VLC.
    options.vlc_loader = [] { return std::shared_ptr<const VlcApi>(); };
    // A 20 ms drain_poll keeps waits for the client to drain short in tests.
    options.drain_poll = std::chrono::milliseconds(20);
    return options;
}

ConsoleRun run_console(ScriptedStore& store, const TempFolder& home, const std::string& input,
                       CliOptions options) {
    // An empty config_path selects these defaults; options a caller filled in are used unchanged.
    if (options.config_path.empty()) options = options_for(store, home);
    std::istringstream in(input);
    std::ostringstream out;
    ConsoleRun result;
    {
        SimpleVeltranoCLI cli(in, out, std::move(options));
        result.status = cli.run();
    }
    result.output = out.str();
    return result;
}

}  // namespace veltrano::cli::testing
