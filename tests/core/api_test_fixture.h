#pragma once
// A VeltranoAPI pointed at a scriptable store on 127.0.0.1, with its own
// configuration file in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "support/local_server.h"
#include "support/portable.h"

namespace veltrano::api_test {

inline void reply_json(httplib::Response& res, const nlohmann::json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Tracks 1..n with ids first, first+1, ...
inline nlohmann::json make_tracks(int count, int first_id = 1) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", first_id + i}, {"name", "Track " + std::to_string(first_id + i)}});
    return list;
}

class ApiTest : public ::testing::Test {
protected:
    static constexpr const char* kWebDomain = "store.test";

    ApiTest() {
        dir_ = veltrano::testing::make_temp_folder("veltrano-api-test-").generic_string();
        std::ofstream(dir_ + "/config.json")
            << nlohmann::json{{"client_id", "test-client"}, {"download_folder", dir_ + "/dl"}}.dump();
        config_ = std::make_unique<ConfigManager>(dir_ + "/config.json");
        // Enough server threads that concurrent callers are not queued behind
        // kept-alive connections.
        store.server().new_task_queue = [] { return new httplib::ThreadPool(40); };
        store.server().set_keep_alive_max_count(1000);
    }

    ~ApiTest() override {
        api_.reset();
        store.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Register handlers on store.server() first.
    VeltranoAPI& start() {
        store.start();
        api_ = std::make_unique<VeltranoAPI>(*config_,
                                             StoreAddresses{store.base_url() + "/v4", kWebDomain});
        return *api_;
    }

    VeltranoAPI& api() { return *api_; }
    ConfigManager& config() { return *config_; }
    httplib::Server& srv() { return store.server(); }

    void json_get(const std::string& path, nlohmann::json body, int status = 200) {
        srv().Get(path, [body, status](const httplib::Request&, httplib::Response& res) {
            reply_json(res, body, status);
        });
    }

    // The recorder of LocalServer sees requests before their body is read,
    // so handlers that need the body wrap themselves in logged().
    httplib::Server::Handler logged(httplib::Server::Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(bodies_mutex_);
                bodies_[req.path].push_back(req.body);
            }
            handler(req, res);
        };
    }
    std::vector<std::string> bodies(const std::string& path) const {
        std::lock_guard lock(bodies_mutex_);
        auto it = bodies_.find(path);
        return it == bodies_.end() ? std::vector<std::string>{} : it->second;
    }

    testing::LocalServer store;

private:
    mutable std::mutex bodies_mutex_;
    std::map<std::string, std::vector<std::string>> bodies_;
    std::string dir_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<VeltranoAPI> api_;
};

}  // namespace veltrano::api_test
