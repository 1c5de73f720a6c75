#pragma once
// The Workflow category: the start-up window mode (applied with its button)
// and the eight queue and notification options (saved with theirs).
#include <QWidget>

#include "gui/settings/settings_category.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace veltrano {

struct BoolSetting;
struct SettingsServices;

class WorkflowSettings : public SettingsCategory {
    Q_OBJECT
public:
    WorkflowSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                     QWidget* parent = nullptr);

    void load();
    void _apply_startup_window_mode_setting();
    void _save_workflow_options();

    // Combo text -> mode: "adaptive", "maximized" or "remember" (else "adaptive").
    static QString mode_of_combo_text(const QString& text);

    QComboBox* startup_window_mode_combo;
    QPushButton* startup_window_mode_apply_btn;
    QCheckBox* qol_auto_start_queue_check;
    QCheckBox* qol_toast_check;
    QCheckBox* qol_os_notifications_check;
    QCheckBox* qol_confirm_destructive_check;
    QCheckBox* qol_open_folder_done_check;
    QCheckBox* qol_playlist_preview_check;
    QCheckBox* qol_restore_queue_check;
    QCheckBox* qol_auto_retry_check;
    QPushButton* qol_save_btn;

    // The eight check boxes in page order with the setting each one holds.
    const std::vector<std::pair<QCheckBox*, const BoolSetting*>>& options() const { return options_; }

private:
    const SettingsServices& services_;
    std::function<void(const QString&)> report_;
    std::vector<std::pair<QCheckBox*, const BoolSetting*>> options_;
};

}  // namespace veltrano
