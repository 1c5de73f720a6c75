#pragma once
// VeltranoReactDesignQtGUI: the running window — the composition root. It
// builds the sidebar and the four pages on the shared services (each page
// wires itself), connects the pages' typed signals to one another, binds the
// navigation and shortcuts, and runs the window's lifecycle (first show, close).
#include <QString>

#include <map>
#include <memory>

#include "gui/app/veltrano_qt_gui.h"

class QTabWidget;

namespace veltrano {

class HistoryPage;
class LinkDrop;
class LinkIntake;
class QueueController;
class QueueEngine;
class QueuePage;
class SearchPage;
class SettingsPage;
class ShellNavigation;
class SideBar;
class TableLayouts;
class WindowProgressTitle;

class VeltranoReactDesignQtGUI : public VeltranoQtGUI {
    Q_OBJECT
public:
    // How long a close waits for history records still being written.
    static constexpr int HISTORY_WRITE_CLOSE_WAIT_MS = 10000;
    // That wait of this window (shorter in tests of a stuck write).
    int history_write_close_wait_ms = HISTORY_WRITE_CLOSE_WAIT_MS;

    explicit VeltranoReactDesignQtGUI(const QString& config_path = {}, QWidget* parent = nullptr);
    ~VeltranoReactDesignQtGUI() override;

    void _set_nav_index(int index);
    void _apply_responsive_table_presets();
    // The widget a page holds under `member_name` (e.g. "search_btn"), or nullptr.
    QWidget* _widget_by_member(const QString& member_name) const;
    // Shown, restored from the task bar and raised: a later start asked for the window.
    void _bring_to_front();

    SideBar* side_bar = nullptr;
    QTabWidget* content_tabs = nullptr;
    SearchPage* search_page = nullptr;
    QueuePage* downloads_page = nullptr;
    HistoryPage* history_page = nullptr;
    SettingsPage* settings_page = nullptr;
    ShellNavigation* navigation = nullptr;
    std::unique_ptr<QueueEngine> queue_engine;
    QueueController* queue = nullptr;
    TableLayouts* table_layouts = nullptr;
    // Links from a drop, the command line or a later start.
    LinkIntake* link_intake = nullptr;
    LinkDrop* link_drop = nullptr;
    WindowProgressTitle* progress_title = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void _build_ui();
    QWidget* _build_main_panel();
    void _connect_pages();
    void _connect_playlist_files();
    void _bind_navigation();
    void _connect_links_and_progress();

    std::map<QString, QWidget*> members_;
    bool first_show_done_ = false;
};

}  // namespace veltrano
