// One window per configuration: the real program started as separate
// processes on one configuration folder, against a local store that records
// which track links each window resolved. A later start hands its links to
// the running window and ends with 0; a window killed with SIGKILL leaves its
// socket and a stale lock behind, and neither stops the next start.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/app/instance_guard.h"
#include "support/local_server.h"

using veltrano::InstanceGuard;

namespace {

TEST(InstanceGuardMessage, LinksRoundTripAndAnythingElseIsRefused) {
    const QStringList links{QStringLiteral("https://store.test/track/a/1"), QStringLiteral("https://store.test/b c")};
    bool ok = false;
    const QByteArray line = InstanceGuard::encode_links(links);
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_EQ(InstanceGuard::decode_links(line.chopped(1), &ok), links);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(InstanceGuard::decode_links(R"({"links":[]})", &ok).isEmpty());
    EXPECT_TRUE(ok);  // a start without links only asks for the window

    QByteArray too_many = R"({"links":[)";
    for (int i = 0; i <= InstanceGuard::MAX_LINKS; ++i) too_many += (i ? ",\"x\"" : "\"x\"");
    too_many += "]}";
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray(R"(["a"])"), QByteArray(R"({"links":"a"})"),
                                  QByteArray(R"({"links":["a",1]})"), too_many}) {
        InstanceGuard::decode_links(bad, &ok);
        EXPECT_FALSE(ok) << bad.left(40).toStdString();
    }
}

#if defined(VELTRANO_GUI_PATH) && !defined(_WIN32)

struct OneWindowPerConfiguration : ::testing::Test {
    veltrano::testing::LocalServer store;
    QTemporaryDir home;
    QTemporaryDir runtime;  // private (0700), as the user's runtime folder is
    QString config_folder;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> started;

    void SetUp() override {
        auto& server = store.server();
        server.Post("/v4/auth/login/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        server.Get("/v4/auth/o/authorize/", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", store.base_url() + "/callback?code=the-code");
        });
        server.Get("/callback", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        server.Post("/v4/auth/o/token/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"access_token":"acc","refresh_token":"ref"})", "application/json");
        });
        server.Get(R"(/v4/catalog/tracks/(\d+)/)", [](const httplib::Request& req, httplib::Response& res) {
            const long long id = std::stoll(req.matches[1].str());
            res.set_content(nlohmann::json{{"id", id}, {"name", "Linked"}}.dump(), "application/json");
        });
        store.start();

        config_folder = QDir(home.path()).filePath(QStringLiteral("config"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("VELTRANO_CLI_HOME"), config_folder);
        env.insert(QStringLiteral("VELTRANO_API_BASE_URL"), QString::fromStdString(store.base_url() + "/v4"));
        env.insert(QStringLiteral("VELTRANO_WEB_BASE_URL"), QString::fromStdString(store.base_url()));
        env.insert(QStringLiteral("VELTRANO_USERNAME"), QStringLiteral("demo"));
        env.insert(QStringLiteral("VELTRANO_PASSWORD"), QStringLiteral("demo"));
    }
    void TearDown() override {
        for (auto& process : started) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(5000);
        }
        store.stop();
    }

    QProcess& start(const QStringList& links) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(VELTRANO_GUI_PATH), links);
        started.push_back(std::move(process));
        return *started.back();
    }
    QString link(int id) const { return QString::fromStdString(store.base_url()) + QStringLiteral("/track/linked/%1").arg(id); }
    std::size_t resolved(int id) const { return store.requests_to("/v4/catalog/tracks/" + std::to_string(id) + "/").size(); }
    // A generous bound for a window to start under a loaded machine; no speed is measured.
    static bool wait_until(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 60000) return false;
            QCoreApplication::processEvents();
            QThread::msleep(25);
        }
        return true;
    }
    static bool ended(QProcess& process) { return process.waitForFinished(0) || process.state() == QProcess::NotRunning; }
};

TEST_F(OneWindowPerConfiguration, ALaterStartHandsItsLinksToTheRunningWindowAndAKilledOneBlocksNothing) {
    const InstanceGuard names(config_folder, runtime.path());

    // The first start opens the window and adds its command-line link once signed in.
    QProcess& first = start({link(1)});
    ASSERT_TRUE(wait_until([&] { return resolved(1) > 0 || ended(first); }));
    ASSERT_EQ(first.state(), QProcess::Running);
    ASSERT_TRUE(QFileInfo::exists(names.server_name()));

    // The second hands two links over and ends with 0; the first resolves them.
    QProcess& second = start({link(2), link(3)});
    ASSERT_TRUE(wait_until([&] { return ended(second); }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(wait_until([&] { return resolved(2) > 0 && resolved(3) > 0; }));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(resolved(1), 1u);

    // Killed: its socket stays behind, and a lock as a start that died deciding leaves it.
    const qint64 dead_pid = first.processId();
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(names.server_name()));
    {
        QLockFile sample(names.lock_path());
        ASSERT_TRUE(sample.tryLock(0));
        QFile file(names.lock_path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        sample.unlock();
        lines[0] = QByteArray::number(dead_pid);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n'));
    }

    // The next start opens its own window, and the one after it hands over to that one.
    QProcess& third = start({link(4)});
    ASSERT_TRUE(wait_until([&] { return resolved(4) > 0 || ended(third); }));
    EXPECT_EQ(third.state(), QProcess::Running);
    QProcess& fourth = start({link(5)});
    ASSERT_TRUE(wait_until([&] { return ended(fourth); }));
    EXPECT_EQ(fourth.exitCode(), 0);
    ASSERT_TRUE(wait_until([&] { return resolved(5) > 0; }));
    EXPECT_EQ(third.state(), QProcess::Running);
}

// Two starts at the same moment: one window, the other hands over.
TEST_F(OneWindowPerConfiguration, TwoStartsAtOnceOpenOneWindow) {
    QProcess& one = start({link(6)});
    QProcess& other = start({link(7)});
    ASSERT_TRUE(wait_until([&] { return ended(one) || ended(other); }));
    QProcess& handed = ended(one) ? one : other;
    QProcess& window = ended(one) ? other : one;
    EXPECT_EQ(handed.exitCode(), 0);
    ASSERT_TRUE(wait_until([&] { return (resolved(6) > 0 && resolved(7) > 0) || ended(window); }));
    EXPECT_EQ(window.state(), QProcess::Running);
    EXPECT_EQ(resolved(6), 1u);
    EXPECT_EQ(resolved(7), 1u);
}

#endif

}  // namespace
