#include "gui_test_env.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/local_server.h"

namespace gui_test {
namespace {

std::mutex hold_mutex;
std::condition_variable hold_cv;
bool released = false;

struct GuiEnvironment : ::testing::Environment {
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        home = std::make_unique<QTemporaryDir>();
        qputenv("VELTRANO_CLI_HOME", home->path().toUtf8());
        qputenv("HOME", home->path().toUtf8());
        // Qt's per-user settings store (table layouts) stays inside the test's folder.
        qputenv("XDG_CONFIG_HOME", QDir(home->path()).filePath(QStringLiteral(".config")).toUtf8());
        server = std::make_unique<veltrano::testing::LocalServer>();
        server->server().Get(R"(/v4/catalog/tracks/(\d+)/download/)",
                             [](const httplib::Request&, httplib::Response& res) {
                                 std::unique_lock lock(hold_mutex);
                                 hold_cv.wait_for(lock, std::chrono::seconds(30), [] { return released; });
                                 res.status = 503;
                                 res.set_content(R"({"detail":"held"})", "application/json");
                             });
        server->server().Get(R"(/v4/my/account/)", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"detail":"no token"})", "application/json");
        });
        server->start();
        qputenv("VELTRANO_API_BASE_URL", (server->base_url() + "/v4").c_str());
        qputenv("VELTRANO_WEB_BASE_URL", server->base_url().c_str());
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        release_held_downloads();
        app.reset();
        server->stop();
        server.reset();
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<veltrano::testing::LocalServer> server;
    std::unique_ptr<QApplication> app;
};

GuiEnvironment* const environment =
    static_cast<GuiEnvironment*>(::testing::AddGlobalTestEnvironment(new GuiEnvironment));

}  // namespace

void release_held_downloads() {
    {
        std::lock_guard lock(hold_mutex);
        released = true;
    }
    hold_cv.notify_all();
}

int download_location_requests() {
    int count = 0;
    for (const auto& request : environment->server->requests())
        if (request.path.find("/download/") != std::string::npos) ++count;
    return count;
}

QString fresh_config_path() {
    static std::atomic<int> counter{0};
    return QDir(environment->home->path()).filePath(QStringLiteral("config-%1.json").arg(++counter));
}

}  // namespace gui_test
