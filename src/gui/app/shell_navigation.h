#pragma once
// ShellNavigation: the sidebar's page buttons kept in step with the page
// stack, the sixteen configurable window shortcuts, and the three selection
// commands on the table of the current page. Window's thread only.
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QKeySequenceEdit;
class QMainWindow;
class QShortcut;
class QTabWidget;
class QTableView;
class QToolButton;

namespace veltrano {

class BackgroundWork;
class ConfigManager;
class HistoryPage;
class QueueController;
class QueuePage;
class SearchPage;
class TableLayouts;

// What the page buttons, shortcuts and table commands act on.
struct NavigationTargets {
    SearchPage* search;
    QueuePage* queue_page;
    HistoryPage* history;
    QueueController* queue;
    TableLayouts* layouts;
};

class ShellNavigation : public QObject {
    Q_OBJECT
public:
    static constexpr int PAGE_SEARCH = 0;
    static constexpr int PAGE_QUEUE = 1;
    static constexpr int PAGE_DOWNLOADED = 2;
    static constexpr int PAGE_SETTINGS = 3;


    ShellNavigation(QMainWindow* window, ConfigManager& config, BackgroundWork& work);

    static QToolButton* _make_nav_button(const QString& text, const QString& icon);
    void _bind_nav(QTabWidget* tabs, const std::vector<QToolButton*>& buttons);
    // The table of each page and the sixteen shortcut actions.
    void _bind_pages(const NavigationTargets& targets);
    void _set_nav_index(int index);
    void _sync_nav_index(int index);
    void _mark_nav_button(int index);

    QString _shortcut_text(const QString& key) const;
    void _register_window_shortcut(const QString& sequence, const std::function<void()>& callback);
    void _bind_shortcuts();
    void _save_shortcut_settings(const std::map<QString, QKeySequenceEdit*>& editors);
    void _reset_shortcut_settings(const std::map<QString, QKeySequenceEdit*>& editors);

    QTableView* _active_table() const;
    void _select_all_active_rows();
    void _invert_active_row_selection();
    void _clear_active_selection();

    const std::vector<QToolButton*>& nav_buttons() const { return _nav_buttons; }
    const QList<QShortcut*>& app_shortcuts() const { return _app_shortcuts; }

    // Hooks, set by the window.
    std::map<QString, std::function<void()>> shortcut_actions;  // shortcut key -> action
    std::function<QTableView*(int page)> table_of_page;  // set by _bind_pages
    std::function<void(int page)> on_page_shown;  // refreshes, sizes, column widths
    std::function<void(const QString&)> set_status;

private:
    QMainWindow* window_;
    ConfigManager& config_;
    BackgroundWork& work_;
    QTabWidget* tabs_ = nullptr;
    std::vector<QToolButton*> _nav_buttons;
    QList<QShortcut*> _app_shortcuts;
};

}  // namespace veltrano
