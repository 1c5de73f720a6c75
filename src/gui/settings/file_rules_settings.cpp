/*
 * Builds the File Rules category: a splitter with a side panel (template names and insertable
 * tokens) and an editor panel (existing-file policy, key system, playlist-file check, one line
 * edit per template on a stacked page, a live preview and a hidden tag-mapping editor). The
 * TEMPLATES table drives the list, the stack and template_edits_, so list row i, stack page i and
 * template_edits_[i] refer to the same setting. _load_advanced_settings fills every control with
 * signals blocked. on_save_advanced_settings checks the two templates the engine renders and
 * stores nothing if either fails. Text edits and row changes refresh the preview.
 */
#include "gui/foundation/style/style_sheet.h"
#include "gui/settings/file_rules_settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "gui/settings/no_wheel_combo_box.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_services.h"
#include "gui/settings/template_preview.h"

namespace veltrano {

namespace {

// This table's order fixes the list row, the stack page and the template_edits_ index; the save
// error also reads TEMPLATES[i].item using an index into template_edits_, so both must keep this
// order.
const struct {
    const char* item;
    const TextSetting* setting;
} TEMPLATES[] = {
    {"Download subfolder", &settings::DOWNLOAD_SUBFOLDER_TEMPLATE},
    {"Track filename", &settings::TRACK_FILENAME_TEMPLATE},
    {"Release folder", &settings::RELEASE_DIRECTORY_TEMPLATE},
    {"Playlist folder", &settings::PLAYLIST_DIRECTORY_TEMPLATE},
    {"Chart folder", &settings::CHART_DIRECTORY_TEMPLATE},
    {"Artist folder", &settings::ARTIST_DIRECTORY_TEMPLATE},
    {"Label folder", &settings::LABEL_DIRECTORY_TEMPLATE},
};

// Both side lists share one fixed width so they line up in the panel.
constexpr int SIDE_LIST_W = 210;
constexpr int SIDE_LIST_MIN_H = 204;

}  // namespace

FileRulesSettings::FileRulesSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                                     QWidget* parent)
    : SettingsCategory(parent), services_(services), report_(std::move(report)) {

    auto* group = make_group(QStringLiteral("File Saving / Tag Mapping"), this);
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setContentsMargins(12, 16, 12, 12);
    auto* splitter = new QSplitter(Qt::Horizontal, group);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(_build_side_panel());
    splitter->addWidget(_build_editor_panel());
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Starting widths only; the side panel gets no stretch, so resizing the window widens only the
    // editor.
    splitter->setSizes({230, 760});
    group_layout->addWidget(splitter);
    column->addWidget(group, 1);

    // Slots run in connection order, so the stack switches page before the preview below reads
    // currentIndex and shows the new page's template.
    connect(template_list, &QListWidget::currentRowChanged, template_stack, &QStackedWidget::setCurrentIndex);
    connect(template_list, &QListWidget::currentRowChanged, this, [this] { _update_template_preview(); });
    connect(template_tokens, &QListWidget::itemDoubleClicked, this, &FileRulesSettings::_insert_template_token);
    // Every edit refreshes the preview, even one on a hidden page; the refresh always reads the
    // current page.
    for (const auto& [edit, setting] : template_edits_)
        connect(edit, &QLineEdit::textChanged, this, [this] { _update_template_preview(); });
    // The editor starts hidden and the toggle starts unchecked, so the two stay in step from the
    // first click.
    connect(mapping_toggle, &QToolButton::toggled, tag_mappings_input, &QWidget::setVisible);
    connect(save_advanced_btn, &QPushButton::clicked, this,
            [this] { run_save([this] { on_save_advanced_settings(); }, report_); });
    // Selects the first template, so its page and preview are shown on opening.
    template_list->setCurrentRow(0);
}

QWidget* FileRulesSettings::_build_side_panel() {
    // Created without a parent; addWidget in the constructor makes the splitter its parent.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("settingsSidePanel"));
    // A plain QWidget paints no style-sheet background unless this attribute is set.
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* side = new QVBoxLayout(panel);
    side->setSpacing(10);
    side->addWidget(new QLabel(QStringLiteral("Templates"), panel));
    template_list = new QListWidget(panel);
    template_list->setAccessibleName(QStringLiteral("Template list"));
    template_list->setAccessibleDescription(QStringLiteral("Chooses the file name template to edit"));
    template_list->setFixedWidth(SIDE_LIST_W);
    template_list->setMinimumHeight(SIDE_LIST_MIN_H);
    for (const auto& entry : TEMPLATES) template_list->addItem(QString::fromLatin1(entry.item));
    side->addWidget(template_list);
    side->addWidget(new QLabel(QStringLiteral("Insert token"), panel));
    template_tokens = new QListWidget(panel);
    template_tokens->setAccessibleName(QStringLiteral("Template token list"));
    template_tokens->setAccessibleDescription(QStringLiteral("Tokens a file name template may use"));
    template_tokens->setFixedWidth(SIDE_LIST_W);
    template_tokens->setMinimumHeight(SIDE_LIST_MIN_H);
    template_tokens->addItems(template_token_texts());
    side->addWidget(template_tokens, 1);
    return panel;
}

