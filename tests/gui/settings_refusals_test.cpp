// Settings that cannot work are refused with the reason and the old value
// kept: a download folder no file can be written to.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/settings/download_settings.h"
#include "gui/settings/settings_page.h"
#include "gui_test_env.h"

using veltrano::ConfigManager;
using veltrano::SettingsPage;
using veltrano::SettingsServices;
namespace fs = std::filesystem;

namespace {

struct FolderSettings : ::testing::Test {
    QString config_path = gui_test::fresh_config_path();
    fs::path root = fs::path(QFileInfo(config_path).path().toStdString()) / "folders";
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<SettingsPage> page;
    QStringList statuses;
    std::string engine_folder = "untouched";
    int folder_label_refreshes = 0;

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root / "saved");
        {
            ConfigManager seed(config_path.toStdString());
            seed.set("download_folder", (root / "saved").string());
        }
        config = std::make_unique<ConfigManager>(config_path.toStdString());
        SettingsServices services;
        services.config = config.get();
        services.set_status = [this](const QString& text) { statuses << text; };
        services.set_engine_folder = [this](const std::string& folder) { engine_folder = folder; };
        services.folder_saved = [this] { ++folder_label_refreshes; };
        page = std::make_unique<SettingsPage>(std::move(services));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root / "read-only", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    std::string stored() const { return ConfigManager(config_path.toStdString()).get_string("download_folder"); }
    void save(const fs::path& folder) {
        page->downloads->path_input->setText(QString::fromStdString(folder.string()));
        page->downloads->path_save_btn->click();
    }
};

TEST_F(FolderSettings, AFolderNoDownloadCouldBeWrittenToIsRefusedWithTheReason) {
    std::ofstream(root / "a-file") << "x";
    fs::create_directories(root / "read-only");
    fs::permissions(root / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
#ifndef _WIN32
    // An administrator writes through the permission bits.
    const bool bits_stop_writes = geteuid() != 0;
#else
    const bool bits_stop_writes = false;
#endif
    const struct {
        fs::path folder;
        const char* reason;
        bool applies;
    } cases[] = {
        // Below a plain file no folder can be made, whoever asks.
        {root / "a-file" / "downloads", "cannot be made (Not a directory)", true},
        {root / "a-file", "is a file, not a folder", true},
        {root / "read-only", "is not writable (Permission denied)", bits_stop_writes},
        {root / "read-only" / "new", "cannot be made (Permission denied)", bits_stop_writes},
    };
    const std::string saved = (root / "saved").string();
    for (const auto& c : cases) {
        if (!c.applies) continue;
        SCOPED_TRACE(c.folder.string());
        save(c.folder);
        const QString expected = QStringLiteral("Download folder not saved: %1 %2")
                                     .arg(QString::fromStdString(c.folder.string()), QLatin1String(c.reason));
        EXPECT_EQ(statuses.last(), expected);
        EXPECT_EQ(page->settings_feedback_lbl->text(), expected);
        // The old folder stays everywhere; the typed text stays to be corrected.
        EXPECT_EQ(stored(), saved);
        EXPECT_EQ(engine_folder, "untouched");
        EXPECT_EQ(folder_label_refreshes, 0);
        EXPECT_EQ(page->downloads->path_input->text().toStdString(), c.folder.string());
    }
    // The check leaves nothing behind in a folder it could write to.
    save(root / "saved");
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));
    EXPECT_TRUE(fs::is_empty(root / "saved"));
}

TEST_F(FolderSettings, AMissingFolderIsMadeAndSaved) {
    const fs::path fresh = root / "new" / "nested";
    save(fresh);
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(stored(), fresh.string());
    EXPECT_EQ(engine_folder, fresh.string());
    EXPECT_EQ(folder_label_refreshes, 1);
}

TEST_F(FolderSettings, BrowseOpensAtTheFieldsFolderAndSavesTheChoice) {
    fs::create_directories(root / "chosen");
    QString asked_at;
    QString answer = QString::fromStdString((root / "chosen").string());
    page->downloads->choose_folder = [&](QWidget*, const QString& start) {
        asked_at = start;
        return answer;
    };
    page->downloads->path_browse_btn->click();
    EXPECT_EQ(asked_at.toStdString(), (root / "saved").string());
    EXPECT_EQ(page->downloads->path_input->text(), answer);
    EXPECT_EQ(stored(), (root / "chosen").string());
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));

    // Cancelled: nothing changes. A field naming no folder opens the dialog at home.
    page->downloads->path_input->setText(QStringLiteral("/no/such/folder"));
    answer.clear();
    const qsizetype said = statuses.size();
    page->downloads->path_browse_btn->click();
    EXPECT_EQ(asked_at, QDir::homePath());
    EXPECT_EQ(page->downloads->path_input->text(), QStringLiteral("/no/such/folder"));
    EXPECT_EQ(statuses.size(), said);
    EXPECT_EQ(stored(), (root / "chosen").string());
}

}  // namespace
