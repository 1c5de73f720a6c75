#pragma once
// VeltranoReactDesignQtGUI: the running window — a sidebar with brand,
// navigation and notification footer, the four pages in a tab widget whose
// tab bar is hidden, the hidden activity log, and the window's lifecycle
// (first show, close). Each page owns its widgets; this class wires them.
#include <QString>

#include <map>
#include <memory>

#include "gui/shell/veltrano_qt_gui.h"

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QToolButton;

namespace veltrano {

class HistoryDB;
class HistoryPage;
class QueuePage;
class SearchPage;
class SettingsPage;
class ShellNavigation;
class TableLayouts;

class VeltranoReactDesignQtGUI : public VeltranoQtGUI {
    Q_OBJECT
public:
    static constexpr int ACTION_BUTTON_HEIGHT = 32;

    explicit VeltranoReactDesignQtGUI(const QString& config_path = {}, QWidget* parent = nullptr);
    ~VeltranoReactDesignQtGUI() override;

    // --- navigation, shortcuts and selection commands -------------------------
    void _set_nav_index(int index);
    void _bind_shortcuts();
    void _save_shortcut_settings();
    void _reset_shortcut_settings();
    QTableView* _active_table() const;
    void _select_all_active_rows();
    void _invert_active_row_selection();
    void _clear_active_selection();
    void _toggle_preview_play();
    void _remove_selected_queue_items();
    // Queue and table-layout commands of the shortcut table; their pages
    // carry them out.
    void on_queue_selected();
    void on_queue_all();
    void _reset_current_table_layout();
    // Column widths of the three tables from the compact or normal presets.
    bool _is_compact_table_layout() const;
    void _apply_responsive_table_presets();

    // The widget a page holds under `member_name` (e.g. "search_btn"), or nullptr.
    QWidget* _widget_by_member(const QString& member_name) const;

    std::unique_ptr<HistoryDB> history_db;

    QWidget* side_bar = nullptr;
    QTabWidget* content_tabs = nullptr;
    QPlainTextEdit* activity_log = nullptr;
    QToolButton* activity_toggle = nullptr;
    QLabel* brand_icon_lbl = nullptr;
    QLabel* version_lbl = nullptr;
    QWidget* nav_downloads_wrap = nullptr;

    SearchPage* search_page = nullptr;
    QueuePage* downloads_page = nullptr;
    HistoryPage* history_page = nullptr;
    SettingsPage* settings_page = nullptr;
    ShellNavigation* navigation = nullptr;
    TableLayouts* table_layouts = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    void _refresh_download_status_table() override;
    void _update_preview_playhead() override;
    void _request_session_refreshes() override;
    void _set_search_loading(bool active) override;
    void _refresh_history_location_label() override;
    int _active_download_count() const override;
    void _mark_download_completion_notified() override;

private:
    void _build_ui();
    QWidget* _build_sidebar();
    QWidget* _build_main_panel();
    QPixmap _brand_pixmap() const;
    void _bind_events();
    void _on_page_shown(int index);
    void _save_table_layouts();

    std::map<QString, QWidget*> members_;
    bool first_show_done_ = false;
};

}  // namespace veltrano