QWidget* FileRulesSettings::_build_editor_panel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("settingsEditorPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* editor = new QVBoxLayout(panel);
    editor->setSpacing(12);

    auto* combos = new QHBoxLayout;
    combos->setSpacing(8);
    combos->addWidget(new QLabel(QStringLiteral("When file exists"), panel));
    track_exists_combo = new NoWheelComboBox(panel);
    // The combo texts are the stored values themselves: loading looks up the stored text and
    // saving stores currentText.
    track_exists_combo->addItems(
        {QStringLiteral("duplicate"), QStringLiteral("skip"), QStringLiteral("overwrite"), QStringLiteral("update")});
    track_exists_combo->setAccessibleName(QStringLiteral("When file exists"));
    track_exists_combo->setToolTip(QStringLiteral("What a download does when its file name is taken"));
    combos->addWidget(track_exists_combo);
    combos->addSpacing(8);
    combos->addWidget(new QLabel(QStringLiteral("Key system"), panel));
    key_system_combo = new NoWheelComboBox(panel);
    // The key system combo uses the same rule: each KEY_SYSTEMS text is also the stored value.
    for (const char* system : settings::KEY_SYSTEMS) key_system_combo->addItem(QString::fromLatin1(system));
    key_system_combo->setAccessibleName(QStringLiteral("Key system"));
    key_system_combo->setToolTip(QStringLiteral("Notation of the key written into file names and tags"));
    combos->addWidget(key_system_combo);
    combos->addStretch(1);
    editor->addLayout(combos);

    write_playlist_files_check =
        new QCheckBox(QStringLiteral("Write a playlist file (.m3u8) for playlist, release and chart links"), panel);
    write_playlist_files_check->setObjectName(QStringLiteral("write_playlist_files_check"));
    write_playlist_files_check->setToolTip(
        QStringLiteral("When the tracks queued from such a link have finished, the download folder gets an .m3u8 "
                       "file named after it, in the link's order, for DJ and player software"));
    editor->addWidget(write_playlist_files_check);

    template_stack = new QStackedWidget(panel);
    // Maximum vertical policy keeps the stack at its page's height instead of taking free space.
    template_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    for (const auto& entry : TEMPLATES) {
        auto* page = new QWidget(template_stack);
        auto* rows = new QVBoxLayout(page);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        // The page title shows the setting's configuration key; the list item text becomes the
        // edit's accessible name.
        rows->addWidget(new QLabel(QString::fromLatin1(entry.setting->key), page));
        auto* edit = new QLineEdit(page);
        edit->setPlaceholderText(QStringLiteral("Use tokens like {artists}, {name}, {year}"));
        edit->setAccessibleName(QString::fromLatin1(entry.item));
        rows->addWidget(edit);
        template_stack->addWidget(page);
        // Filled in TEMPLATES order, which keeps template_edits_ indexes equal to list rows and
        // stack pages.
        template_edits_.emplace_back(edit, entry.setting);
    }
    editor->addWidget(template_stack);

    template_preview = new QLabel(QStringLiteral("Preview: -"), panel);
    template_preview->setObjectName(QStringLiteral("templatePreview"));
    template_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    template_preview->setWordWrap(true);
    editor->addWidget(template_preview);

    auto* actions = new QHBoxLayout;
    mapping_toggle = new QToolButton(panel);
    mapping_toggle->setText(QStringLiteral("Advanced tag mappings"));
    mapping_toggle->setCheckable(true);
    mapping_toggle->setChecked(false);
    mapping_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mapping_toggle->setAccessibleName(QStringLiteral("Advanced tag mappings"));
    mapping_toggle->setToolTip(QStringLiteral("Shows or hides the tag mapping editor"));
    actions->addWidget(mapping_toggle);
    actions->addStretch(1);
    save_advanced_btn = new QPushButton(QStringLiteral("Save File Rules"), panel);
    save_advanced_btn->setAccessibleName(QStringLiteral("Save file rules"));
    save_advanced_btn->setToolTip(QStringLiteral("Saves the templates, file rules and tag mappings"));
    actions->addWidget(save_advanced_btn);
    editor->addLayout(actions);

    tag_mappings_input = new QPlainTextEdit(panel);
    tag_mappings_input->setMinimumHeight(140);
    tag_mappings_input->setPlaceholderText(QStringLiteral("YAML-like mappings text. Stored as raw text in config."));
    tag_mappings_input->setAccessibleName(QStringLiteral("Tag mappings"));
    tag_mappings_input->setAccessibleDescription(QStringLiteral("Which track fields are written into which tags"));
    // Hidden to match the unchecked toggle.
    tag_mappings_input->hide();
    editor->addWidget(tag_mappings_input, 1);
    editor->addStretch(1);
    // The editor takes the free height when shown, the closing stretch while it is hidden.
    connect(mapping_toggle, &QToolButton::toggled, this, [editor](bool shown) {
        // The last layout item is the closing stretch added above; when shown it drops to 0, so
        // tag_mappings_input's stretch of 1 takes the free height.
        editor->setStretch(editor->count() - 1, shown ? 0 : 1);
    });
    return panel;
}

