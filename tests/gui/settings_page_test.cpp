// The Settings page: loading with defaults and legacy values, saving each
// group, the template preview and token insertion, statistics and feedback.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "platform/paths.h"

#include <filesystem>
#include <memory>

#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "downloader/output_naming.h"
#include "gui/settings/account_settings.h"
#include "gui/settings/download_settings.h"
#include "gui/settings/file_rules_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/settings/shortcut_settings.h"
#include "gui/settings/template_preview.h"
#include "gui/settings/workflow_settings.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui_test_env.h"

using veltrano::ConfigManager;
using veltrano::SettingsPage;
using veltrano::SettingsServices;

namespace {

// Each case pairs a template with the exact label text it must give: a blank template (empty or
// spaces only) gives "Preview: -", and a fault names its cause after "Template error: " instead of
// showing a partial preview.
TEST(TemplatePreview, SubstitutesSampleValuesOrNamesTheFault) {
    const struct {
        const char* tmpl;
        const char* expected;
    } cases[] = {
        {"{artists} - {name}", "Preview: Nadia Vorrel - Apollo"},
        {"  {label}/{year}  ", "Preview: NOVLT/2026"},
        {"{{{catalog_number}}} {bpm} {key}", "Preview: {NOVLT001} 132 F Minor"},
        {"{genre} / {subgenre} [{id}] {isrc} ({mix_name})",
         "Preview: Techno / Peak Time [12345678] GBABC2600012 (Original Mix)"},
        {"", "Preview: -"},
        {"   ", "Preview: -"},
        {"{artists} - {nope}", "Template error: 'nope'"},
        // Engine fields that the page offers no token for are faults here too.
        {"{release_name}", "Template error: 'release_name'"},
        {"{artists", "Template error: single '{' without a closing '}'"},
        {"name}", "Template error: single '}' without an opening '{'"},
        {"{} x", "Template error: a field without a name"},
        {"{0}", "Template error: numbered field {0}"},
    };
    // Streaming the raw template after the check names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(veltrano::template_preview_text(QString::fromUtf8(c.tmpl)), QString::fromUtf8(c.expected)) << c.tmpl;
}

// Each test gets its own configuration path, and the fields record what the page reports back
// through its services, so a test can check what was said and written without a real window.
struct SettingsPageTest : ::testing::Test {
    // A fresh path has no file yet; the defaults test relies on that to prove that merely opening
    // the page writes nothing.
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<SettingsPage> page;
    QStringList statuses;
    std::string engine_folder;
    // Counts calls to folder_saved; the folder test compares it with the number of saves that
    // should have gone through.
    int folder_label_refreshes = 0;
    // Holds every mode handed to apply_startup_mode, in order; its size shows how many times a
    // mode was applied.
    QStringList applied_modes;
    int shortcut_saves = 0;

