#include "gui/shell/veltrano_react_design_qt_gui.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "config/constants.h"
#include "downloader/downloader.h"
#include "gui/history/history_page.h"
#include "gui/preview/preview_strip.h"
#include "gui/queue/queue_page.h"
#include "gui/search/search_page.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/account_session_box.h"
#include "gui/shell/shell_navigation.h"
#include "gui/shell/status_reporter.h"
#include "gui/shell/style/lucide_icon.h"
#include "gui/shell/style/size_normalization.h"
#include "history/history_db.h"

namespace veltrano {

VeltranoReactDesignQtGUI::VeltranoReactDesignQtGUI(const QString& config_path, QWidget* parent)
    : VeltranoQtGUI(config_path, parent) {
    // 7. The shell and its pages.
    _build_ui();
    // 8. Style, icons, event bindings.
    const WidgetLookup lookup = [this](const QString& name) { return _widget_by_member(name); };
    apply_main_style(this, lookup);
    apply_button_icons(lookup);
    _bind_events();
    // 9. The UI event pump.
    _poll_timer = new QTimer(this);
    _poll_timer->setInterval(POLL_INTERVAL_MS);
    connect(_poll_timer, &QTimer::timeout, this, &VeltranoReactDesignQtGUI::_tick);
    _poll_timer->start();
    // 10. Nothing is usable until the session starts.
    centralWidget()->setEnabled(false);
    // 11. Icons once more, after every page has settled its buttons.
    apply_button_icons(lookup);
}

VeltranoReactDesignQtGUI::~VeltranoReactDesignQtGUI() = default;

void VeltranoReactDesignQtGUI::_build_ui() {
    history_db = std::make_unique<HistoryDB>();
    downloader->set_completion_callback(
        [this](const nlohmann::json& track, const std::string& path) { _on_downloader_completed(track, path); });
    if (const QString icon = package_resource_path(QStringLiteral("icon.ico")); !icon.isEmpty())
        setWindowIcon(QIcon(icon));

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_build_sidebar(), 0);
    row->addWidget(_build_main_panel(), 1);
    setCentralWidget(central);

    reporter->build_hidden_labels();
    version_lbl = new QLabel(QStringLiteral("v") + QString::fromLatin1(APP_VERSION), this);
    version_lbl->setObjectName(QStringLiteral("versionLabel"));
    version_lbl->hide();
    activity_toggle = new QToolButton(this);
    activity_toggle->setText(QStringLiteral("Activity Log"));
    activity_toggle->setCheckable(true);
    activity_toggle->setIcon(lucide_icon(QStringLiteral("info"), QStringLiteral("#9aa3af")));
    activity_toggle->hide();
    connect(activity_toggle, &QToolButton::toggled, activity_log, &QWidget::setVisible);

    members_ = {
        {QStringLiteral("search_input"), search_page->search_input},
        {QStringLiteral("search_btn"), search_page->search_btn},
        {QStringLiteral("page_lbl"), search_page->page_lbl},
        {QStringLiteral("count_lbl"), search_page->count_lbl},
        {QStringLiteral("queue_sel_btn"), search_page->queue_sel_btn},
        {QStringLiteral("queue_all_btn"), search_page->queue_all_btn},
        {QStringLiteral("url_add_input"), search_page->url_add_input},
        {QStringLiteral("add_tracks_url_btn"), search_page->add_tracks_url_btn},
        {QStringLiteral("add_playlist_url_btn"), search_page->add_playlist_url_btn},
        {QStringLiteral("play_btn"), search_page->preview->play_btn},
        {QStringLiteral("active_dl_lbl"), downloads_page->active_dl_lbl},
        {QStringLiteral("dl_start_queue_btn"), downloads_page->dl_start_queue_btn},
        {QStringLiteral("dl_pause_queue_btn"), downloads_page->dl_pause_queue_btn},
        {QStringLiteral("dl_remove_selected_btn"), downloads_page->dl_remove_selected_btn},
        {QStringLiteral("dl_empty_queue_btn"), downloads_page->dl_empty_queue_btn},
        {QStringLiteral("dl_stop_queue_btn"), downloads_page->dl_stop_queue_btn},
        {QStringLiteral("history_search_input"), history_page->history_search_input},
        {QStringLiteral("shortcut_reset_btn"), settings_page->shortcut_reset_btn},
        {QStringLiteral("shortcut_save_btn"), settings_page->shortcut_save_btn},
    };

