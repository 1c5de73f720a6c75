// The window title and the tray icon's tool tip during a scripted queue run.
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "config/config_manager.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/app/window_progress_title.h"
#include "gui/queue/queue_controller.h"
#include "gui_test_env.h"
#include "scripted_queue_engine.h"

namespace {

using nlohmann::json;

TEST(WindowProgressTitle, TitleAndToolTipDuringAScriptedRun) {
    QTemporaryDir folder;
    const QString config_path = gui_test::fresh_config_path();
    {
        veltrano::ConfigManager config(config_path.toStdString());
        config.set("download_folder", folder.path().toStdString());
    }
    veltrano::VeltranoReactDesignQtGUI window(config_path);
    window._poll_timer->stop();
    gui_test::ScriptedQueueEngine engine;
    veltrano::QueueController& queue = *window.queue;
    queue.set_engine(engine);
    // Workers take each handed-over track at once.
    engine.report_on_hand_over = veltrano::DownloadStatus(0);
    queue.run_history_job = nullptr;
    // The offscreen desktop has no tray: the test gives the title one to speak to.
    QSystemTrayIcon tray;
    window.progress_title->set_tray_icon(&tray);
    const QString plain = QStringLiteral("Veltrano Downloader PRO");
    const auto refresh = [&] { queue._refresh_download_status_table(); };

    std::vector<json> tracks;
    for (long long id = 1; id <= 10; ++id) tracks.push_back({{"id", id}, {"name", "Song " + std::to_string(id)}});
    ASSERT_EQ(queue.dispatcher()._queue_tracks(tracks), 10);
    refresh();
    // Waiting, not started: no run yet.
    EXPECT_EQ(window.windowTitle(), plain);

    queue.on_start_queue();
    refresh();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("(0/10) Veltrano Downloader PRO"));
    EXPECT_EQ(tray.toolTip(), plain + QStringLiteral("\n0 of 10 downloads finished"));

    engine.finish(1, folder.filePath(QStringLiteral("1.flac")).toStdString());
    engine.finish(2, folder.filePath(QStringLiteral("2.flac")).toStdString());
    engine.set(3, std::string("FFmpeg error (1)"));
    refresh();
    // The failed one counts as finished in the title; the tool tip names it.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("(3/10) Veltrano Downloader PRO"));
    EXPECT_EQ(tray.toolTip(), plain + QStringLiteral("\n3 of 10 downloads finished, 1 failed"));

    for (long long id = 4; id <= 10; ++id) engine.finish(id, folder.filePath(QString::number(id)).toStdString());
    refresh();
    // Idle again: the plain title and tool tip.
    EXPECT_EQ(window.windowTitle(), plain);
    EXPECT_EQ(tray.toolTip(), plain);
    window.close();
}

TEST(WindowProgressTitle, WhenAQueueCountsAsRunning) {
    using veltrano::QueueCounts;
    using Title = veltrano::WindowProgressTitle;
    struct Case {
        QueueCounts counts;
        bool started;
        const char* title;
    };
    const std::vector<Case> cases{
        {{0, 0, 0, 0, 0}, false, "Veltrano Downloader PRO"},
        {{5, 0, 2, 0, 0}, false, "Veltrano Downloader PRO"},     // waiting for Start
        {{5, 0, 2, 1, 0}, true, "(3/8) Veltrano Downloader PRO"},  // started, between two dispatches
        {{0, 2, 3, 0, 0}, false, "(3/5) Veltrano Downloader PRO"}, // stopped, two still running
        {{0, 0, 4, 1, 100}, true, "Veltrano Downloader PRO"},    // ran dry
    };
    for (const Case& c : cases) EXPECT_EQ(Title::title_for(c.counts, c.started), QLatin1String(c.title)) << c.title;
}

}  // namespace
