// The window with the real engine, run as a child of the queue crash test
// (tests/gui/queue_crash_test.cpp), which kills it with SIGKILL.
//   queue_crash_child CONFIG TRACKS_JSON first    signs in, queues the tracks, starts
//   queue_crash_child CONFIG TRACKS_JSON resume   signs in; the restored queue starts by itself
// Prints "restored ID,ID,...", "started", "complete DONE FAILED" on their own lines;
// ends after a completed run, or at once when nothing was restored.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "gui/queue/queue_controller.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/services/store_session.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));  // as the window does
    const QString config_path = QString::fromLocal8Bit(argv[1]);
    const std::string tracks_path = argv[2];
    const std::string mode = argv[3];

    auto window = std::make_unique<veltrano::VeltranoReactDesignQtGUI>(config_path);
    veltrano::VeltranoReactDesignQtGUI* w = window.get();
    veltrano::QueueController* q = w->queue;
    const auto finish = [&app, w] {
        QTimer::singleShot(0, w, [&app, w] {
            w->close();
            app.quit();
        });
    };
    q->on_queue_restored = [mode, finish](const std::vector<long long>& ids) {
        std::string line = "restored ";
        for (std::size_t i = 0; i < ids.size(); ++i) line += (i ? "," : "") + std::to_string(ids[i]);
        say(line);
        if (mode == "resume" && ids.empty()) finish();
    };
    q->notify_complete = [finish](int done, int failed) {
        say("complete " + std::to_string(done) + " " + std::to_string(failed));
        finish();
    };
    QObject::connect(w->session, &veltrano::StoreSession::sign_in_finished, w, [&, mode, tracks_path](bool ok, const QString&) {
        if (!ok) {
            say("signin failed");
            app.exit(3);
            return;
        }
        if (mode != "first") return;
        std::ifstream in(tracks_path);
        std::stringstream text;
        text << in.rdbuf();
        const nlohmann::json list = nlohmann::json::parse(text.str());
        q->dispatcher()._queue_tracks(std::vector<nlohmann::json>(list.begin(), list.end()));
        q->on_start_queue();
        say("started");
    });
    w->_begin_session(QStringLiteral("demo"), QStringLiteral("demo"));
    const int rc = app.exec();
    window.reset();
    return rc;
}
