// Settings that cannot work are refused with the reason and the old value
// kept: a download folder no file can be written to, and a shortcut set in
// which two actions share a key.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/app/shell_navigation.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/search/search_page.h"
#include "gui/services/shortcuts.h"
#include "gui/services/status_reporter.h"
#include "gui/settings/download_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/settings/shortcut_settings.h"
#include "gui_test_env.h"

using veltrano::ConfigManager;
using veltrano::SettingsPage;
using veltrano::SettingsServices;
using veltrano::ShellNavigation;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh config whose download_folder is root/saved, and a SettingsPage whose
// callbacks only record what they were given, so a test can check that a refused folder reached
// none of them.
struct FolderSettings : ::testing::Test {
    QString config_path = gui_test::fresh_config_path();
    // In the system's own form (backslashes on Windows), as the page stores folders.
    fs::path root = (fs::path(QFileInfo(config_path).path().toStdString()) / "folders").make_preferred();
    // Declared before page, so page is destroyed first and never outlives the ConfigManager it was
    // handed as a raw pointer.
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<SettingsPage> page;
    // Every text passed to set_status, in order; tests read last() for the outcome of the latest
    // save.
    QStringList statuses;
    // Starts as a value no real folder has, so a test can tell that set_engine_folder was never
    // called.
    std::string engine_folder = "untouched";
    // Counts folder_saved calls over the whole test; it is never reset between cases.
    int folder_label_refreshes = 0;

    void SetUp() override {
        // Clears whatever an earlier run that died before TearDown left under root.
        fs::remove_all(root);
        fs::create_directories(root / "saved");
        {
            ConfigManager seed(config_path.toStdString());
            seed.set("download_folder", (root / "saved").string());
        }
        config = std::make_unique<ConfigManager>(config_path.toStdString());
        // The callbacks capture this; the page is a member, so the fixture always outlives them.
        SettingsServices services;
        services.config = config.get();
        services.set_status = [this](const QString& text) { statuses << text; };
        services.set_engine_folder = [this](const std::string& folder) { engine_folder = folder; };
        services.folder_saved = [this] { ++folder_label_refreshes; };
        page = std::make_unique<SettingsPage>(std::move(services));
    }
    void TearDown() override {
        std::error_code ignored;
        // Write permission is restored first because remove_all cannot delete entries inside a
        // folder without it; the error_code overloads keep TearDown from throwing when read-only
        // was never made.
        fs::permissions(root / "read-only", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    // Reads through a new ConfigManager, so the result is what the file holds, not the fixture's
    // config object.
    std::string stored() const { return ConfigManager(config_path.toStdString()).get_string("download_folder"); }
    // Goes the user's way: type the path, then click save; folder.string() is already in the
    // system's own form.
    void save(const fs::path& folder) {
        page->downloads->path_input->setText(QString::fromStdString(folder.string()));
        page->downloads->path_save_btn->click();
    }
};

TEST_F(FolderSettings, AFolderNoDownloadCouldBeWrittenToIsRefusedWithTheReason) {
    // A plain file, used both as a target and as a parent no folder can be made under.
    std::ofstream(root / "a-file") << "x";
    fs::create_directories(root / "read-only");
    // Owner may list and enter the folder but not create entries in it.
    fs::permissions(root / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
#ifndef _WIN32
    // An administrator writes through the permission bits.
    const bool bits_stop_writes = geteuid() != 0;
#else
    // On Windows the two permission cases are not run.
    const bool bits_stop_writes = false;
#endif
    // One row per refused folder: the path typed, the reason expected after it, and whether it can
    // hold on this system.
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
    // The seeded folder, which every refusal must leave stored.
    const std::string saved = (root / "saved").string();
    for (const auto& c : cases) {
        if (!c.applies) continue;
        // Names the folder in any failure, since all cases share one fixture.
        SCOPED_TRACE(c.folder.string());
        save(c.folder);
        // For root/a-file this gives "Download folder not saved: <root>/a-file is a file, not a
        // folder".
        const QString expected = QStringLiteral("Download folder not saved: %1 %2")
                                     .arg(QString::fromStdString(c.folder.string()), QLatin1String(c.reason));
        // last() is this case's status; earlier cases' statuses stay in the list.
        EXPECT_EQ(statuses.last(), expected);
        EXPECT_EQ(page->settings_feedback_lbl->text(), expected);
        // A refusal looks like one and waits to be read.
        EXPECT_EQ(page->settings_feedback_lbl->property("feedbackLevel").toString(), QStringLiteral("error"));
        EXPECT_FALSE(page->feedback_fades());
        // The old folder stays everywhere; the typed text stays to be corrected.
        EXPECT_EQ(stored(), saved);
        EXPECT_EQ(engine_folder, "untouched");
        // Still zero after all the cases, because the count is cumulative.
        EXPECT_EQ(folder_label_refreshes, 0);
        EXPECT_EQ(page->downloads->path_input->text().toStdString(), c.folder.string());
    }
    // The check leaves nothing behind in a folder it could write to.
    save(root / "saved");
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));
    // root/saved was made empty in SetUp, so any probe left by the writability check would show
    // here.
    EXPECT_TRUE(fs::is_empty(root / "saved"));
    EXPECT_EQ(page->settings_feedback_lbl->property("feedbackLevel").toString(), QStringLiteral("info"));
    // Success is an info message that fades, unlike the refusals above.
    EXPECT_TRUE(page->feedback_fades());
}

TEST_F(FolderSettings, AMissingFolderIsMadeAndSaved) {
    // Two levels are missing, so both new and nested must be created.
    const fs::path fresh = root / "new" / "nested";
    save(fresh);
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(stored(), fresh.string());
    EXPECT_EQ(engine_folder, fresh.string());
    // Exactly one refresh for the one successful save.
    EXPECT_EQ(folder_label_refreshes, 1);
}

TEST_F(FolderSettings, BrowseOpensAtTheFieldsFolderAndSavesTheChoice) {
    fs::create_directories(root / "chosen");
    QString asked_at;
    QString answer = QString::fromStdString((root / "chosen").string());
    // Replaces the folder dialog with a stub that records where it was asked to open and returns
    // answer, so no real dialog appears.
    page->downloads->choose_folder = [&](QWidget*, const QString& start) {
        asked_at = start;
        return answer;
    };
    page->downloads->path_browse_btn->click();
    // The field still held the seeded folder, so the dialog starts there.
    EXPECT_EQ(asked_at.toStdString(), (root / "saved").string());
    EXPECT_EQ(page->downloads->path_input->text(), answer);
    // The chosen folder is saved by the browse alone, with no separate save click.
    EXPECT_EQ(stored(), (root / "chosen").string());
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));

    // Cancelled: nothing changes. A field naming no folder opens the dialog at home.
    page->downloads->path_input->setText(QStringLiteral("/no/such/folder"));
    // An empty answer is how a cancelled dialog is given back.
    answer.clear();
    // The number of statuses so far; a cancel must add none.
    const qsizetype said = statuses.size();
    page->downloads->path_browse_btn->click();
    // The field names no existing folder, so the dialog opens at the home folder.
    EXPECT_EQ(asked_at, QDir::homePath());
    EXPECT_EQ(page->downloads->path_input->text(), QStringLiteral("/no/such/folder"));
    EXPECT_EQ(statuses.size(), said);
    EXPECT_EQ(stored(), (root / "chosen").string());
}

