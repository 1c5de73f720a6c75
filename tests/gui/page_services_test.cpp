// Pages built on a services object alone, with no main window: they wire
// themselves and speak to the rest through their signals.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <memory>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/foundation/background_work.h"
#include "gui/history/history_page.h"
#include "gui/search/search_page.h"
#include "gui/services/gui_services.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui/services/store_session.h"
#include "gui/services/track_artwork.h"
#include "gui/settings/account_session_box.h"
#include "gui/settings/download_settings.h"
#include "gui/settings/settings_page.h"
#include "gui_test_env.h"
#include "history/history_db.h"

namespace {

using namespace veltrano;

// Every service is built by hand. Members are constructed in the order they are declared, so each
// one only takes objects declared above it. The reporter and the session are children of host and
// are deleted with it.
struct PageServices : ::testing::Test {
    QTemporaryDir temp;
    ConfigManager config{gui_test::fresh_config_path().toStdString()};
    VeltranoAPI api{config};
    Downloader engine{api, config};
    HistoryDB history{temp.filePath(QStringLiteral("history")).toStdString()};
    BackgroundWork work;
    // Hosts the notices; not the application's window.
    QMainWindow host;
    StatusReporter* reporter = new StatusReporter(&host, config, work);
    StoreSession* session = new StoreSession(api, config, work, *reporter, &host);
    TrackArtwork artwork{temp.filePath(QStringLiteral("art")), &work, "http://127.0.0.1:9", "127.0.0.1:9"};
    GuiServices services{config, api, engine, history, work, *reporter, *session, artwork, nullptr, temp.path()};

    // Stops the background work before the members it reaches into are destroyed.
    void TearDown() override { work.shutdown(); }
};

TEST_F(PageServices, SettingsPageActsOnItsServicesAndFollowsTheSession) {
    SettingsPage page(services);
    QSignalSpy folder_saved(&page, &SettingsPage::download_folder_saved);
    const QString folder = temp.filePath(QStringLiteral("music"));
    page.downloads->path_input->setText(folder);
    page.downloads->path_save_btn->click();
    // Saving the path goes straight to the engine. The stored folder equals the canonical form of
    // the typed path.
    EXPECT_EQ(engine.dl_folder(), std::filesystem::weakly_canonical(folder.toStdString()).string());
    EXPECT_EQ(folder_saved.count(), 1);

    auto* box = page.findChild<AccountSessionBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->session_lbl->text(), QStringLiteral("Not signed in"));
    // The box follows the session's signal at once, with no event loop turned.
    emit session->sign_in_finished(true, QStringLiteral("ana"));
    EXPECT_EQ(box->session_lbl->text(), QStringLiteral("Signed in as ana"));

    QSignalSpy saves(&page, &SettingsPage::shortcuts_save_requested);
    // Saving the shortcuts is only asked for through the signal, which is emitted once per click.
    page.shortcut_save_btn->click();
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(PageServices, DownloadedPageReloadsWhenANewSessionStarts) {
    HistoryPage page(services);
    // Counted before the signal fires, so any reload that happens while the page is being built is
    // not counted.
    const int before = page.history_refresh_requests();
    emit session->session_started();
    EXPECT_GT(page.history_refresh_requests(), before);
}

// Only the search itself ends its loading state: no status text does, not
// an "Auth failed" nor a download being retried while the search still runs.
TEST_F(PageServices, ASearchStaysLoadingWhateverTheStatusLineSays) {
    SearchPage page(services);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The status callback sends the search's own messages through services.status, the same line
    // the loop below writes to.
    SearchServices search{&api, &work, nullptr, [this](const QString& text) { services.status(text); }, {}, {}, {}};
    search.source = SearchSource{
        [release](const std::string&, int, int) {
            while (!*release) QThread::msleep(2);
            SearchPageMeta meta;
            meta.total = 1;
            meta.per_page = 150;
            return std::make_pair(JsonList{nlohmann::json{{"id", 7}, {"name", "Held"}}}, meta);
        },
        [](const std::string&) { return NextPage{}; },
    };
    page.attach_services(std::move(search));
    page.search_input->setText(QStringLiteral("held"));
    page.on_search();
    ASSERT_TRUE(page.search_loading());
    for (const char* text : {"Auth failed: token expired", "Signed in again: retrying 1 download",
                             "Retrying 1 failed download", "Download failed: timed out", "All downloads completed",
                             "Queue ready", "Done: 3 tracks"}) {
        services.status(QString::fromLatin1(text));
        // tick runs the results that have come back on this thread; the held search has none yet.
        work.tick();
        EXPECT_TRUE(page.search_loading()) << text;
        EXPECT_FALSE(page.search_btn->isEnabled()) << text;
    }
    *release = true;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            work.tick();
            return !page.search_loading();
        },
        5000));
    EXPECT_TRUE(page.search_btn->isEnabled());
    EXPECT_EQ(page.all_results().size(), 1u);
}

TEST_F(PageServices, QueueNotificationsOffStillShowTheDownloadedPagesNotices) {
    // Queue notices are turned off before the page is built.
    config.set("show_queue_toasts", false);
    HistoryPage page(services);
    ASSERT_TRUE(page.toast_queue_event);
    // The page's own notice still reaches the reporter as the active toast.
    page.toast_queue_event(QStringLiteral("done"), {{QStringLiteral("title"), QStringLiteral("History updated")},
                                                    {QStringLiteral("detail"), QStringLiteral("Removed 1 record")}});
    ASSERT_NE(reporter->active_toast(), nullptr);
    EXPECT_EQ(reporter->active_toast()->title_text(), QStringLiteral("History updated"));
}

}  // namespace
