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

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/foundation/background_work.h"
#include "gui/history/history_page.h"
#include "gui/services/gui_services.h"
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

    void TearDown() override { work.shutdown(); }
};

TEST_F(PageServices, SettingsPageActsOnItsServicesAndFollowsTheSession) {
    SettingsPage page(services);
    QSignalSpy folder_saved(&page, &SettingsPage::download_folder_saved);
    const QString folder = temp.filePath(QStringLiteral("music"));
    page.downloads->path_input->setText(folder);
    page.downloads->path_save_btn->click();
    EXPECT_EQ(engine.dl_folder(), std::filesystem::weakly_canonical(folder.toStdString()).string());
    EXPECT_EQ(folder_saved.count(), 1);

    auto* box = page.findChild<AccountSessionBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->session_lbl->text(), QStringLiteral("Not signed in"));
    emit session->sign_in_finished(true, QStringLiteral("ana"));
    EXPECT_EQ(box->session_lbl->text(), QStringLiteral("Signed in as ana"));

    QSignalSpy saves(&page, &SettingsPage::shortcuts_save_requested);
    page.shortcut_save_btn->click();
    EXPECT_EQ(saves.count(), 1);
}

TEST_F(PageServices, DownloadedPageReloadsWhenANewSessionStarts) {
    HistoryPage page(services);
    const int before = page.history_refresh_requests();
    emit session->session_started();
    EXPECT_GT(page.history_refresh_requests(), before);
}

}  // namespace
