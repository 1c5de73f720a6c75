#pragma once
// VeltranoReactDesignQtGUI: the running window — a sidebar with brand,
// navigation and notification footer, the four pages in a tab widget whose
// tab bar is hidden, the hidden activity log, and the window's lifecycle
// (first show, close). Each page owns its widgets; this class wires them.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "gui/shell/veltrano_qt_gui.h"

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QToolButton;

namespace veltrano {

class CircularQueueProgress;
class HistoryDB;
class HistoryPage;
class QueueController;
class QueueEngine;
class QueuePage;
class SearchPage;
class SettingsPage;
class TrackArtwork;
class ShellNavigation;
class StoreLinks;
class TableLayouts;

class VeltranoReactDesignQtGUI : public VeltranoQtGUI {
    Q_OBJECT
public:
    static constexpr int ACTION_BUTTON_HEIGHT = 32;
    // How long a close waits for history records still being written.
    static constexpr int HISTORY_WRITE_CLOSE_WAIT_MS = 10000;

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

    // --- queue (QueueController carries them out) -------------------------------
    void on_start_queue();
    void on_pause_queue();
    void on_stop_queue();
    void _empty_download_queue();
    void _clear_completed_download_rows();
    void _show_results_context_menu(const QPoint& pos);
    // Tracks to queue from the Search page, in row order: its selected rows and
    // its current page list. Empty until a page provides them.
    std::function<std::vector<nlohmann::json>()> results_selected_tracks;
    std::function<std::vector<nlohmann::json>()> results_page_tracks;

    // The widget a page holds under `member_name` (e.g. "search_btn"), or nullptr.
    QWidget* _widget_by_member(const QString& member_name) const;

    std::unique_ptr<HistoryDB> history_db;
    TrackArtwork* artwork = nullptr;

    QWidget* side_bar = nullptr;
    QTabWidget* content_tabs = nullptr;
    QPlainTextEdit* activity_log = nullptr;
    QToolButton* activity_toggle = nullptr;
    QLabel* brand_icon_lbl = nullptr;
    QLabel* version_lbl = nullptr;
    QWidget* nav_downloads_wrap = nullptr;
    CircularQueueProgress* nav_downloads_progress = nullptr;

    SearchPage* search_page = nullptr;
    QueuePage* downloads_page = nullptr;
    HistoryPage* history_page = nullptr;
    SettingsPage* settings_page = nullptr;
    ShellNavigation* navigation = nullptr;
    std::unique_ptr<QueueEngine> queue_engine;
    QueueController* queue = nullptr;
    StoreLinks* store_links = nullptr;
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
    void _on_download_finished(const nlohmann::json& track, const std::string& path) override;

private:
    void _build_ui();
    QWidget* _build_sidebar();
    QWidget* _build_main_panel();
    QPixmap _brand_pixmap() const;
    void _bind_events();
    void _build_queue_controller();
    // The preview strip's services and the link strip.
    void _bind_preview_and_links();
    // Artwork and statistics that one page computes and others show.
    void _bind_shared_services();
    void _on_page_shown(int index);
    void _save_table_layouts();

    std::map<QString, QWidget*> members_;
    bool first_show_done_ = false;
};

}  // namespace veltrano