    // Writes seed values before the page exists. The seeding manager goes out of scope on return,
    // so call this before open(), which reads the path afresh.
    void prepare(const std::function<void(ConfigManager&)>& fill) {
        ConfigManager seed(config_path.toStdString());
        fill(seed);
    }
    // Builds a new manager and page from the file at config_path; a second call replaces both,
    // which is how tests mimic the next start of the program.
    void open() {
        config = std::make_unique<ConfigManager>(config_path.toStdString());
        SettingsServices services;
        services.config = config.get();
        services.set_status = [this](const QString& text) { statuses << text; };
        services.set_engine_folder = [this](const std::string& folder) { engine_folder = folder; };
        services.folder_saved = [this] { ++folder_label_refreshes; };
        // Plays the window's part: it records the mode and stores it in the configuration, so
        // reread() in the start-up test finds it written.
        services.apply_startup_mode = [this](const QString& mode) {
            applied_modes << mode;
            config->set("startup_window_mode", mode.toStdString());
        };
        services.save_shortcuts = [this] { ++shortcut_saves; };
        page = std::make_unique<SettingsPage>(std::move(services));
    }
    // The configuration as the next run reads it.
    ConfigManager reread() const { return ConfigManager(config_path.toStdString()); }
    // The page's own feedback label, which is expected to repeat the latest status message.
    QString feedback() const { return page->settings_feedback_lbl->text(); }
    veltrano::FileRulesSettings& rules() const { return *page->file_rules; }
};

// Opening on a fresh configuration must show each control's fallback value and must not create the
// file or report any status.
TEST_F(SettingsPageTest, FreshConfigurationShowsTheDefaultsAndWritesNothing) {
    open();
    // Index 4 is the default quality; the legacy test expects the same index when the stored level
    // is out of range.
    EXPECT_EQ(page->downloads->download_quality_combo->currentIndex(), 4);
    EXPECT_EQ(page->downloads->path_input->text().toStdString(), config->get_string("download_folder"));
    EXPECT_EQ(page->workflow->startup_window_mode_combo->currentText(), QStringLiteral("Adaptive (Recommended)"));
    // One entry per workflow option, in the order options() yields them.
    const std::vector<bool> expected_checks{false, true, true, true, false, true, true, true};
    std::vector<bool> checks;
    for (const auto& [box, setting] : page->workflow->options()) checks.push_back(box->isChecked());
    EXPECT_EQ(checks, expected_checks);
    EXPECT_EQ(rules().track_exists_combo->currentText(), QStringLiteral("duplicate"));
    EXPECT_EQ(rules().key_system_combo->currentText(), QStringLiteral("standard"));
    QStringList templates;
    for (const auto& [edit, setting] : rules().template_edits()) templates << edit->text();
    EXPECT_EQ(templates, (QStringList{"", "{artists} - {name} ({mix_name}) [{id}]", "{label}/{name} ({year})",
                                      "Playlists/{name}", "Charts/{name}", "Artists/{name}", "Labels/{name}"}));
    EXPECT_EQ(rules().tag_mappings_input->toPlainText().toStdString(), veltrano::_default_tag_mappings_text());
    // The mapping text stays hidden inside the page until mapping_toggle is checked, as the token
    // test shows later.
    EXPECT_FALSE(rules().tag_mappings_input->isVisibleTo(page.get()));
    // The list starts on the empty subfolder template.
    EXPECT_EQ(rules().template_preview->text(), QStringLiteral("Preview: -"));
    EXPECT_EQ(page->shortcut_editors().at(QStringLiteral("shortcut_reset_columns"))->keySequence(),
              QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    // No save happened, so the configuration file must still not exist.
    EXPECT_FALSE(QFile::exists(config_path));
    EXPECT_TRUE(statuses.isEmpty());
}

// Seeds values of the wrong type or spelling: padded strings, "off", "no", the number 0, "1" and
// null, to check how each option reads them.
TEST_F(SettingsPageTest, LegacyAndUnknownValuesAreShownAsTheirFallbacks) {
    prepare([](ConfigManager& c) {
        c.set("track_exists", "error");
        c.set("download_quality_level", "7");
        c.set("key_system", "lancelot");
        c.set("startup_window_mode", "  Remember ");
        c.set("tag_mappings_text", "");
        c.set("auto_start_queue_on_added", " Enabled ");
        c.set("show_queue_toasts", "off");
        c.set("allow_os_notifications", "no");
        c.set("confirm_queue_destructive_actions", 0);
        c.set("open_folder_after_queue_complete", "1");
        // A null stored value must still read as a definite checkbox state.
        c.set("show_playlist_preview_before_queue", nullptr);
    });
    open();
    EXPECT_EQ(rules().track_exists_combo->currentText(), QStringLiteral("duplicate"));
    // "error" is corrected on disk at once; the other odd values stay until the user changes them.
    EXPECT_EQ(reread().get_string("track_exists"), "duplicate");
    EXPECT_EQ(page->downloads->download_quality_combo->currentIndex(), 4);
    EXPECT_EQ(reread().get_string("download_quality_level"), "7");
    EXPECT_EQ(rules().key_system_combo->currentText(), QStringLiteral("standard"));
    EXPECT_EQ(reread().get_string("key_system"), "lancelot");
    // Leading and trailing spaces around the stored word do not stop it from selecting its mode.
    EXPECT_EQ(page->workflow->startup_window_mode_combo->currentText(), QStringLiteral("Remember Last Size"));
    EXPECT_EQ(rules().tag_mappings_input->toPlainText(), QString());
    std::vector<bool> checks;
    for (const auto& [box, setting] : page->workflow->options()) checks.push_back(box->isChecked());
    // Six entries differ from the default vector, as many as the options seeded above; the last
    // two keep their defaults.
    EXPECT_EQ(checks, (std::vector<bool>{true, false, false, false, true, false, true, true}));
}

// Each change of the quality selection saves at once, without a save button, and reports the new
// level both as a status and on the page.
TEST_F(SettingsPageTest, QualityIsWrittenOnEveryChangeOfTheSelection) {
    open();
    page->downloads->download_quality_combo->setCurrentIndex(2);
    EXPECT_EQ(reread().get_string("download_quality_level"), "2");
    EXPECT_EQ(statuses.last(), QStringLiteral("Download quality set to 2"));
    EXPECT_EQ(feedback(), QStringLiteral("Download quality set to 2"));
    page->downloads->download_quality_combo->setCurrentIndex(4);
    EXPECT_EQ(reread().get_string("download_quality_level"), "4");
    EXPECT_EQ(statuses.last(), QStringLiteral("Download quality set to 4"));

    // Scrolling the page over the combo changes nothing.
    QComboBox* combo = page->downloads->download_quality_combo;
    // The wheel event is aimed at the middle of the combo, in the combo's own coordinates.
    const QPointF centre(combo->width() / 2.0, combo->height() / 2.0);
    // An angle delta of 120 is one notch of a common mouse wheel, scrolling up.
    QWheelEvent wheel(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(combo->currentIndex(), 4);
    // Left unaccepted, the wheel event goes on to the parent widgets, so the page scrolls instead
    // of the combo changing.
    EXPECT_FALSE(wheel.isAccepted());
}

// Saving a folder trims it, expands "~", resolves it to a canonical path and passes the same
// string to the config, the engine, the field and the folder label.
TEST_F(SettingsPageTest, SavedFolderIsExpandedResolvedAndHandedOn) {
    open();
    // The home folder the core expands "~" to (the test's own, on Windows too).
    const QString home = QString::fromStdString(veltrano::home_dir());
    page->downloads->path_input->setText(QStringLiteral("  ~/Music/out  "));
    page->downloads->path_save_btn->click();
    // weakly_canonical is used because the folder does not have to exist for the save to succeed.
    const std::string expected = std::filesystem::weakly_canonical(home.toStdString() + "/Music/out").string();
    EXPECT_EQ(reread().get_string("download_folder"), expected);
    EXPECT_EQ(engine_folder, expected);
    EXPECT_EQ(page->downloads->path_input->text().toStdString(), expected);
    EXPECT_EQ(folder_label_refreshes, 1);
    EXPECT_EQ(statuses.last(), QStringLiteral("Download folder saved"));

    // Through a link: the stored folder is the link's target.
    std::filesystem::create_directories(home.toStdString() + "/real-target");
    // Removes a link left behind by an earlier run, so that creating it again does not fail.
    std::filesystem::remove(home.toStdString() + "/via-link");
    // Windows lets only privileged users make links (Wine not at all).
    std::error_code no_link;
    // The error_code overload reports failure instead of throwing, so the link part can simply be
    // skipped where links are not allowed.
    std::filesystem::create_directory_symlink(home.toStdString() + "/real-target", home.toStdString() + "/via-link",
                                              no_link);
    // The number of folder_saved calls expected so far: one for the save above, plus one more if
    // the link save runs.
    int refreshes = 1;
    if (!no_link) {
        page->downloads->path_input->setText(home + QStringLiteral("/via-link"));
        page->downloads->path_save_btn->click();
        // The engine gets the real target, not the link path it was given.
        EXPECT_EQ(engine_folder, std::filesystem::canonical(home.toStdString() + "/real-target").string());
        ++refreshes;
    }

    // An empty field does nothing and says nothing.
    const qsizetype said = statuses.size();
    page->downloads->path_input->setText(QStringLiteral("   "));
    page->downloads->path_save_btn->click();
    EXPECT_EQ(statuses.size(), said);
    EXPECT_EQ(folder_label_refreshes, refreshes);
}

// Workflow options are written as real booleans, whatever type the stored value had, and only when
// some option differs from what is stored.
TEST_F(SettingsPageTest, WorkflowOptionsAreSavedAsBooleansAndOnlyWhenChanged) {
    // A string "yes" on disk reads as checked and comes back as the boolean true after the save.
    prepare([](ConfigManager& c) { c.set("show_queue_toasts", "yes"); });
    open();
    page->workflow->qol_auto_start_queue_check->setChecked(true);
    page->workflow->qol_playlist_preview_check->setChecked(false);
    page->workflow->qol_save_btn->click();
    EXPECT_EQ(statuses.last(), QStringLiteral("Workflow options saved."));
    const ConfigManager saved = reread();
    EXPECT_EQ(saved.get("auto_start_queue_on_added"), veltrano::ConfigValue(true));
    EXPECT_EQ(saved.get("show_queue_toasts"), veltrano::ConfigValue(true));
    EXPECT_EQ(saved.get("show_playlist_preview_before_queue"), veltrano::ConfigValue(false));
    EXPECT_EQ(saved.get("open_folder_after_queue_complete"), veltrano::ConfigValue(false));

    // Nothing changed: the file is not written again.
    QFile::remove(config_path);
    page->workflow->qol_save_btn->click();
    EXPECT_FALSE(QFile::exists(config_path));
    // Even a save that writes nothing confirms it on the page.
    EXPECT_EQ(feedback(), QStringLiteral("Workflow options saved."));
}

// Choosing a mode in the combo only selects it; the apply button hands the mode to the window
// service, reports it and stores it.
TEST_F(SettingsPageTest, StartupModeIsAppliedThroughTheWindow) {
    open();
    // The combo index of each mode, the word passed to the window and the status text that must
    // follow.
    const struct {
        int index;
        const char* mode;
        const char* status;
    } cases[] = {{1, "maximized", "Startup mode set to Maximized."},
                 {2, "remember", "Startup mode set to Remember Last Size."},
                 {0, "adaptive", "Startup mode set to Adaptive (Recommended)."}};
    for (const auto& c : cases) {
        page->workflow->startup_window_mode_combo->setCurrentIndex(c.index);
        // Choosing alone applies nothing.
        EXPECT_EQ(applied_modes.size(), &c - cases);
        page->workflow->startup_window_mode_apply_btn->click();
        EXPECT_EQ(applied_modes.last(), QLatin1String(c.mode));
        EXPECT_EQ(statuses.last(), QLatin1String(c.status));
        EXPECT_EQ(reread().get_string("startup_window_mode"), c.mode);
    }
    // Text that matches no combo entry falls back to the adaptive mode.
    EXPECT_EQ(veltrano::WorkflowSettings::mode_of_combo_text(QStringLiteral("Something else")),
              QStringLiteral("adaptive"));
}

// Every file rule is saved by one button; the templates are trimmed of surrounding whitespace,
// while the tag mapping text is stored exactly as typed.
TEST_F(SettingsPageTest, FileRulesAreSavedTrimmedExceptTheMappingText) {
    open();
    rules().track_exists_combo->setCurrentText(QStringLiteral("skip"));
    rules().key_system_combo->setCurrentText(QStringLiteral("camelot"));
    rules().template_edits()[0].first->setText(QStringLiteral("  {label}/{year} "));
    rules().template_edits()[1].first->setText(QStringLiteral("{artists} - {name}\t"));
    // Trailing spaces, blank lines and a comment line test that the raw text is kept whole while
    // the parser below takes only what it needs.
    const QString mapping = QStringLiteral("flac.track_bpm = BPM   \n\n# note\n\nm4a.track_key = KEY  \n\n");
    rules().tag_mappings_input->setPlainText(mapping);
    EXPECT_TRUE(rules().write_playlist_files_check->isChecked());
    rules().write_playlist_files_check->setChecked(false);
    // Saving waits for the button.
    EXPECT_FALSE(QFile::exists(config_path));
    rules().save_advanced_btn->click();
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved file rules/settings"));
    const ConfigManager saved = reread();
    EXPECT_EQ(saved.get_string("track_exists"), "skip");
    EXPECT_EQ(saved.get_string("key_system"), "camelot");
    EXPECT_EQ(saved.get_string("download_subfolder_template"), "{label}/{year}");
    EXPECT_EQ(saved.get_string("track_filename_template"), "{artists} - {name}");
    // A template the test did not touch keeps its default value.
    EXPECT_EQ(saved.get_string("label_directory_template"), "Labels/{name}");
    EXPECT_EQ(saved.get_string("tag_mappings_text"), mapping.toStdString());
    EXPECT_FALSE(saved.get_bool("write_playlist_files", true));
    // What the engine reads at its next download.
    const auto mappings = veltrano::_parse_tag_mappings(saved.get_string("tag_mappings_text"));
    ASSERT_EQ(mappings.flac.size(), 1u);
    EXPECT_EQ(mappings.flac[0], (std::pair<std::string, std::string>{"track_bpm", "BPM"}));

    // The next run shows what was saved.
    page.reset();
    open();
    EXPECT_EQ(rules().track_exists_combo->currentText(), QStringLiteral("skip"));
    EXPECT_EQ(rules().template_edits()[0].first->text(), QStringLiteral("{label}/{year}"));
    EXPECT_EQ(rules().tag_mappings_input->toPlainText(), mapping);
    EXPECT_FALSE(rules().write_playlist_files_check->isChecked());
}

// The engine would drop a naming template it cannot render for the default name
// without a word: such a template is not saved, the page shows it and says why.
TEST_F(SettingsPageTest, ATemplateTheEngineCannotRenderIsNotSaved) {
    // A known filename template on disk lets each refused case check that the stored value was
    // left alone.
    prepare([](ConfigManager& c) { c.set("track_filename_template", std::string("{artists} - {name}")); });
    const struct {
        std::size_t edit;
        const char* text;
        // An empty refusal marks a case that must save normally.
        const char* refusal;  // empty: saved
    } cases[] = {
        {1, "{artists} - {bogus}",
         "File rules not saved: the track filename template has an error: 'bogus'"},
        {0, "{label}/{year",
         "File rules not saved: the download subfolder template has an error: single '{' without a closing '}'"},
        // Fields the engine fills but the token list does not offer are kept.
        {1, "{release_name} - {name}", ""},
        // The folder templates of links are not the engine's file names.
        {4, "{nope}", ""},
    };
    // Each case opens a fresh page, so a refusal in one case leaves no edit behind for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        open();
        const auto& edits = rules().template_edits();
        // Row 2 is shown first, so the check below proves that the page switches to the row of the
        // faulty template.
        rules().template_list->setCurrentRow(2);
        edits[c.edit].first->setText(QString::fromUtf8(c.text));
        rules().save_advanced_btn->click();
        // Reads back the setting tied to the edited template through its key, whatever template
        // the case edits.
        const std::string stored = reread().get_string(edits[c.edit].second->key);
        if (*c.refusal == '\0') {
            EXPECT_EQ(statuses.last(), QStringLiteral("Saved file rules/settings"));
            EXPECT_EQ(stored, c.text);
            continue;
        }
        EXPECT_EQ(statuses.last(), QString::fromUtf8(c.refusal));
        EXPECT_EQ(feedback(), QString::fromUtf8(c.refusal));
        // The refused text must not have reached the disk, and the seeded filename template must
        // be unchanged.
        EXPECT_NE(stored, c.text);
        EXPECT_EQ(reread().get_string("track_filename_template"), "{artists} - {name}");
        // The faulty template is the one shown, its preview marked as a fault.
        EXPECT_EQ(rules().template_list->currentRow(), static_cast<int>(c.edit));
        EXPECT_TRUE(rules().template_preview->text().startsWith(QStringLiteral("Template error: ")));
        EXPECT_TRUE(rules().template_preview->property("previewFault").toBool());
    }
    // Once the shown template is valid again, its preview loses the fault mark.
    rules().template_edits()[1].first->setText(QStringLiteral("{artists}"));
    rules().template_list->setCurrentRow(1);
    EXPECT_FALSE(rules().template_preview->property("previewFault").toBool());
}

// A token double-clicked in the list goes in at the cursor of the template now shown, the edit
// gets the focus back and the preview shows sample values.
TEST_F(SettingsPageTest, TokenGoesToTheCursorOfTheShownTemplateAndThePreviewFollows) {
    open();
    page->show();
    page->settings_category_tabs->setCurrentWidget(page->file_rules);
    rules().template_list->setCurrentRow(3);
    EXPECT_EQ(rules().template_stack->currentIndex(), 3);
    // Row 3 is the playlist folder template, "Playlists/{name}", and the sample name gives
    // "Apollo".
    EXPECT_EQ(rules().template_preview->text(), QStringLiteral("Preview: Playlists/Apollo"));

    QLineEdit* edit = rules().template_edits()[3].first;
    edit->setText(QStringLiteral("ab"));
    // The selection is made and then the cursor is moved, which leaves no text selected: the
    // result below shows that nothing was replaced.
    edit->setSelection(0, 1);
    edit->setCursorPosition(1);
    QListWidgetItem* bpm = rules().template_tokens->findItems(QStringLiteral("{bpm}"), Qt::MatchExactly).value(0);
    ASSERT_NE(bpm, nullptr);
    // Emitting the signal directly acts as a double-click without having to place the mouse over
    // the item.
    emit rules().template_tokens->itemDoubleClicked(bpm);
    EXPECT_EQ(edit->text(), QStringLiteral("a{bpm}b"));
    // The cursor is left after the token: position 1 plus the five characters of "{bpm}" gives 6.
    EXPECT_EQ(edit->cursorPosition(), 6);
    // Focus moves through the event loop, so the test waits for it instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
    // The sample value for {bpm} is 132, as the preview cases above show.
    EXPECT_EQ(rules().template_preview->text(), QStringLiteral("Preview: a132b"));
    // The other templates are untouched.
    EXPECT_EQ(rules().template_edits()[2].first->text(), QStringLiteral("{label}/{name} ({year})"));

    edit->setText(QStringLiteral("{nope}"));
    EXPECT_EQ(rules().template_preview->text(), QStringLiteral("Template error: 'nope'"));
    rules().mapping_toggle->setChecked(true);
    EXPECT_TRUE(rules().tag_mappings_input->isVisible());
}

// Statistic labels show "-" until values arrive; the loading label appears only after a delay, so
// short refreshes never flash it.
TEST_F(SettingsPageTest, StatisticsAndTheirDelayedLoadingLabel) {
    open();
    page->show();
    for (QLabel* label : {page->account->total_downloads_value_lbl, page->account->preferred_key_value_lbl})
        EXPECT_EQ(label->text(), QStringLiteral("-"));
    // The five values fill the statistic labels in order; the second and the fifth are checked
    // here.
    page->show_statistics({"12", "1.5 GB", "Techno", "128", "8A"});
    EXPECT_EQ(page->account->total_size_value_lbl->text(), QStringLiteral("1.5 GB"));
    EXPECT_EQ(page->account->preferred_key_value_lbl->text(), QStringLiteral("8A"));

    page->set_statistics_loading(true);
    // Right after loading starts, the delay has not yet passed.
    EXPECT_FALSE(page->settings_loading_lbl->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->settings_loading_lbl->isVisible(); }, 5000));
    page->set_statistics_loading(false);
    EXPECT_FALSE(page->settings_loading_lbl->isVisible());
    // A refresh that ends before the delay never shows the label.
    page->set_statistics_loading(true);
    page->set_statistics_loading(false);
    // Waiting twice the delay leaves time for a timer that should have been stopped to fire.
    QTest::qWait(SettingsPage::LOADING_LABEL_DELAY_MS * 2);
    EXPECT_FALSE(page->settings_loading_lbl->isVisible());
}