// --- shortcuts -----------------------------------------------------------------------

std::vector<veltrano::ShortcutChoice> defaults_with(std::initializer_list<std::pair<const char*, const char*>> edits) {
    // One choice per shortcut_table row, with its default label and sequence; each edit whose
    // label matches a row sets that row's text and marks it changed. An unknown label changes
    // nothing, and a label given twice ends with its later text.
    std::vector<veltrano::ShortcutChoice> choices;
    for (const veltrano::ShortcutDef& def : veltrano::shortcut_table()) {
        veltrano::ShortcutChoice choice{QString::fromLatin1(def.label), QString::fromLatin1(def.default_sequence)};
        for (const auto& [label, text] : edits) {
            if (choice.label != QLatin1String(label)) continue;
            choice.text = QString::fromLatin1(text);
            choice.changed = true;
        }
        choices.push_back(choice);
    }
    return choices;
}

TEST(ShortcutConflicts, TheChangedRowIsRefusedNamingTheActionThatKeepsTheKeys) {
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> edits;
        // The empty string here stands for "no conflict expected"; keys and other are then unused.
        const char* refused;  // "" when the set may be saved
        const char* keys;
        const char* other;
    } cases[] = {
        {{}, "", "", ""},
        // The changed row is refused, wherever it stands in the table.
        {{{"Focus search", "Ctrl+1"}}, "Focus search", "Ctrl+1", "Go to Search"},
        {{{"Go to Settings", "Ctrl+F"}}, "Go to Settings", "Ctrl+F", "Focus search"},
        // Both changed to one key: the later row.
        {{{"Queue all", "Ctrl+K"}, {"Queue selected", "Ctrl+K"}}, "Queue all", "Ctrl+K", "Queue selected"},
        // One action on two rows is still one key twice: Qt would run it for neither.
        {{{"Remove selected queue items alternate", "Delete"}},
         "Remove selected queue items alternate",
         "Del",
         "Remove selected queue items"},
        // A key that begins a two-chord sequence takes it over.
        {{{"Queue all", "Ctrl+K, Ctrl+1"}, {"Reset columns", "Ctrl+K"}}, "Reset columns", "Ctrl+K", "Queue all"},
        {{{"Queue all", "Ctrl+K, Ctrl+1"}, {"Reset columns", "Ctrl+K, Ctrl+2"}}, "", "", ""},
        // Disabled rows share nothing.
        {{{"Queue all", ""}, {"Reset columns", ""}}, "", "", ""},
    };
    // Every case starts from the full default table, so conflicts with untouched rows count too.
    for (const auto& c : cases) {
        const auto conflict = veltrano::find_shortcut_conflict(defaults_with(c.edits));
        const std::string refused = c.refused;
        SCOPED_TRACE(refused.empty() ? std::string("no conflict") : refused);
        // ASSERT rather than EXPECT, so a missing conflict is never dereferenced below.
        ASSERT_EQ(conflict.has_value(), !refused.empty());
        if (!conflict) continue;
        EXPECT_EQ(conflict->label.toStdString(), refused);
        // Compared in the form the conflict reports it: the row typed as Delete is expected back
        // as Del.
        EXPECT_EQ(conflict->sequence.toStdString(), c.keys);
        EXPECT_EQ(conflict->other_label.toStdString(), c.other);
    }
}