    // Navigation selects page 0; the shortcuts come last.
    navigation = new ShellNavigation(this, *config, *background);
    navigation->set_status = [this](const QString& text) { _set_status(text); };
    navigation->on_page_shown = [this](int index) { _on_page_shown(index); };
    navigation->table_of_page = [this](int index) -> QTableView* {
        switch (index) {
            case ShellNavigation::PAGE_SEARCH: return search_page->results_table;
            case ShellNavigation::PAGE_QUEUE: return downloads_page->downloads_table;
            case ShellNavigation::PAGE_DOWNLOADED: return history_page->history_table;
            default: return nullptr;
        }
    };
    const auto focus = [this](QLineEdit* field) {
        _set_nav_index(ShellNavigation::PAGE_SEARCH);
        field->setFocus();
        field->selectAll();
    };
    navigation->shortcut_actions = {
        {QStringLiteral("shortcut_search_focus"), [this, focus] { focus(search_page->search_input); }},
        {QStringLiteral("shortcut_url_input"), [this, focus] { focus(search_page->url_add_input); }},
        {QStringLiteral("shortcut_nav_search"), [this] { _set_nav_index(ShellNavigation::PAGE_SEARCH); }},
        {QStringLiteral("shortcut_nav_queue"), [this] { _set_nav_index(ShellNavigation::PAGE_QUEUE); }},
        {QStringLiteral("shortcut_nav_downloaded"), [this] { _set_nav_index(ShellNavigation::PAGE_DOWNLOADED); }},
        {QStringLiteral("shortcut_nav_settings"), [this] { _set_nav_index(ShellNavigation::PAGE_SETTINGS); }},
        {QStringLiteral("shortcut_queue_selected"), [this] { on_queue_selected(); }},
        {QStringLiteral("shortcut_queue_all"), [this] { on_queue_all(); }},
        {QStringLiteral("shortcut_reset_columns"), [this] { _reset_current_table_layout(); }},
        {QStringLiteral("shortcut_preview_play"), [this] { _toggle_preview_play(); }},
        {QStringLiteral("shortcut_select_all_rows"), [this] { _select_all_active_rows(); }},
        {QStringLiteral("shortcut_invert_selection"), [this] { _invert_active_row_selection(); }},
        {QStringLiteral("shortcut_clear_selection"), [this] { _clear_active_selection(); }},
        {QStringLiteral("shortcut_remove_selected_queue"), [this] { _remove_selected_queue_items(); }},
        {QStringLiteral("shortcut_remove_selected_queue_alt"), [this] { _remove_selected_queue_items(); }},
    };
    std::vector<QToolButton*> buttons;
    for (QToolButton* button : side_bar->findChildren<QToolButton*>(QStringLiteral("sideNavButton")))
        buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(), [](QToolButton* a, QToolButton* b) {
        return a->property("navIndex").toInt() < b->property("navIndex").toInt();
    });
    navigation->_bind_nav(content_tabs, buttons);
    navigation->_bind_shortcuts();
}

QWidget* VeltranoReactDesignQtGUI::_build_sidebar() {
    side_bar = new QFrame;
    side_bar->setObjectName(QStringLiteral("sideBar"));
    reporter->set_sidebar(side_bar);
    auto* grid = new QGridLayout(side_bar);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(6);

    auto* brand = new QFrame(side_bar);
    brand->setObjectName(QStringLiteral("brandHeader"));
    auto* brand_row = new QHBoxLayout(brand);
    brand_row->setContentsMargins(8, 6, 8, 6);
    brand_row->setSpacing(8);
    brand_icon_lbl = new QLabel(brand);
    brand_icon_lbl->setObjectName(QStringLiteral("brandIcon"));
    brand_icon_lbl->setFixedSize(42, 42);
    brand_icon_lbl->setAlignment(Qt::AlignCenter);
    brand_icon_lbl->setPixmap(_brand_pixmap());
    brand_row->addWidget(brand_icon_lbl);
    auto* brand_text = new QVBoxLayout;
    auto* brand_lbl = new QLabel(QStringLiteral("VELTRANO"), brand);
    brand_lbl->setObjectName(QStringLiteral("brandLabel"));
    auto* brand_sub = new QLabel(QStringLiteral("DOWNLOADER PRO"), brand);
    brand_sub->setObjectName(QStringLiteral("brandSubLabel"));
    brand_text->addWidget(brand_lbl, 0, Qt::AlignLeft);
    brand_text->addWidget(brand_sub, 0, Qt::AlignLeft);
    brand_row->addLayout(brand_text, 1);
    grid->addWidget(brand, 0, 0);
    grid->addItem(new QSpacerItem(0, 8), 1, 0);

    const struct {
        const char* text;
        const char* icon;
    } pages[] = {{"Search", "search"}, {"Queue", "download"}, {"Downloaded", "clock"}, {"Settings", "settings"}};
    for (int i = 0; i < 4; ++i) {
        QToolButton* button = ShellNavigation::_make_nav_button(QString::fromLatin1(pages[i].text),
                                                                QString::fromLatin1(pages[i].icon));
        button->setProperty("navIndex", i);
        if (i == ShellNavigation::PAGE_QUEUE) {
            // The queue's progress ring joins this row when the queue page builds it.
            nav_downloads_wrap = new QFrame(side_bar);
            nav_downloads_wrap->setObjectName(QStringLiteral("navDownloadsWrap"));
            auto* wrap = new QHBoxLayout(nav_downloads_wrap);
            wrap->setContentsMargins(0, 0, 0, 0);
            wrap->setSpacing(0);
            wrap->addWidget(button, 1);
            grid->addWidget(nav_downloads_wrap, 2 + i, 0);
        } else {
            grid->addWidget(button, 2 + i, 0);
        }
    }
    grid->setRowStretch(6, 1);
    grid->addWidget(reporter->build_sidebar_footer(side_bar, ACTION_BUTTON_HEIGHT), 7, 0);
    return side_bar;
}

