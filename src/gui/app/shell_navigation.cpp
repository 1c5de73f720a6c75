/*
 * Keeps the sidebar's checkable page buttons in step with the page index of a QTabWidget, turns
 * the configured shortcut keys into window-wide QShortcuts, and runs select-all, invert and clear
 * on the table of the page being shown. _bind_nav wires each button to a page and wires page
 * changes back to the buttons. _bind_pages fills table_of_page and shortcut_actions; if
 * _bind_shortcuts runs before it, every shortcut is registered with an empty action and does
 * nothing. Saving or resetting shortcuts writes the configuration, then rebuilds every shortcut
 * from it. tabs_, _nav_buttons, _app_shortcuts and the public hooks are the state these calls
 * share.
 */
#include "gui/app/shell_navigation.h"

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/foundation/table_layouts.h"
#include "gui/history/history_page.h"
#include "gui/search/preview_strip.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_page.h"
#include "gui/search/search_page.h"
#include "gui/services/shortcuts.h"
#include "gui/widgets/row_hover_table_view.h"

namespace veltrano {

ShellNavigation::ShellNavigation(QMainWindow* window, ConfigManager& config, BackgroundWork& work)
    : QObject(window), window_(window), config_(config), work_(work) {}

// The button is made without a parent; the layout it is added to takes it.
QToolButton* ShellNavigation::_make_nav_button(const QString& text, const QString& icon) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("sideNavButton"));
    button->setText(text);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(lucide_icon(icon, QStringLiteral("#9aa3af")));
    button->setIconSize(QSize(18, 18));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reachable by Tab as well as by the page shortcuts.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleDescription(QStringLiteral("Shows the %1 page").arg(text));
    return button;
}

void ShellNavigation::_bind_nav(QTabWidget* tabs, const std::vector<QToolButton*>& buttons) {
    tabs_ = tabs;
    _nav_buttons = buttons;
    // Not a QButtonGroup: an exclusive group lets Tab reach only its checked
    // button. The page shown keeps its button checked, even when clicked again.
    for (std::size_t i = 0; i < _nav_buttons.size(); ++i) {
        const int index = static_cast<int>(i);
        // The index is captured by value, one per button. setCurrentIndex emits nothing when the
        // page is already shown, yet the click has just toggled the button off. Marking again from
        // the current index checks it back.
        connect(_nav_buttons[i], &QToolButton::clicked, this, [this, index] {
            _set_nav_index(index);
            _mark_nav_button(tabs_->currentIndex());
        });
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &ShellNavigation::_sync_nav_index);
    // If the tabs already sit on page 0, no currentChanged is emitted. The explicit sync still
    // checks the Search button and calls on_page_shown. When the index does change, on_page_shown
    // runs twice: once from the signal and once here.
    _set_nav_index(PAGE_SEARCH);
    _sync_nav_index(tabs_->currentIndex());
}

void ShellNavigation::_bind_pages(const NavigationTargets& targets) {
    // Captures a copy of the targets, so the pointers must outlive this object. Settings and any
    // index outside 0 to 2 give nullptr.
    table_of_page = [targets](int index) -> QTableView* {
        switch (index) {
            case PAGE_SEARCH: return targets.search->results_table;
            case PAGE_QUEUE: return targets.queue_page->downloads_table;
            case PAGE_DOWNLOADED: return targets.history->history_table;
            default: return nullptr;
        }
    };
    SearchPage* search = targets.search;
    QueueController* queue = targets.queue;
    // Both fields live on the Search page, so it is shown first. Selecting the existing text lets
    // typing replace it.
    const auto focus = [this](QLineEdit* field) {
        return [this, field] {
            _set_nav_index(PAGE_SEARCH);
            field->setFocus();
            field->selectAll();
        };
    };
    const auto go = [this](int page) { return [this, page] { _set_nav_index(page); }; };
    // The Delete and Backspace keys edit text elsewhere: only the Queue page's rows go.
    const auto remove_queued = [queue] { queue->_remove_selected_queue_items(); };
    // Keyed by the configuration key of each row of shortcut_table. A key absent here still gets a
    // shortcut in _bind_shortcuts, but with an empty action. The two removal keys share one
    // action.
    shortcut_actions = {
        {QStringLiteral("shortcut_search_focus"), focus(search->search_input)},
        {QStringLiteral("shortcut_url_input"), focus(search->url_add_input)},
        {QStringLiteral("shortcut_nav_search"), go(PAGE_SEARCH)},
        {QStringLiteral("shortcut_nav_queue"), go(PAGE_QUEUE)},
        {QStringLiteral("shortcut_nav_downloaded"), go(PAGE_DOWNLOADED)},
        {QStringLiteral("shortcut_nav_settings"), go(PAGE_SETTINGS)},
        {QStringLiteral("shortcut_queue_selected"), [queue] { queue->on_queue_selected(); }},
        {QStringLiteral("shortcut_queue_all"), [queue] { queue->on_queue_all(); }},
        // No table on the Settings page: nothing happens.
        {QStringLiteral("shortcut_reset_columns"),
         [this, layouts = targets.layouts] {
             if (QTableView* table = _active_table()) layouts->_reset_table_layout(table);
         }},
        {QStringLiteral("shortcut_preview_play"), [search] { search->preview->_toggle_preview_play(); }},
        {QStringLiteral("shortcut_retry_failed"), [queue] { queue->_retry_failed_downloads(); }},
        {QStringLiteral("shortcut_select_all_rows"), [this] { _select_all_active_rows(); }},
        {QStringLiteral("shortcut_invert_selection"), [this] { _invert_active_row_selection(); }},
        {QStringLiteral("shortcut_clear_selection"), [this] { _clear_active_selection(); }},
        {QStringLiteral("shortcut_remove_selected_queue"), remove_queued},
        {QStringLiteral("shortcut_remove_selected_queue_alt"), remove_queued},
    };
}