// The page only asks its service to save the shortcuts, then confirms it in its feedback label.
TEST_F(SettingsPageTest, ShortcutSaveIsConfirmedOnThePage) {
    open();
    page->shortcut_save_btn->click();
    EXPECT_EQ(shortcut_saves, 1);
    EXPECT_EQ(feedback(), QStringLiteral("Keyboard shortcuts saved."));
}

// When the write fails, the page reports the error instead of claiming success, both in the status
// and in its feedback label.
TEST_F(SettingsPageTest, AFailedWriteIsReportedInsteadOfTheSuccessText) {
    // The configuration's folder is replaced by a file, so no save can succeed.
    const QString folder = QDir(QFileInfo(config_path).path()).filePath(QStringLiteral("blocked"));
    config_path = QDir(folder).filePath(QStringLiteral("config.json"));
    open();
    // After the page is open, the folder is replaced by a plain file of the same name, so no
    // configuration file can be written under it.
    std::filesystem::remove_all(folder.toStdString());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rules().save_advanced_btn->click();
    EXPECT_TRUE(statuses.last().startsWith(QStringLiteral("Settings not saved: "))) << statuses.last().toStdString();
    EXPECT_EQ(feedback(), statuses.last());
}

// The controls listed must be met in this order as focus moves forward; other widgets between them
// are ignored.
TEST_F(SettingsPageTest, TabMovesThroughTheControlsInThePageOrder) {
    open();
    const std::vector<QWidget*> expected{page->workflow->startup_window_mode_combo,
                                         page->workflow->startup_window_mode_apply_btn,
                                         page->downloads->path_input,
                                         page->downloads->path_save_btn,
                                         page->downloads->download_quality_combo,
                                         rules().template_list,
                                         rules().template_tokens,
                                         rules().track_exists_combo,
                                         rules().key_system_combo,
                                         rules().template_edits()[0].first,
                                         rules().template_edits()[6].first,
                                         rules().mapping_toggle,
                                         rules().tag_mappings_input,
                                         rules().save_advanced_btn,
                                         page->workflow->qol_auto_start_queue_check,
                                         page->workflow->qol_playlist_preview_check,
                                         page->workflow->qol_save_btn,
                                         page->shortcuts->editors_in_order().front(),
                                         page->shortcuts->editors_in_order().back(),
                                         page->shortcut_reset_btn,
                                         page->shortcut_save_btn};
    // Walk the focus chain once around and keep the controls named above, in the order met.
    std::vector<QWidget*> met;
    // The walk starts at the first expected control and follows nextInFocusChain, which wraps
    // around the chain.
    QWidget* w = expected.front();
    // 400 steps bounds the walk and is meant to be more than one full turn of the chain.
    for (int steps = 0; steps < 400; ++steps, w = w->nextInFocusChain()) {
        // Only the first meeting of each control counts, so going round the chain a second time
        // changes nothing.
        if (std::find(expected.begin(), expected.end(), w) != expected.end() &&
            std::find(met.begin(), met.end(), w) == met.end())
            met.push_back(w);
    }
    EXPECT_EQ(met, expected);
}