QPixmap VeltranoReactDesignQtGUI::_brand_pixmap() const {
    if (const QString ico = package_resource_path(QStringLiteral("icon.ico")); !ico.isEmpty()) {
        const QPixmap pixmap = QIcon(ico).pixmap(42, 42);
        if (!pixmap.isNull()) return pixmap;
    }
    if (const QString png = package_resource_path(QStringLiteral("headericon.png")); !png.isEmpty()) {
        const QPixmap pixmap(png);
        if (!pixmap.isNull()) return pixmap.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return lucide_icon(QStringLiteral("download"), QStringLiteral("#FF8D29"), 34).pixmap(34, 34);
}

QWidget* VeltranoReactDesignQtGUI::_build_main_panel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("mainPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    content_tabs = new QTabWidget(panel);
    content_tabs->setObjectName(QStringLiteral("contentTabs"));
    content_tabs->setDocumentMode(true);
    content_tabs->tabBar()->hide();
    search_page = new SearchPage(content_tabs);
    downloads_page = new QueuePage(content_tabs);
    history_page = new HistoryPage(content_tabs);
    std::map<QString, QString> sequences;
    for (const ShortcutDef& def : ShellNavigation::SHORTCUTS())
        sequences[QString::fromLatin1(def.key)] =
            ShellNavigation::_shortcut_text_of(*config, QString::fromLatin1(def.key));
    settings_page = new SettingsPage(sequences, content_tabs);
    attach_account_session_box(*this, settings_page->settings_category_tabs);
    content_tabs->addTab(search_page, QStringLiteral("Search"));
    content_tabs->addTab(downloads_page, QStringLiteral("Queue"));
    content_tabs->addTab(history_page, QStringLiteral("Downloaded"));
    content_tabs->addTab(settings_page, QStringLiteral("Settings"));
    column->addWidget(content_tabs, 1);

    activity_log = new QPlainTextEdit(panel);
    activity_log->setObjectName(QStringLiteral("activityLog"));
    activity_log->setReadOnly(true);
    activity_log->setMaximumHeight(140);
    activity_log->hide();
    background->attach_log(activity_log);
    column->addWidget(activity_log);
    return panel;
}

void VeltranoReactDesignQtGUI::_bind_events() {
    connect(settings_page->shortcut_save_btn, &QPushButton::clicked, this,
            &VeltranoReactDesignQtGUI::_save_shortcut_settings);
    connect(settings_page->shortcut_reset_btn, &QPushButton::clicked, this,
            &VeltranoReactDesignQtGUI::_reset_shortcut_settings);
    connect(downloads_page->dl_remove_selected_btn, &QPushButton::clicked, this,
            [this] { downloads_page->_remove_selected_queue_items(); });
}

QWidget* VeltranoReactDesignQtGUI::_widget_by_member(const QString& member_name) const {
    const auto found = members_.find(member_name);
    return found == members_.end() ? nullptr : found->second;
}

// --- navigation ---------------------------------------------------------------

void VeltranoReactDesignQtGUI::_on_page_shown(int index) {
    if (index == ShellNavigation::PAGE_DOWNLOADED && history_page) history_page->request_history_refresh();
    if (index == ShellNavigation::PAGE_SETTINGS && settings_page) settings_page->request_stats_refresh();
    normalize_tab_buttons([this](const QString& name) { return _widget_by_member(name); }, index);
}

void VeltranoReactDesignQtGUI::_set_nav_index(int index) { navigation->_set_nav_index(index); }
void VeltranoReactDesignQtGUI::_bind_shortcuts() { navigation->_bind_shortcuts(); }
void VeltranoReactDesignQtGUI::_save_shortcut_settings() {
    navigation->_save_shortcut_settings(settings_page->shortcut_editors());
}
void VeltranoReactDesignQtGUI::_reset_shortcut_settings() {
    navigation->_reset_shortcut_settings(settings_page->shortcut_editors());
}
QTableView* VeltranoReactDesignQtGUI::_active_table() const { return navigation->_active_table(); }
void VeltranoReactDesignQtGUI::_select_all_active_rows() { navigation->_select_all_active_rows(); }
void VeltranoReactDesignQtGUI::_invert_active_row_selection() { navigation->_invert_active_row_selection(); }
void VeltranoReactDesignQtGUI::_clear_active_selection() { navigation->_clear_active_selection(); }
void VeltranoReactDesignQtGUI::_toggle_preview_play() { search_page->preview->_toggle_preview_play(); }

// Placeholders: the pages hold no queue controller or layout store to call.
void VeltranoReactDesignQtGUI::on_queue_selected() {}
void VeltranoReactDesignQtGUI::on_queue_all() {}
void VeltranoReactDesignQtGUI::_reset_current_table_layout() {}

void VeltranoReactDesignQtGUI::_remove_selected_queue_items() {
    // The keys double as text editing keys elsewhere: only the Queue page acts on them.
    if (content_tabs->currentIndex() != ShellNavigation::PAGE_QUEUE) return;
    downloads_page->_remove_selected_queue_items();
}

// --- page hooks -----------------------------------------------------------------

void VeltranoReactDesignQtGUI::_refresh_download_status_table() {
    downloads_page->_refresh_download_status_table();
}
void VeltranoReactDesignQtGUI::_update_preview_playhead() { search_page->preview->_update_preview_playhead(); }
void VeltranoReactDesignQtGUI::_request_session_refreshes() {
    history_page->request_history_refresh(true);
    settings_page->request_stats_refresh(true);
}
void VeltranoReactDesignQtGUI::_set_search_loading(bool active) { search_page->_set_search_loading(active); }
void VeltranoReactDesignQtGUI::_refresh_history_location_label() {
    history_page->_refresh_history_location_label();
}
int VeltranoReactDesignQtGUI::_active_download_count() const { return downloads_page->_active_download_count(); }
void VeltranoReactDesignQtGUI::_mark_download_completion_notified() {
    downloads_page->_download_completion_notified = true;
}

// --- lifecycle ------------------------------------------------------------------

void VeltranoReactDesignQtGUI::showEvent(QShowEvent* event) {
    VeltranoQtGUI::showEvent(event);
    if (first_show_done_) return;
    first_show_done_ = true;
    _set_nav_index(ShellNavigation::PAGE_SEARCH);
    for (const char* name :
         {"search_btn", "filter_toggle_btn", "queue_sel_btn", "queue_all_btn", "prev_btn", "next_btn"}) {
        if (QWidget* button = _widget_by_member(QLatin1String(name))) button->setVisible(true);
    }
    QTimer::singleShot(0, this, [this] {
        normalize_button_alignment([this](const QString& name) { return _widget_by_member(name); });
    });
}

void VeltranoReactDesignQtGUI::closeEvent(QCloseEvent* event) {
    if (_closing) {
        event->accept();
        return;
    }
    reporter->_clear_toasts();
    _save_table_layouts();
    _closing = true;
    _save_window_geometry_for_startup();
    // The preview player stops with its strip.
    background->shutdown();
    _stop_download_loop();
    event->accept();
}

void VeltranoReactDesignQtGUI::resizeEvent(QResizeEvent* event) {
    VeltranoQtGUI::resizeEvent(event);
    if (reporter->active_toast()) reporter->_position_toast(reporter->active_toast());
}

void VeltranoReactDesignQtGUI::moveEvent(QMoveEvent* event) {
    VeltranoQtGUI::moveEvent(event);
    if (reporter->active_toast()) reporter->_position_toast(reporter->active_toast());
}

}  // namespace veltrano
