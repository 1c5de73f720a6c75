// A playlist link's tracks queued in the window leave an .m3u8 in the
// download folder once each has ended. The suite's store lists tracks 41
// and 42 for playlist 4; the engine is scripted.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "config/config_manager.h"
#include "config/constants.h"
#include "gui/app/link_intake.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/foundation/background_work.h"
#include "gui/queue/queue_controller.h"
#include "gui/search/search_page.h"
#include "gui/search/search_row.h"
#include "gui/search/store_links.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"
#include "scripted_queue_engine.h"

namespace {

using veltrano::VeltranoReactDesignQtGUI;

// A download folder and a config of the test's own, and an engine whose per-track outcome the test
// sets with finish and set.
struct PlaylistFilesWindow : ::testing::Test {
    QTemporaryDir folder;
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    gui_test::ScriptedQueueEngine engine;

    void open(bool write_playlist_files) {
        {
            veltrano::ConfigManager config(config_path.toStdString());
            config.set("download_folder", folder.path().toStdString());
            config.set("show_playlist_preview_before_queue", false);
            config.set("write_playlist_files", write_playlist_files);
        }
        window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
        // With the poll timer stopped, the download table is refreshed only when refresh() is
        // called.
        window->_poll_timer->stop();
        window->queue->set_engine(engine);
        window->_begin_session(QStringLiteral("demo"), QStringLiteral("demo"));
        // link_intake turns ready once the session begun just above exists; the link tests rely on
        // this too.
        ASSERT_TRUE(gui_test::drain_until(*window->background, [this] { return window->link_intake->ready(); }));
    }
    void TearDown() override {
        if (window) window->close();
    }
    // Loads the playlist's tracks, queues them all and starts the queue.
    void queue_playlist() {
        // Playlist 4 of the suite's store, which lists tracks 41 and 42.
        window->search_page->store_links->add_tracks_from_links(
            {QString::fromStdString(veltrano::WEB_BASE_URL()) + QStringLiteral("/playlist/night-drive/4")});
        ASSERT_TRUE(gui_test::drain_until(*window->background,
                                          [this] { return window->search_page->current_page_tracks().size() == 2; }));
        // Emitted directly, as the page's own queue-all action would emit it.
        emit window->search_page->queue_all_requested();
        // The already-downloaded check runs off the window's thread first.
        ASSERT_TRUE(gui_test::drain_until(*window->background,
                                          [this] { return window->queue->dispatcher().pending_downloads().size() == 2; }));
        window->queue->on_start_queue();
        // Both tracks must have reached the engine before any outcome is scripted.
        ASSERT_EQ(engine.handed.size(), 2u);
    }
    void refresh() {
        window->queue->dispatcher()._refresh_download_status_table(true);
        QCoreApplication::processEvents();
    }
    // The expected file is named from the playlist's name, not from its link.
    QString playlist_path() const { return QDir(folder.path()).filePath(QStringLiteral("night drive.m3u8")); }
};

TEST_F(PlaylistFilesWindow, TheLastEndedTrackWritesTheFileWithTheFinishedOnes) {
    open(true);
    queue_playlist();
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Listed 42.flac"));
    // Creates an empty file at the reported path, so the finished track has a real file behind it.
    QFile(file).open(QIODevice::WriteOnly);
    engine.finish(42, file.toStdString());
    refresh();
    // Only one of the two tracks has ended, so no file may exist yet.
    EXPECT_FALSE(QFile::exists(playlist_path())) << "track 41 has not ended";

    // An error text as the outcome: track 41 ends as a failure, and that still counts as having
    // ended.
    engine.set(41, std::string("API napaka 404 na /catalog/tracks/41/download/: not bought"));
    refresh();
    // The file is written off the window's thread, so the background work is drained until it
    // appears.
    ASSERT_TRUE(gui_test::drain_until(*window->background, [this] { return QFile::exists(playlist_path()); }));
    QFile written(playlist_path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Only the finished track is listed, with a path relative to the folder, and a comment line
    // counts the one left out.
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QStringLiteral("#EXTM3U\n#PLAYLIST:night drive\n"
                             "# 1 of 2 tracks failed to download and is left out\n"
                             "#EXTINF:-1,Listed 42 (Original Mix)\nListed 42.flac\n"));
}

TEST_F(PlaylistFilesWindow, NoFileWhenTheSettingIsOff) {
    open(false);
    queue_playlist();
    for (long long id : {41LL, 42LL}) {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("Listed %1.flac").arg(id));
        QFile(file).open(QIODevice::WriteOnly);
        engine.finish(id, file.toStdString());
    }
    refresh();
    // With the setting off, no batch is opened at all, not merely no file written.
    EXPECT_EQ(window->search_page->store_links->playlist_files->open_batches(), 0);
    EXPECT_FALSE(QFile::exists(playlist_path()));
}

}  // namespace