// The scroll range must follow only the category tab now shown, not the tallest one.
TEST_F(SettingsPageTest, OnlyTheShownCategoryDecidesTheScrollHeight) {
    open();
    // A fixed size that the shortcut list is expected to overflow, while the shorter categories
    // fit in it.
    page->resize(800, 560);
    page->show();
    QScrollBar* bar = page->settings_scroll->verticalScrollBar();
    page->settings_category_tabs->setCurrentWidget(page->shortcuts);
    // The layout settles through the event loop, so the scroll range is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 2000));
    // Short categories, also those whose wrapped hint text has a height for their width.
    for (QWidget* category : std::initializer_list<QWidget*>{page->downloads, page->workflow, page->account}) {
        page->settings_category_tabs->setCurrentWidget(category);
        // A maximum of 0 means there is nothing to scroll in that category.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 0; }, 2000)) << category->metaObject()->className();
    }
}

}  // namespace

namespace {

// In the window: the fixed button widths grow where the text would not fit.
TEST(SettingsPageInWindow, FixedWidthButtonsStillShowTheirWholeText) {
    veltrano::VeltranoReactDesignQtGUI window(gui_test::fresh_config_path());
    window.resize(1024, 680);
    window.show();
    window._set_nav_index(3);
    const struct {
        const char* member;
        // The narrowest width each button may take, even where its text would need less.
        int least;
    } buttons[] = {{"path_save_btn", 96},      {"startup_window_mode_apply_btn", 96}, {"mapping_toggle", 170},
                   {"save_advanced_btn", 170}, {"qol_save_btn", 178},                 {"shortcut_reset_btn", 128},
                   {"shortcut_save_btn", 138}};
    for (const auto& b : buttons) {
        QWidget* button = window._widget_by_member(QLatin1String(b.member));
        ASSERT_NE(button, nullptr) << b.member;
        // The button width is fixed, with the minimum and maximum equal.
        EXPECT_EQ(button->minimumWidth(), button->maximumWidth()) << b.member;
        // That fixed width is at least the larger of the least width and what the text and icon
        // need.
        EXPECT_GE(button->minimumWidth(), std::max(b.least, button->sizeHint().width())) << b.member;
        EXPECT_EQ(button->maximumHeight(), 32) << b.member;
    }
    window.close();
}

}  // namespace