void FileRulesSettings::_load_advanced_settings() {
    ConfigManager& config = *services_.config;
    // Legacy policy "error" meant "duplicate"; the file is corrected at once.
    const std::string policy = trimmed_lower(config.get_string(settings::TRACK_EXISTS));
    if (policy == "error") config.set(settings::TRACK_EXISTS.key, std::string("duplicate"));
    // Example: a stored " Skip " is trimmed and lowercased to "skip", so it matches the combo
    // text.
    const int policy_index = track_exists_combo->findText(QString::fromStdString(policy));
    {
        const QSignalBlocker block(track_exists_combo);
        // An unknown policy shows index 0, "duplicate", which a later save stores in place of the
        // unknown text.
        track_exists_combo->setCurrentIndex(policy_index < 0 ? 0 : policy_index);
    }
    const int system_index = key_system_combo->findText(QString::fromStdString(config.get_string(settings::KEY_SYSTEM)));
    {
        const QSignalBlocker block(key_system_combo);
        // An unknown key system shows the first entry of KEY_SYSTEMS.
        key_system_combo->setCurrentIndex(system_index < 0 ? 0 : system_index);
    }
    {
        const QSignalBlocker block(write_playlist_files_check);
        write_playlist_files_check->setChecked(config.get_bool(settings::WRITE_PLAYLIST_FILES));
    }
    // Blocked so filling the fields does not refresh the preview once per edit; the single refresh
    // at the end covers the current page.
    for (const auto& [edit, setting] : template_edits_) {
        const QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(config.get_string(*setting)));
    }
    // The engine's own reading: the page shows exactly the mapping files get.
    tag_mappings_input->setPlainText(QString::fromStdString(_tag_mappings_text(config)));
    // Runs after every field is filled, so the preview matches the loaded text of the current
    // page.
    _update_template_preview();
}

void FileRulesSettings::on_save_advanced_settings() {
    ConfigManager& config = *services_.config;
    // The engine names files with these two; one it cannot render would be
    // replaced by the default name, so nothing is saved and the fault is shown.
    for (std::size_t i = 0; i < template_edits_.size(); ++i) {
        const auto& [edit, setting] = template_edits_[i];
        if (setting != &settings::DOWNLOAD_SUBFOLDER_TEMPLATE && setting != &settings::TRACK_FILENAME_TEMPLATE)
            continue;
        if (const std::optional<QString> fault = engine_template_fault(edit->text())) {
            // Moves to the failing template's page and focuses its field, so the user sees which
            // text is wrong before reading the report.
            template_list->setCurrentRow(static_cast<int>(i));
            edit->setFocus(Qt::OtherFocusReason);
            report_(QStringLiteral("File rules not saved: the %1 template has an error: %2")
                        .arg(QString::fromLatin1(TEMPLATES[i].item).toLower(), *fault));
            return;
        }
    }
    // currentText is always one of the four combo texts, so only those are stored, never the
    // legacy value.
    store_if_changed(config, settings::TRACK_EXISTS.key, track_exists_combo->currentText().toStdString());
    store_if_changed(config, settings::KEY_SYSTEM.key, key_system_combo->currentText().toStdString());
    store_if_changed(config, settings::WRITE_PLAYLIST_FILES.key, write_playlist_files_check->isChecked());
    for (const auto& [edit, setting] : template_edits_)
        store_if_changed(config, setting->key, edit->text().trimmed().toStdString());
    // Stored exactly as typed: blank lines and trailing blanks are the user's.
    store_if_changed(config, settings::TAG_MAPPINGS_TEXT.key, tag_mappings_input->toPlainText().toStdString());
    report_(QStringLiteral("Saved file rules/settings"));
}

void FileRulesSettings::_insert_template_token(QListWidgetItem* item) {
    const int index = template_stack->currentIndex();
    // Nothing happens for a null item or when no page is current.
    if (!item || index < 0 || index >= static_cast<int>(template_edits_.size())) return;
    QLineEdit* edit = template_edits_[static_cast<std::size_t>(index)].first;
    // At the cursor, never over a selection; insert() leaves the cursor after the token.
    const int position = edit->cursorPosition();
    // Dropping the selection first keeps insert() from replacing selected text; the saved position
    // puts the cursor back where it was.
    edit->deselect();
    edit->setCursorPosition(position);
    edit->insert(item->text());
    // The double click left focus in the token list; returning it to the edit lets typing continue
    // after the token.
    edit->setFocus();
}

void FileRulesSettings::_update_template_preview() {
    const int index = template_stack->currentIndex();
    if (index < 0 || index >= static_cast<int>(template_edits_.size())) return;
    // Only the current page's text is previewed.
    const QString text = template_preview_text(template_edits_[static_cast<std::size_t>(index)].first->text());
    // A fault reads as one: the preview takes the error colour.
    set_style_property(template_preview, "previewFault", text.startsWith(QLatin1String("Template error: ")));
    template_preview->setText(text);
}

}  // namespace veltrano
