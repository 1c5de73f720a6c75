#pragma once
// SettingsPage: page 3, `settingsView` — the persisted preferences in five
// categories (Account, Downloads, Workflow, File Rules, Shortcuts), each its
// own class that loads its controls from the configuration and writes its
// group back when the group's button is pressed.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>

#include "gui/settings/settings_services.h"

class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;

namespace veltrano {

struct GuiServices;

class AccountSettings;
class DownloadSettings;
class FileRulesSettings;
class ShortcutSettings;
class WorkflowSettings;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int LOADING_LABEL_DELAY_MS = 150;
    static constexpr int FEEDBACK_VISIBLE_MS = 6000;

    explicit SettingsPage(SettingsServices services, QWidget* parent = nullptr);
    // The page wired to the window's services, with the account's session box.
    SettingsPage(const GuiServices& services, QWidget* parent = nullptr);

    // Fills every category from the configuration (done once at construction).
    void load();

    // Asks for a refresh of the download statistics (coalesced by whoever
    // computes them); announced through stats_refresh_requested.
    void request_stats_refresh(bool force = false);
    int stats_refresh_requests() const { return stats_refresh_requests_; }

    // Shows `text` on the page (and nothing else) for a few seconds; a refusal
    // ("... not saved: {reason}") in the error colour, until the next text.
    void show_feedback(const QString& text);
    bool feedback_fades() const;
    // Shows `text` on the page and reports it through the window's status line.
    void report(const QString& text);

    // Widgets addressed by member name ("path_save_btn", ...) for the window's size normalisation.
    std::map<QString, QWidget*> members() const;
    const std::map<QString, QKeySequenceEdit*>& shortcut_editors() const;

    AccountSettings* account = nullptr;
    DownloadSettings* downloads = nullptr;
    WorkflowSettings* workflow = nullptr;
    FileRulesSettings* file_rules = nullptr;
    ShortcutSettings* shortcuts = nullptr;

    QLabel* settings_loading_lbl = nullptr;
    QLabel* settings_feedback_lbl = nullptr;
    QScrollArea* settings_scroll = nullptr;
    QTabWidget* settings_category_tabs = nullptr;
    QPushButton* shortcut_reset_btn = nullptr;
    QPushButton* shortcut_save_btn = nullptr;

public slots:
    // The five statistics texts in label order (items, size, genre, BPM, key).
    void show_statistics(const QStringList& five_values);
    // On: "Refreshing..." appears if still on after 150 ms. Off: it hides at once.
    void set_statistics_loading(bool active);

signals:
    void stats_refresh_requested(bool force);
    // A saved download folder: the Downloaded page's folder label follows it.
    void download_folder_saved();
    // Save and Reset of the shortcut rows: the live shortcuts are bound again.
    void shortcuts_save_requested();
    void shortcuts_reset_requested();

private:
    void _build_settings_tab();
    void _set_focus_order();
    // Only the shown category counts for the scroll height, so a short
    // category shows no scroll bar because a long one exists.
    void _fit_to_category(int index);

    SettingsServices services_;
    QTimer* loading_timer_ = nullptr;
    QTimer* feedback_timer_ = nullptr;
    bool statistics_loading_ = false;
    int stats_refresh_requests_ = 0;
};

}  // namespace veltrano