namespace {

// What the page saves reaches the parts that use it: the engine's folder at
// once, the start-up mode at the next start.
TEST(SettingsPageInWindow, SavedFolderAndStartupModeReachTheirUsers) {
    // Both windows use the same configuration path, so the second reads what the first saved.
    const QString config_path = gui_test::fresh_config_path();
    {
        veltrano::VeltranoReactDesignQtGUI window(config_path);
        // Signed in: the pages are usable.
        window.centralWidget()->setEnabled(true);
        window.show();
        SettingsPage* page = window.settings_page;
        const QString folder = QDir::home().filePath(QStringLiteral("picked-folder"));
        page->downloads->path_input->setText(folder);
        page->downloads->path_save_btn->click();
        // The engine's folder changes as soon as the save button is clicked, canonical like the
        // stored value.
        EXPECT_EQ(window.downloader->dl_folder(), std::filesystem::weakly_canonical(folder.toStdString()).string());

        page->workflow->startup_window_mode_combo->setCurrentText(QStringLiteral("Maximized"));
        page->workflow->startup_window_mode_apply_btn->click();
        // Applying Maximized takes effect on the open window at once.
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(page->settings_feedback_lbl->text(), QStringLiteral("Startup mode set to Maximized."));
        window.close();
    }
    // The saved mode is applied when the window is built, before it is shown.
    veltrano::VeltranoReactDesignQtGUI next(config_path);
    EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(next.settings_page->workflow->startup_window_mode_combo->currentText(), QStringLiteral("Maximized"));
    next.close();
}

}  // namespace
