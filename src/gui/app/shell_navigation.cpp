#include "gui/app/shell_navigation.h"

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QMainWindow>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/services/shortcuts.h"

namespace veltrano {

ShellNavigation::ShellNavigation(QMainWindow* window, ConfigManager& config, BackgroundWork& work)
    : QObject(window), window_(window), config_(config), work_(work) {}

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
        connect(_nav_buttons[i], &QToolButton::clicked, this, [this, index] {
            _set_nav_index(index);
            _mark_nav_button(tabs_->currentIndex());
        });
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &ShellNavigation::_sync_nav_index);
    _set_nav_index(PAGE_SEARCH);
    _sync_nav_index(tabs_->currentIndex());
}

void ShellNavigation::_set_nav_index(int index) {
    if (tabs_) tabs_->setCurrentIndex(index);
}

void ShellNavigation::_sync_nav_index(int index) {
    const PerfToken token = work_.perf_start(QStringLiteral("tab_sync->%1").arg(index));
    _mark_nav_button(index);
    if (on_page_shown) on_page_shown(index);
    work_.perf_end(token);
}

void ShellNavigation::_mark_nav_button(int index) {
    for (std::size_t i = 0; i < _nav_buttons.size(); ++i)
        _nav_buttons[i]->setChecked(static_cast<int>(i) == index);
}

QString ShellNavigation::_shortcut_text(const QString& key) const { return shortcut_text_of(config_, key); }

void ShellNavigation::_register_window_shortcut(const QString& sequence,
                                                const std::function<void()>& callback) {
    const QKeySequence keys(sequence.trimmed(), QKeySequence::NativeText);
    if (keys.isEmpty()) return;
    auto* shortcut = new QShortcut(keys, window_);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [callback] {
        if (callback) callback();
    });
    _app_shortcuts.append(shortcut);
}

void ShellNavigation::_bind_shortcuts() {
    for (QShortcut* shortcut : std::as_const(_app_shortcuts)) {
        shortcut->setEnabled(false);
        disconnect(shortcut, &QShortcut::activated, nullptr, nullptr);
        shortcut->deleteLater();
    }
    _app_shortcuts.clear();
    for (const ShortcutDef& def : shortcut_table()) {
        const QString key = QString::fromLatin1(def.key);
        const auto action = shortcut_actions.find(key);
        _register_window_shortcut(_shortcut_text(key),
                                  action == shortcut_actions.end() ? std::function<void()>{}
                                                                   : action->second);
    }
}

namespace {

// Every set() rewrites the whole file on the caller's thread, so keys that
// already hold the text are left alone; the stored result is the same.
void store_shortcut(ConfigManager& config, const ConfigValue& stored, const char* key, const QString& text) {
    const std::string value = text.toStdString();
    if (stored.is_object()) {
        const auto found = stored.find(key);
        if (found != stored.end() && found->is_string() && found->get<std::string>() == value) return;
    }
    config.set(key, value);
}

}  // namespace

void ShellNavigation::_save_shortcut_settings(const std::map<QString, QKeySequenceEdit*>& editors) {
    const ConfigValue stored = config_.snapshot();
    for (const ShortcutDef& def : shortcut_table()) {
        const auto editor = editors.find(QString::fromLatin1(def.key));
        if (editor == editors.end() || !editor->second) continue;
        const QString text = editor->second->keySequence().toString(QKeySequence::NativeText).trimmed();
        store_shortcut(config_, stored, def.key, text);
    }
    _bind_shortcuts();
    if (set_status) set_status(QStringLiteral("Keyboard shortcuts saved."));
}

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
    const int rows = model->rowCount();
    const int last_column = std::max(0, model->columnCount() - 1);
    QItemSelection inverted;
    for (int row = 0; row < rows; ++row) {
        if (selection->isRowSelected(row, QModelIndex())) continue;
        inverted.select(model->index(row, 0), model->index(row, last_column));
    }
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
    table->viewport()->update();
    if (set_status) set_status(QStringLiteral("Selection cleared"));
}

}  // namespace veltrano