void ShellNavigation::_set_nav_index(int index) {
    // Does nothing until _bind_nav has supplied the tabs.
    if (tabs_) tabs_->setCurrentIndex(index);
}

void ShellNavigation::_sync_nav_index(int index) {
    // The timing covers on_page_shown too, so slow page refreshes appear under tab_sync followed
    // by the page index.
    const PerfToken token = work_.perf_start(QStringLiteral("tab_sync->%1").arg(index));
    _mark_nav_button(index);
    if (on_page_shown) on_page_shown(index);
    work_.perf_end(token);
}

// Exactly one button ends up checked: the one at index. An index outside the range, such as -1
// from empty tabs, leaves every button unchecked.
void ShellNavigation::_mark_nav_button(int index) {
    for (std::size_t i = 0; i < _nav_buttons.size(); ++i)
        _nav_buttons[i]->setChecked(static_cast<int>(i) == index);
}

QString ShellNavigation::_shortcut_text(const QString& key) const { return shortcut_text_of(config_, key); }

void ShellNavigation::_register_window_shortcut(const QString& sequence,
                                                const std::function<void()>& callback) {
    // The text is trimmed and parsed in native form. An empty text gives an empty sequence, and no
    // shortcut is made for that row.
    const QKeySequence keys(sequence.trimmed(), QKeySequence::NativeText);
    if (keys.isEmpty()) return;
    auto* shortcut = new QShortcut(keys, window_);
    // WindowShortcut fires while any widget of the window has focus, text fields included.
    shortcut->setContext(Qt::WindowShortcut);
    // The callback is copied into the slot, and an empty one is checked before the call, so a row
    // without an action runs nothing.
    connect(shortcut, &QShortcut::activated, this, [callback] {
        if (callback) callback();
    });
    _app_shortcuts.append(shortcut);
}

void ShellNavigation::_bind_shortcuts() {
    // Old shortcuts are disabled and disconnected at once, so they cannot fire in the time before
    // deleteLater frees them. This makes it harmless to call _bind_shortcuts again after each save
    // or reset.
    for (QShortcut* shortcut : std::as_const(_app_shortcuts)) {
        shortcut->setEnabled(false);
        disconnect(shortcut, &QShortcut::activated, nullptr, nullptr);
        shortcut->deleteLater();
    }
    _app_shortcuts.clear();
    std::vector<QKeySequence> bound;
    // Table order decides collisions. If rows 3 and 7 both hold Ctrl+F, row 3 binds, and row 7 is
    // logged and skipped.
    for (const ShortcutDef& def : shortcut_table()) {
        const QString key = QString::fromLatin1(def.key);
        const QString text = _shortcut_text(key);
        // A stored set with one key twice (written by hand, or before saving
        // refused it): the earlier row keeps it rather than both going dead.
        const QKeySequence keys(text, QKeySequence::NativeText);
        if (std::any_of(bound.begin(), bound.end(),
                        [&keys](const QKeySequence& other) { return shortcut_sequences_collide(other, keys); })) {
            work_.log(QStringLiteral("Shortcut %1 of %2 left out: another action uses it").arg(text, key));
            continue;
        }
        bound.push_back(keys);
        const auto action = shortcut_actions.find(key);
        // A key with no entry in shortcut_actions is passed an empty function.
        _register_window_shortcut(text, action == shortcut_actions.end() ? std::function<void()>{} : action->second);
    }
}

