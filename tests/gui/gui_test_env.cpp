#include "gui_test_env.h"

#include <QApplication>
#include <QFont>
#include <QTest>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "gui/foundation/app_resources.h"
#include "gui/foundation/background_work.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/local_server.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace gui_test {
namespace {

std::mutex hold_mutex;
std::condition_variable hold_cv;
bool released = false;
bool sign_ins_released = false;
std::atomic<int> held_sign_ins{0};

struct GuiEnvironment : ::testing::Environment {
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        home = std::make_unique<QTemporaryDir>();
        qputenv("VELTRANO_CLI_HOME", home->path().toUtf8());
        qputenv("HOME", home->path().toUtf8());
        // Windows' home and per-user data folders (the history lives in the
        // home folder) stay inside the test's folder too.
        qputenv("USERPROFILE", QDir::toNativeSeparators(home->path()).toUtf8());
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(QDir(home->path()).filePath(QStringLiteral("AppData"))).toUtf8());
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
        // Store links resolve: track N is "Linked N"; playlist N holds tracks 10N+1 and 10N+2.
        server->server().Get(R"(/v4/catalog/tracks/(\d+)/)", [](const httplib::Request& req, httplib::Response& res) {
            const long long id = std::stoll(req.matches[1].str());
            res.set_content(nlohmann::json{{"id", id}, {"name", "Linked " + std::to_string(id)}}.dump(),
                            "application/json");
        });
        server->server().Get(R"(/v4/catalog/playlists/(\d+)/)", [](const httplib::Request& req, httplib::Response& res) {
            const long long id = std::stoll(req.matches[1].str());
            nlohmann::json tracks = nlohmann::json::array();
            for (long long n : {id * 10 + 1, id * 10 + 2})
                tracks.push_back({{"id", n}, {"name", "Listed " + std::to_string(n)}});
            res.set_content(nlohmann::json{{"tracks", tracks}}.dump(), "application/json");
        });
        server->server().Get(R"(/v4/my/account/)", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"detail":"no token"})", "application/json");
        });
        // Sign-in: user "demo" with password "demo"; the user "held" waits
        // until release_held_sign_ins() and then signs in too.
        server->server().Post("/v4/auth/login/", [](const httplib::Request& req, httplib::Response& res) {
            const auto body = nlohmann::json::parse(req.body, nullptr, false);
            const std::string user = body.is_object() ? body.value("username", "") : "";
            if (user == "held") {
                ++held_sign_ins;
                std::unique_lock lock(hold_mutex);
                hold_cv.wait_for(lock, std::chrono::seconds(30), [] { return sign_ins_released; });
            } else if (user != "demo" || body.value("password", "") != "demo") {
                res.status = 401;
                res.set_content(R"({"detail":"Invalid credentials"})", "application/json");
                return;
            }
            res.set_content(R"({"ok":true})", "application/json");
        });
        server->server().Get("/v4/auth/o/authorize/", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", server->base_url() + "/callback?code=the-code");
        });
        server->server().Get("/callback", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("signed in", "text/plain");
        });
        server->server().Post("/v4/auth/o/token/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"access_token":"acc","refresh_token":"ref"})", "application/json");
        });
        server->start();
        qputenv("VELTRANO_API_BASE_URL", (server->base_url() + "/v4").c_str());
        qputenv("VELTRANO_WEB_BASE_URL", server->base_url().c_str());
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        veltrano::set_qt_runtime_options();  // as the window does
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));  // as the window does
#ifdef _WIN32
        // The offscreen platform on Windows has no desktop font of its own (it
        // would take 12 points): the one the tests' sizes were measured with.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
#endif
    }
    void TearDown() override {
        release_held_downloads();
        release_held_sign_ins();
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

#ifdef _WIN32
// With the MinGW-w64 runtime a pool thread's thread_local destructors run on
// storage its emulated TLS has already freed; winpthreads then keeps the
// key-table lock it held around that destructor, and libstdc++'s
// pthread_key_delete at exit waits for it for ever. Qt's PCRE JIT stack was
// such a thread_local (set_qt_runtime_options switches the JIT off, as the
// window does) and our own code has none with a destructor; this stays as a
// guard, so that one in any library can never hang the run: once every
// result is printed, the program ends with gtest's verdict.
struct EndWithTheVerdict : ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::fflush(nullptr);
        ::TerminateProcess(::GetCurrentProcess(), unit.Passed() ? 0 : 1);
    }
};
[[maybe_unused]] const bool verdict_listener = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithTheVerdict);
    return true;
}();
#endif

}  // namespace

void release_held_downloads() {
    {
        std::lock_guard lock(hold_mutex);
        released = true;
    }
    hold_cv.notify_all();
}

void hold_sign_ins() {
    std::lock_guard lock(hold_mutex);
    sign_ins_released = false;
}

void release_held_sign_ins() {
    {
        std::lock_guard lock(hold_mutex);
        sign_ins_released = true;
    }
    hold_cv.notify_all();
}

int held_sign_in_requests() { return held_sign_ins.load(); }

int download_location_requests() {
    int count = 0;
    for (const auto& request : environment->server->requests())
        if (request.path.find("/download/") != std::string::npos) ++count;
    return count;
}

int token_requests() { return static_cast<int>(environment->server->requests_to("/v4/auth/o/token/").size()); }

QString fresh_config_path() {
    static std::atomic<int> counter{0};
    return QDir(environment->home->path()).filePath(QStringLiteral("config-%1.json").arg(++counter));
}

bool drain_until(veltrano::BackgroundWork& work, const std::function<bool()>& done, int timeout_ms) {
    return QTest::qWaitFor(
        [&] {
            work.drain_ui_events();
            return done();
        },
        timeout_ms);
}

}  // namespace gui_test
