#pragma once
// A console wired to a scripted local store: fixed tracks, playlists and
// sign-in answers, a temporary config and download folder. Output is captured
// in a string; input is a string of lines.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/simple_veltrano_cli.h"
#include "support/local_server.h"

namespace veltrano::cli::testing {

class ScriptedStore {
public:
    ScriptedStore();
    std::string base_url() const { return server_.base_url(); }
    veltrano::testing::LocalServer& server() { return server_; }

    int account_status = 200;   // answer of the token check
    int login_status = 200;
    bool downloads_forbidden = false;
    int download_status = 403;  // answer of every download-address request
    std::atomic<int> search_failures{0};  // the next n searches answer 503
    nlohmann::json playlists = nlohmann::json::array();
    // JSON bodies received, by path (the request log records no bodies).
    std::vector<nlohmann::json> bodies(const std::string& path) const;
    static nlohmann::json tracks();

private:
    void _keep_body(const httplib::Request& req);

    mutable std::mutex bodies_mutex_;
    std::vector<std::pair<std::string, std::string>> bodies_;
    veltrano::testing::LocalServer server_;
};

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ConsoleRun {
    int status = -1;
    std::string output;
};

// Runs a whole console session against `store` with `input` as the typed lines.
ConsoleRun run_console(ScriptedStore& store, const TempFolder& home, const std::string& input,
                       CliOptions options = {});
CliOptions options_for(ScriptedStore& store, const TempFolder& home);

}  // namespace veltrano::cli::testing
