#pragma once
// The File Rules category: the file-exists policy, the key system, the seven
// naming templates with token insertion and a live preview, and the tag
// mapping text, and whether link batches leave a playlist file. Everything but the preview is saved with "Save File Rules".
#include <QWidget>

#include "gui/settings/settings_category.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace veltrano {

struct SettingsServices;
struct TextSetting;

class FileRulesSettings : public SettingsCategory {
    Q_OBJECT
public:
    FileRulesSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                      QWidget* parent = nullptr);

    // Fills the controls from the configuration. A legacy file-exists value
    // "error" is rewritten as "duplicate" in the configuration at once.
    void _load_advanced_settings();
    void on_save_advanced_settings();
    void _insert_template_token(QListWidgetItem* item);
    void _update_template_preview();

    QComboBox* track_exists_combo;
    QComboBox* key_system_combo;
    QCheckBox* write_playlist_files_check;
    QListWidget* template_list;
    QListWidget* template_tokens;
    QStackedWidget* template_stack;
    QLabel* template_preview;
    QToolButton* mapping_toggle;
    QPushButton* save_advanced_btn;
    QPlainTextEdit* tag_mappings_input;

    // The template edits in list order with the setting each one holds.
    const std::vector<std::pair<QLineEdit*, const TextSetting*>>& template_edits() const { return template_edits_; }

private:
    QWidget* _build_side_panel();
    QWidget* _build_editor_panel();

    const SettingsServices& services_;
    std::function<void(const QString&)> report_;
    std::vector<std::pair<QLineEdit*, const TextSetting*>> template_edits_;
};

}  // namespace veltrano