// Opens a real window on a fresh config; open() is separate so a test can seed the config first.
struct ShortcutWindow : ::testing::Test {
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<veltrano::VeltranoReactDesignQtGUI> window;

    void open() {
        window = std::make_unique<veltrano::VeltranoReactDesignQtGUI>(config_path);
        // Enabled directly so the window's controls take clicks and keys in the test.
        window->centralWidget()->setEnabled(true);
        window->show();
        // Window shortcuts only fire in the active window, so the test waits until it is active
        // before pressing keys.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // A test may fail before open(), leaving window null.
        if (window) window->close();
    }
    QKeySequenceEdit* editor(const char* key) const {
        // Looks up a settings-page shortcut editor by its config key.
        return window->settings_page->shortcut_editors().at(QString::fromLatin1(key));
    }
    // Sends the whole sequence to the window, where its shortcuts are registered.
    void press(const char* keys) { QTest::keySequence(window.get(), QKeySequence(QString::fromLatin1(keys))); }
    int page() const { return window->content_tabs->currentIndex(); }
};

TEST_F(ShortcutWindow, AConflictingSetIsNeverSavedAndBothActionsKeepWorking) {
    open();
    // On the Settings page, where the shortcut editors live.
    window->_set_nav_index(ShellNavigation::PAGE_SETTINGS);
    editor("shortcut_search_focus")->setKeySequence(QKeySequence(QStringLiteral("Ctrl+1")));
    // A harmless change in the same set is not saved either.
    editor("shortcut_nav_queue")->setKeySequence(QKeySequence(QStringLiteral("Ctrl+9")));
    window->settings_page->shortcut_save_btn->click();

    const QString refusal =
        QStringLiteral("Shortcuts not saved: Ctrl+1 for \"Focus search\" is already used by \"Go to Search\".");
    EXPECT_EQ(window->settings_page->settings_feedback_lbl->text(), refusal);
    EXPECT_EQ(window->settings_page->settings_feedback_lbl->property("feedbackLevel").toString(),
              QStringLiteral("error"));
    // The same refusal goes to the status bar as well as to the settings label.
    EXPECT_EQ(window->reporter->status_label()->text(), refusal);
    // Focus moves to the editor of the refused row, ready to be corrected.
    EXPECT_EQ(QApplication::focusWidget(), editor("shortcut_search_focus"));
    // "unset" as the default shows that neither key was written at all.
    for (const char* key : {"shortcut_search_focus", "shortcut_nav_queue"})
        EXPECT_EQ(window->config->get_string(key, "unset"), "unset") << key;

    // The live shortcuts are the old ones.
    window->_set_nav_index(ShellNavigation::PAGE_SEARCH);
    // Ctrl+2 still goes to Queue, although Ctrl+9 was typed for that action.
    press("Ctrl+2");
    EXPECT_EQ(page(), ShellNavigation::PAGE_QUEUE);
    // Ctrl+1 still means Go to Search, not the Focus search typed for it.
    press("Ctrl+1");
    EXPECT_EQ(page(), ShellNavigation::PAGE_SEARCH);
    window->_set_nav_index(ShellNavigation::PAGE_QUEUE);
    // Ctrl+F still focuses the search box, switching to the Search page first.
    press("Ctrl+F");
    EXPECT_EQ(page(), ShellNavigation::PAGE_SEARCH);
    EXPECT_EQ(QApplication::focusWidget(), window->search_page->search_input);

    // The window's own save refuses the same set.
    window->navigation->_save_shortcut_settings(window->settings_page->shortcut_editors());
    EXPECT_EQ(window->config->get_string("shortcut_search_focus", "unset"), "unset");
}

TEST_F(ShortcutWindow, AStoredSetWithAKeyTwiceLeavesTheEarlierActionWorking) {
    {
        ConfigManager seed(config_path.toStdString());
        // Ctrl+2 is also the default of the queue page, so the stored set uses it twice.
        seed.set("shortcut_nav_settings", "Ctrl+2");
    }
    open();
    // The earlier action keeps the key: Ctrl+2 lands on Queue, not Settings.
    press("Ctrl+2");
    EXPECT_EQ(page(), ShellNavigation::PAGE_QUEUE);
    // One fewer than the 16 the default set gives, because the later duplicate gets no shortcut.
    EXPECT_EQ(window->navigation->app_shortcuts().size(), 15);
}

}  // namespace
