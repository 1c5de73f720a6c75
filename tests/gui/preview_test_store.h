/*
 * Bundles a scriptable local server, a configuration at a fresh path and a store client aimed at
 * that server. Tests register replies through json_get, then call start(), which starts the server
 * and only then builds the client from the server's base URL plus "/v4" and the fixed web domain;
 * the destructor drops the client before stopping the server.
 */
#pragma once
// A store client pointed at a scriptable local server, for the preview and
// link tests: handlers go on store.server() before start().
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui_test_env.h"
#include "support/local_server.h"

namespace gui_test {

struct PreviewTestStore {
    static constexpr const char* WEB_DOMAIN = "store.test";

    veltrano::testing::LocalServer store;
    std::unique_ptr<veltrano::ConfigManager> config =
        std::make_unique<veltrano::ConfigManager>(fresh_config_path().toStdString());
    std::unique_ptr<veltrano::VeltranoAPI> api;

    // The handler captures body and status by value, so every GET matching pattern gets the same
    // reply for as long as the server runs.
    void json_get(const std::string& pattern, const nlohmann::json& body, int status = 200) {
        store.server().Get(pattern, [body, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body.dump(), "application/json");
        });
    }
    veltrano::VeltranoAPI& start() {
        store.start();
        api = std::make_unique<veltrano::VeltranoAPI>(
            *config, veltrano::StoreAddresses{store.base_url() + "/v4", WEB_DOMAIN});
        return *api;
    }
    ~PreviewTestStore() {
        api.reset();
        store.stop();
    }
};

}  // namespace gui_test