namespace {

// Every set() rewrites the whole file on the caller's thread, so keys that
// already hold the text are left alone; the stored result is the same.
void store_shortcut(ConfigManager& config, const ConfigValue& stored, const char* key, const QString& text) {
    // A write is skipped only when the snapshot holds the same string under the key. A missing
    // key, or one holding a value that is not a string, is written.
    const std::string value = text.toStdString();
    // A snapshot that is not an object never matches, so every key is written.
    if (stored.is_object()) {
        const auto found = stored.find(key);
        if (found != stored.end() && found->is_string() && found->get<std::string>() == value) return;
    }
    config.set(key, value);
}

}  // namespace

// Conflicts are checked on the editors' choices before any key is written.
void ShellNavigation::_save_shortcut_settings(const std::map<QString, QKeySequenceEdit*>& editors) {
    // A conflicting set is never written, not even in part.
    if (const auto conflict = find_shortcut_conflict(shortcut_choices(config_, editors))) {
        if (set_status) set_status(shortcut_conflict_text(*conflict));
        return;
    }
    // Taken once, so every key is compared against the configuration as it stood before this save.
    const ConfigValue stored = config_.snapshot();
    for (const ShortcutDef& def : shortcut_table()) {
        const auto editor = editors.find(QString::fromLatin1(def.key));
        // A row with no editor, or with a null editor, keeps its stored value.
        if (editor == editors.end() || !editor->second) continue;
        // Stored in native text and trimmed, the same form _bind_shortcuts parses back.
        const QString text = editor->second->keySequence().toString(QKeySequence::NativeText).trimmed();
        store_shortcut(config_, stored, def.key, text);
    }
    // Rebuilding makes the new keys take effect at once, without a restart.
    _bind_shortcuts();
    if (set_status) set_status(QStringLiteral("Keyboard shortcuts saved."));
}

// Writes the default of every row, even rows with no editor. Any editors present are updated so
// the form shows the defaults. No conflict check is made here.
void ShellNavigation::_reset_shortcut_settings(const std::map<QString, QKeySequenceEdit*>& editors) {
    const ConfigValue stored = config_.snapshot();
    for (const ShortcutDef& def : shortcut_table()) {
        const QString text = QString::fromLatin1(def.default_sequence);
        const auto editor = editors.find(QString::fromLatin1(def.key));
        if (editor != editors.end() && editor->second)
            editor->second->setKeySequence(QKeySequence(text, QKeySequence::NativeText));
        store_shortcut(config_, stored, def.key, text);
    }
    _bind_shortcuts();
    if (set_status) set_status(QStringLiteral("Keyboard shortcuts reset."));
}

// Returns null before _bind_nav or _bind_pages has run.
QTableView* ShellNavigation::_active_table() const {
    if (!tabs_ || !table_of_page) return nullptr;
    const int index = tabs_->currentIndex();
    if (index == PAGE_SETTINGS) return nullptr;
    return table_of_page(index);
}

void ShellNavigation::_select_all_active_rows() {
    QTableView* table = _active_table();
    if (!table || !table->model()) return;
    table->selectAll();
    if (set_status) set_status(QStringLiteral("Selected all visible rows"));
}

void ShellNavigation::_invert_active_row_selection() {
    QTableView* table = _active_table();
    if (!table || !table->model() || !table->selectionModel()) return;
    QAbstractItemModel* model = table->model();
    QItemSelectionModel* selection = table->selectionModel();
    // Only top-level rows are counted, as in a flat table.
    const int rows = model->rowCount();
    // With 5 columns this gives 4, so each range spans the whole row. With no columns it stays at
    // 0 rather than going to -1.
    const int last_column = std::max(0, model->columnCount() - 1);
    QItemSelection inverted;
    for (int row = 0; row < rows; ++row) {
        // isRowSelected is true only when every column of the row is selected. A partly selected
        // row is therefore treated as unselected and ends up fully selected. With rows 0 to 3 and
        // row 1 selected, the ranges cover rows 0, 2 and 3.
        if (selection->isRowSelected(row, QModelIndex())) continue;
        inverted.select(model->index(row, 0), model->index(row, last_column));
    }
    // Cleared first, so the rows that were selected drop out. If every row was selected, the new
    // selection is empty and the table ends with nothing selected.
    selection->clearSelection();
    if (!inverted.isEmpty())
        selection->select(inverted, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (set_status) set_status(QStringLiteral("Selection inverted"));
}

void ShellNavigation::_clear_active_selection() {
    QTableView* table = _active_table();
    if (!table) return;
    table->clearSelection();
    // Also drops the row-hover highlight painted by the row delegate.
    table->setProperty("hoverRow", -1);
    // Repaints now, so the hover highlight disappears without waiting for a mouse move.
    table->viewport()->update();
    if (set_status) set_status(QStringLiteral("Selection cleared"));
}

}  // namespace veltrano
