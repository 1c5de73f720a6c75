/*
 * Lays the sidebar shell and its four pages (Search, Queue, Downloaded, Settings) over the window
 * core, and wires them to the core's services and to each other. The constructor builds everything
 * in _build_ui, styles it, starts the poll timer that drives _tick, disables the central widget
 * until a session starts and restores the saved queue. Pages, the queue controller, navigation,
 * preview and store links receive their services as std::function members filled with lambdas
 * capturing this, so they reach the window without knowing its type. members_ maps member names to
 * widgets for the style and normalization helpers. closeEvent runs an ordered, exception-tolerant
 * shutdown ending in a bounded wait on durable writes.
 */
#include "gui/shell/veltrano_react_design_qt_gui.h"

#include <QCloseEvent>
#include <QComboBox>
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

#include <exception>

#include "api/track_record.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "downloader/downloader.h"
#include "gui/history/history_page.h"
#include "gui/history/history_statistics.h"
#include "gui/history/history_table_model.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/preview/preview_strip.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_engine.h"
#include "gui/queue/queue_page.h"
#include "gui/search/filter_strip.h"
#include "gui/search/key_notation.h"
#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "gui/search/track_artwork.h"
#include "gui/preview/qt_preview_player.h"
#include "gui/search/store_links.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/account_session_box.h"
#include "gui/shell/shell_navigation.h"
#include "gui/shell/status_reporter.h"
#include "gui/shell/style/design_tokens.h"
#include "gui/shell/table_layouts.h"
#include "gui/shell/style/lucide_icon.h"
#include "gui/shell/style/size_normalization.h"
#include "gui/widgets/circular_queue_progress.h"
#include "gui/widgets/row_hover_table_view.h"
#include "history/history_db.h"
#include "queue/queue_file.h"
#include "api/veltrano_api.h"
#include "config/settings_keys.h"
#include "text.h"

namespace veltrano {

// _build_ui dereferences downloader, api, background, reporter and config, so these must already
// be set when the base constructor returns; only then does the shell start building.
VeltranoReactDesignQtGUI::VeltranoReactDesignQtGUI(const QString& config_path, QWidget* parent)
    : VeltranoQtGUI(config_path, parent) {
    // 7. The shell and its pages.
    _build_ui();
    // 8. Style, icons, event bindings.
    const WidgetLookup lookup = [this](const QString& name) { return _widget_by_member(name); };
    // The lookup resolves names through members_, which _build_ui has just filled; an unknown name
    // yields nullptr, which the style helpers receive as is.
    apply_main_style(this, lookup);
    apply_button_icons(lookup);
    // Needs search_page, artwork, the preview and the history and settings pages, all of which
    // exist only after _build_ui.
    _bind_events();
    // 9. The UI event pump.
    _poll_timer = new QTimer(this);
    // At 400 ms the pump runs _tick about two and a half times a second.
    _poll_timer->setInterval(POLL_INTERVAL_MS);
    // The timer is a child of this window, so Qt deletes it with the window; no separate cleanup
    // is needed.
    connect(_poll_timer, &QTimer::timeout, this, &VeltranoReactDesignQtGUI::_tick);
    _poll_timer->start();
    // 10. Nothing is usable until the session starts.
    centralWidget()->setEnabled(false);
    // 11. Icons once more, after every page has settled its buttons.
    apply_button_icons(lookup);
    // 12. The queue the last run saved comes back (off the window's thread).
    queue->_restore_saved_queue();
}

VeltranoReactDesignQtGUI::~VeltranoReactDesignQtGUI() {
    // A window destroyed without a close still leaves its queue on disk.
    if (!_closing && queue) {
        // A destructor is noexcept by default, so an exception escaping the flush would end the
        // process through std::terminate; it is swallowed instead.
        try {
            // Reached only when closeEvent did not run (_closing still false); after a close the
            // queue file was already flushed there.
            queue->_flush_queue_file();
        } catch (const std::exception&) {
        }
    }
    // Before the pages it drives and the engine adapter it reads go away.
    delete queue;
    // queue is parented to this; deleting it here also removes it from the child list, so
    // QObject's destructor does not delete it a second time, and the null marks it gone for
    // anything that still checks.
    queue = nullptr;
}

// Order matters: history_db before the pages and controller that take it by reference, sidebar and
// main panel before the queue controller that needs nav_downloads_progress and downloads_page,
// pages before members_, and navigation last because it binds the sidebar buttons to content_tabs.
void VeltranoReactDesignQtGUI::_build_ui() {
    // HistoryPage and QueueController both receive *history_db, so it must exist before
    // _build_main_panel and _build_queue_controller run.
    history_db = std::make_unique<HistoryDB>();
    // The callback runs on the engine's thread; _on_downloader_completed only posts the
    // completion, so no widget is touched off the window's thread.
    downloader->set_completion_callback(
        [this](const nlohmann::json& track, const std::string& path) { _on_downloader_completed(track, path); });
    // package_resource_path returns "" when the file is absent, in which case the window keeps
    // Qt's default icon.
    if (const QString icon = package_resource_path(QStringLiteral("icon.ico")); !icon.isEmpty())
        setWindowIcon(QIcon(icon));

    // Covers of the Search and Downloaded pages, the preview and the playlist dialog.
    artwork = new TrackArtwork(_art_cache_dir, background.get(), WEB_BASE_URL(), api->web_domain(), this);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar gets stretch 0 and the main panel stretch 1, so widening the window gives every
    // extra pixel to the pages. _build_sidebar also sets nav_downloads_progress, used later by the
    // queue controller.
    row->addWidget(_build_sidebar(), 0);
    row->addWidget(_build_main_panel(), 1);
    setCentralWidget(central);

    // Runs after setCentralWidget, so the labels are made once the window's central widget is in
    // place.
    reporter->build_hidden_labels();
    // Must follow both panels: the controller is given downloads_page and nav_downloads_progress,
    // and it is built before results_selected_tracks and results_page_tracks are assigned below.
    _build_queue_controller();
    // Kept hidden; the label exists so it can be reached by object name, not shown in a layout.
    version_lbl = new QLabel(QStringLiteral("v") + QString::fromLatin1(APP_VERSION), this);
    version_lbl->setObjectName(QStringLiteral("versionLabel"));
    version_lbl->hide();
    activity_toggle = new QToolButton(this);
    activity_toggle->setText(QStringLiteral("Activity Log"));
    activity_toggle->setCheckable(true);
    activity_toggle->setIcon(lucide_icon(QStringLiteral("info"), QStringLiteral("#9aa3af")));
    activity_toggle->hide();
    // activity_log was created hidden in _build_main_panel; checking the toggle shows it and
    // unchecking hides it, so the connect must come after the panel exists.
    connect(activity_toggle, &QToolButton::toggled, activity_log, &QWidget::setVisible);

    // Keys are the member names used by the style, icon and normalization helpers; a widget
    // missing from this map is simply not found by them.
    members_ = {
        {QStringLiteral("search_input"), search_page->search_input},
        {QStringLiteral("search_btn"), search_page->search_btn},
        {QStringLiteral("page_lbl"), search_page->page_lbl},
        {QStringLiteral("filter_toggle_btn"), search_page->filter_toggle_btn},
        {QStringLiteral("per_page_lbl"), search_page->per_page_lbl},
        {QStringLiteral("results_per_page_combo"), search_page->results_per_page_combo},
        {QStringLiteral("key_conv_combo"), search_page->key_conv_combo},
        {QStringLiteral("prev_btn"), search_page->prev_btn},
        {QStringLiteral("next_btn"), search_page->next_btn},
        {QStringLiteral("filter_release_date_combo"), search_page->filter_panel->filter_release_date_combo},
        {QStringLiteral("filter_genre_btn"), search_page->filter_panel->filter_genre_btn},
        {QStringLiteral("filter_key_btn"), search_page->filter_panel->filter_key_btn},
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
        {QStringLiteral("dl_retry_failed_btn"), downloads_page->dl_retry_failed_btn},
        {QStringLiteral("history_search_input"), history_page->history_search_input},
        {QStringLiteral("history_sort_btn"), history_page->history_sort_btn},
        {QStringLiteral("history_clear_all_btn"), history_page->history_clear_all_btn},
        {QStringLiteral("shortcut_reset_btn"), settings_page->shortcut_reset_btn},
        {QStringLiteral("shortcut_save_btn"), settings_page->shortcut_save_btn},
    };
    // Map merge leaves members_ entries in place on a duplicate key, so a settings name that
    // clashes with one above keeps the earlier widget.
    members_.merge(settings_page->members());

    // Saved header layouts, restored as each table gets its columns.
    table_layouts = new TableLayouts(this);
    // Each layout message goes both to the status line and to an "info" toast titled "Table
    // Layout", since the status line is hidden by default.
    table_layouts->set_status = [this](const QString& text) {
        _set_status(text);
        _toast_queue_event(QStringLiteral("info"),
                           {{QStringLiteral("title"), QStringLiteral("Table Layout")}, {QStringLiteral("detail"), text}});
    };
    // Evaluated on each call, so the compact decision follows the window's current width, not the
    // width at construction.
    table_layouts->compact_now = [this] { return _is_compact_table_layout(); };
    // Each table gets its own preset; the restore happens here, after the pages created their
    // tables.
    table_layouts->_restore_table_layout(search_page->results_table, TableLayouts::search_results_preset());
    table_layouts->_restore_table_layout(downloads_page->downloads_table, TableLayouts::downloads_preset());
    table_layouts->_restore_table_layout(history_page->history_table, TableLayouts::history_preset());

    // The trailing members start empty; notify and recover_session are assigned next, before the
    // struct is moved into the page.
    SearchServices search_services{api.get(), background.get(), artwork,
                                   [this](const QString& text) { _set_status(text); }, {}, {}, {}};
    search_services.notify = [this](const QString& level, const QString& title, const QString& detail) {
        _notify_user(level, title, detail);
    };
    // The search page hands a retry; _recover_session signs in again and calls it with whether the
    // window ended up signed in.
    search_services.recover_session = [this](std::function<void(bool)> retry) { _recover_session(std::move(retry)); };
    search_page->attach_services(std::move(search_services));
    // Search results arrive from the background as a type-erased payload and are applied by the
    // page on the window's thread through this hook.
    background->on_search_snapshot = [this](const std::any& payload) { search_page->_apply_search_snapshot(payload); };
    // The queue controller, built earlier at _build_queue_controller, reads the selection through
    // these functions, which is why its lambdas test them for emptiness.
    results_selected_tracks = [this] { return search_page->selected_tracks(); };
    results_page_tracks = [this] { return search_page->current_page_tracks(); };
    // A page request to be shown goes through navigation so the sidebar button and the tab stay in
    // step.
    connect(search_page, &SearchPage::show_requested, this,
            [this] { _set_nav_index(ShellNavigation::PAGE_SEARCH); });

    // Navigation selects page 0; the shortcuts come last.
    navigation = new ShellNavigation(this, *config, *background);
    navigation->set_status = [this](const QString& text) { _set_status(text); };
    navigation->on_page_shown = [this](int index) { _on_page_shown(index); };
    // Maps a page index to its table; Settings (and any other index) has none, so selection and
    // layout shortcuts receive nullptr there.
    navigation->table_of_page = [this](int index) -> QTableView* {
        switch (index) {
            case ShellNavigation::PAGE_SEARCH: return search_page->results_table;
            case ShellNavigation::PAGE_QUEUE: return downloads_page->downloads_table;
            case ShellNavigation::PAGE_DOWNLOADED: return history_page->history_table;
            default: return nullptr;
        }
    };
    // Switches to Search first so the field is visible, then selects its whole text so typing
    // replaces it.
    const auto focus = [this](QLineEdit* field) {
        _set_nav_index(ShellNavigation::PAGE_SEARCH);
        field->setFocus();
        field->selectAll();
    };
    // Keys are shortcut names; two names lead to the same removal so either binding removes the
    // selected queue rows.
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
        {QStringLiteral("shortcut_retry_failed"), [this] { queue->_retry_failed_downloads(); }},
        {QStringLiteral("shortcut_select_all_rows"), [this] { _select_all_active_rows(); }},
        {QStringLiteral("shortcut_invert_selection"), [this] { _invert_active_row_selection(); }},
        {QStringLiteral("shortcut_clear_selection"), [this] { _clear_active_selection(); }},
        {QStringLiteral("shortcut_remove_selected_queue"), [this] { _remove_selected_queue_items(); }},
        {QStringLiteral("shortcut_remove_selected_queue_alt"), [this] { _remove_selected_queue_items(); }},
    };
    std::vector<QToolButton*> buttons;
    // findChildren does not promise the layout order, so the buttons are collected here and
    // ordered below.
    for (QToolButton* button : side_bar->findChildren<QToolButton*>(QStringLiteral("sideNavButton")))
        buttons.push_back(button);
    // Sorting on the navIndex set in _build_sidebar (0 Search, 1 Queue, 2 Downloaded, 3 Settings)
    // aligns button i with tab i of content_tabs.
    std::sort(buttons.begin(), buttons.end(), [](QToolButton* a, QToolButton* b) {
        return a->property("navIndex").toInt() < b->property("navIndex").toInt();
    });
    navigation->_bind_nav(content_tabs, buttons);
    navigation->_bind_shortcuts();
}

QWidget* VeltranoReactDesignQtGUI::_build_sidebar() {
    // Created without a parent; it is reparented when _build_ui adds it to the central row layout.
    side_bar = new QFrame;
    side_bar->setObjectName(QStringLiteral("sideBar"));
    reporter->set_sidebar(side_bar);
    // Grid rows: 0 brand, 1 an 8 px spacer, 2 to 5 the four page buttons, 6 an empty stretching
    // row, 7 the reporter's footer.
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
    // Fixed at 42 by 42, the size _brand_pixmap asks for from the icon file and scales the PNG
    // into.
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

    // The entry order must match the addTab order in _build_main_panel and the ShellNavigation
    // page constants, since i becomes both the grid row offset and navIndex.
    const struct {
        const char* text;
        const char* icon;
    } pages[] = {{"Search", "search"}, {"Queue", "download"}, {"Downloaded", "clock"}, {"Settings", "settings"}};
    for (int i = 0; i < 4; ++i) {
        QToolButton* button = ShellNavigation::_make_nav_button(QString::fromLatin1(pages[i].text),
                                                                QString::fromLatin1(pages[i].icon));
        button->setProperty("navIndex", i);
        // Only the Queue button is wrapped, so the ring sits to its right on the same row.
        if (i == ShellNavigation::PAGE_QUEUE) {
            // The queue's progress ring joins this row when the queue page builds it.
            nav_downloads_wrap = new QFrame(side_bar);
            nav_downloads_wrap->setObjectName(QStringLiteral("navDownloadsWrap"));
            auto* wrap = new QHBoxLayout(nav_downloads_wrap);
            wrap->setContentsMargins(0, 0, 0, 0);
            wrap->setSpacing(0);
            wrap->addWidget(button, 1);
            // Hidden at first; the same pointer is passed to QueueController, which drives it.
            nav_downloads_progress = new CircularQueueProgress(nav_downloads_wrap);
            nav_downloads_progress->hide();
            wrap->addWidget(nav_downloads_progress, 0, Qt::AlignVCenter);
            // Button i goes to row 2 + i, so Queue (i = 1) lands on row 3 after the brand and
            // spacer rows.
            grid->addWidget(nav_downloads_wrap, 2 + i, 0);
        } else {
            grid->addWidget(button, 2 + i, 0);
        }
    }
    // Row 6 holds no widget; its stretch takes the spare height and pushes the footer on row 7 to
    // the bottom.
    grid->setRowStretch(6, 1);
    grid->addWidget(reporter->build_sidebar_footer(side_bar, ACTION_BUTTON_HEIGHT), 7, 0);
    return side_bar;
}

// Tries icon.ico at 42 px, then headericon.png, then a drawn "download" glyph; a missing file or a
// null pixmap falls through to the next choice.
QPixmap VeltranoReactDesignQtGUI::_brand_pixmap() const {
    if (const QString ico = package_resource_path(QStringLiteral("icon.ico")); !ico.isEmpty()) {
        const QPixmap pixmap = QIcon(ico).pixmap(42, 42);
        if (!pixmap.isNull()) return pixmap;
    }
    if (const QString png = package_resource_path(QStringLiteral("headericon.png")); !png.isEmpty()) {
        const QPixmap pixmap(png);
        // KeepAspectRatio fits the image inside 42 by 42: an 84 by 42 PNG becomes 42 by 21.
        if (!pixmap.isNull()) return pixmap.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The last fallback needs no file, so the brand label is never left without a pixmap.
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
    // The sidebar is the only page switcher, so the tab bar is hidden and document mode drops the
    // tab frame.
    content_tabs->tabBar()->hide();
    // The sidebar switches pages; Tab would otherwise end on the hidden tab bar and stay there.
    content_tabs->setFocusPolicy(Qt::NoFocus);
    content_tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    search_page = new SearchPage(content_tabs);
    downloads_page = new QueuePage(content_tabs);
    // Unlike the other pages, the history page takes the database, config and background pool at
    // construction.
    history_page = new HistoryPage(*history_db, *config, *background, content_tabs);
    history_page->set_status = [this](const QString& text) { _set_status(text); };
    history_page->toast_queue_event = [this](const QString& kind, const QVariantMap& payload) {
        _toast_queue_event(kind, payload);
    };
    // Reads the engine's folder at each call, so a folder changed from Settings is seen at once.
    history_page->engine_folder = [this] { return downloader->dl_folder(); };
    // Safe now because engine_folder was just assigned; the label starts with the engine's current
    // folder.
    history_page->_refresh_history_location_label();
    SettingsServices services;
    services.config = config.get();
    services.set_status = [this](const QString& text) { _set_status(text); };
    // The engine's folder changes first; folder_saved then refreshes the history label through the
    // overridden hook.
    services.set_engine_folder = [this](const std::string& folder) { downloader->set_dl_folder(folder); };
    services.folder_saved = [this] { _refresh_history_location_label(); };
    // apply_now true: the chosen start-up mode is applied to the window immediately, not only at
    // the next start.
    services.apply_startup_mode = [this](const QString& mode) { set_startup_window_mode(mode, true); };
    services.save_shortcuts = [this] { _save_shortcut_settings(); };
    services.reset_shortcuts = [this] { _reset_shortcut_settings(); };
    settings_page = new SettingsPage(std::move(services), content_tabs);
    attach_account_session_box(*this, settings_page->settings_category_tabs);
    // Tab indices 0 to 3 follow this order and must match the sidebar's navIndex values and the
    // PAGE_ constants.
    content_tabs->addTab(search_page, QStringLiteral("Search"));
    content_tabs->addTab(downloads_page, QStringLiteral("Queue"));
    content_tabs->addTab(history_page, QStringLiteral("Downloaded"));
    content_tabs->addTab(settings_page, QStringLiteral("Settings"));
    column->addWidget(content_tabs, 1);

    // Hidden and limited to 140 px; the background pool writes its log lines into it, and
    // activity_toggle shows it.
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
    connect(search_page->queue_sel_btn, &QPushButton::clicked, this, &VeltranoReactDesignQtGUI::on_queue_selected);
    connect(search_page->queue_all_btn, &QPushButton::clicked, this, &VeltranoReactDesignQtGUI::on_queue_all);
    // Without CustomContextMenu the table would not emit customContextMenuRequested, and the
    // queue's results menu would never appear.
    search_page->results_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(search_page->results_table, &QWidget::customContextMenuRequested, this,
            &VeltranoReactDesignQtGUI::_show_results_context_menu);
    _bind_preview_and_links();
    _bind_shared_services();
}

void VeltranoReactDesignQtGUI::_bind_shared_services() {
    // One icon function serves both the history and the downloads models, so both read covers from
    // the same artwork cache.
    const auto icon = [this](const nlohmann::json& track) { return artwork->_get_track_icon(track); };
    history_page->history_model->track_icon = icon;
    history_page->history_model->key_color = [](const QString& key) { return _key_color(key); };
    downloads_page->downloads_model->track_icon = icon;
    history_page->schedule_history_art_prefetch = [this](const std::vector<nlohmann::json>& payloads) {
        artwork->_schedule_history_art_prefetch(payloads);
    };
    // A failed load changes nothing; a loaded cover refreshes only the history row with that track
    // id.
    connect(artwork, &TrackArtwork::art_arrived, this, [this](long long id, bool loaded) {
        if (!loaded) return;
        history_page->history_model->refresh_track_art(id);
    });
    // Statistics are computed by the history page but shown on the Settings page, hence the
    // cross-page connections.
    connect(history_page->statistics, &HistoryStatistics::statistics_changed, settings_page,
            &SettingsPage::show_statistics);
    // The statistics already wait 150 ms before announcing the busy state.
    connect(history_page->statistics, &HistoryStatistics::statistics_loading, settings_page->settings_loading_lbl,
            &QWidget::setVisible);
    // force is passed through so a Settings request can bypass whatever the history page would
    // otherwise reuse.
    connect(settings_page, &SettingsPage::stats_refresh_requested, history_page,
            [this](bool force) { history_page->request_stats_refresh(force); });
}

void VeltranoReactDesignQtGUI::_build_queue_controller() {
    // The engine adapter wraps the downloader; each item it starts is handed to
    // _hand_over_download on the window's thread.
    queue_engine = std::make_unique<DownloaderQueueEngine>(
        *downloader, [this](const nlohmann::json& track, const std::string& quality) {
            _hand_over_download(track, quality);
        });
    // Parented to this window; the destructor deletes it explicitly before the pages it drives.
    queue = new QueueController(*config, *api, *history_db, *queue_engine, downloads_page, nav_downloads_progress, this);
    queue->set_status = [this](const QString& text) { _set_status(text); };
    queue->set_download_notice = [this](const QString& text) { reporter->_set_download_notice(text); };
    queue->toast_event = [this](const QString& kind, const QVariantMap& payload) { _toast_queue_event(kind, payload); };
    queue->notify_complete = [this](int done, int failed) { reporter->_notify_downloads_complete(done, failed); };
    queue->current_page_index = [this] { return content_tabs->currentIndex(); };
    // Empty functions yield an empty list, covering the time between this point and their
    // assignment later in _build_ui.
    queue->selected_tracks = [this] {
        return results_selected_tracks ? results_selected_tracks() : std::vector<nlohmann::json>{};
    };
    queue->page_tracks = [this] {
        return results_page_tracks ? results_page_tracks() : std::vector<nlohmann::json>{};
    };
    // The history file is written off the window's thread, like every other file access.
    queue->run_history_job = [this](std::function<void()> job, std::function<void(const QString&)> done) {
        background->submit_durable(
            [job = std::move(job)]() -> std::any {
                job();
                return {};
            },
            [done](const std::any&) { done(QString()); }, QStringLiteral("History update failed"),
            [done](const QString& error) { done(error.isEmpty() ? QStringLiteral("unknown error") : error); });
    };
    // The queue file: written on the same ordered lane as the history, so the last write lands last.
    queue->set_queue_file(queue_file_path(config->config_path()));
    // Same ordered durable lane as the history job; on failure done gets an empty std::any and a
    // non-empty message.
    queue->run_file_job = [this](std::function<std::any()> job,
                                 std::function<void(const std::any&, const QString&)> done) {
        background->submit_durable(
            std::move(job), [done](const std::any& result) { done(result, QString()); },
            QStringLiteral("Queue file"),
            [done](const QString& error) {
                done(std::any(), error.isEmpty() ? QStringLiteral("unknown error") : error);
            });
    };
    queue->notify_user = [this](const QString& level, const QString& title, const QString& detail) {
        _notify_user(level, title, detail);
    };
    queue->session_ready = [this] { return signed_in(); };
    queue->recover_session = [this](std::function<void(bool)> retry) { _recover_session(std::move(retry)); };
    // Each sign-in outcome, from the session start or the dialog, tells the queue whether it may
    // run; the user name is ignored.
    connect(this, &VeltranoQtGUI::sign_in_finished, queue,
            [this](bool ok, const QString&) { queue->on_session_ready(ok); });
    queue->request_history_refresh = [this] { history_page->request_history_refresh(); };
    queue->request_stats_refresh = [this] { history_page->request_stats_refresh(); };
    // The key is rendered in the notation the search results currently use, read at each call.
    queue->record_sources.key_display = [this](const nlohmann::json& track) {
        return _get_track_key_display(track, search_page->results_model()->key_notation()).toStdString();
    };
    queue->record_sources.thumbnail_url = [](const nlohmann::json& track) {
        return TrackArtwork::_extract_thumbnail_url(track);
    };
}

void VeltranoReactDesignQtGUI::_bind_preview_and_links() {
    PreviewStrip* preview = search_page->preview;
    // Drops the error callback, so preview and link jobs report failures with only the given
    // prefix.
    const auto submit = [this](BackgroundWork::Job job, BackgroundWork::DoneFn done, const QString& prefix) {
        _submit(std::move(job), std::move(done), prefix);
    };
    const auto status = [this](const QString& text) { _set_status(text); };

    // A second art_arrived handler: it redraws the preview cover only when the loaded id is the
    // track the strip shows.
    connect(artwork, &TrackArtwork::art_arrived, this, [this, preview](long long id, bool loaded) {
        if (!loaded || preview->shown_track_id() != id) return;
        if (const auto track = preview->_selected_track(); track) preview->_set_preview_cover(*track);
    });

    PreviewServices services;
    services.api = api.get();
    services.submit = submit;
    services.set_status = status;
    services.log = [this](const QString& text) { _log(text); };
    // Read on a pool thread: it reads only the thread-safe configuration store.
    services.download_quality_key = [this] { return queue->_download_quality_key().toStdString(); };
    // No current row in the results table gives nullopt; otherwise the track at that row of the
    // results model.
    services.selected_track = [this]() -> std::optional<nlohmann::json> {
        const QModelIndex current = search_page->results_table->currentIndex();
        if (!current.isValid()) return std::nullopt;
        return search_page->results_model()->track_at(current.row());
    };
    services.track_icon = [this](const nlohmann::json& track) { return artwork->_get_track_icon(track); };
    services.track_key_display = [this](const nlohmann::json& track) {
        return _get_track_key_display(track, search_page->results_model()->key_notation());
    };
    services.prefetch_track_art = [this](const nlohmann::json& track) {
        artwork->_schedule_visible_page_art_prefetch({track});
    };
    // The cache folder is copied into the services at this point.
    services.cache_dir = _cache_dir;
    preview->attach(std::move(services));
    // The strip starts in its stopped state before anything plays.
    preview->_set_play_button_state(false);

    StoreLinkServices links;
    links.api = api.get();
    links.config = config.get();
    links.submit = submit;
    links.set_status = status;
    links.show_tracks_in_search_results = [this](std::vector<nlohmann::json> tracks, QString text) {
        search_page->_show_tracks_in_search_results(std::move(tracks), text);
    };
    links.track_icon = [this](const nlohmann::json& track) { return artwork->_get_track_icon(track); };
    // Read from the combo at each call, so links follow a notation change without rebinding.
    links.keys.notation = [this] { return search_page->key_conv_combo->currentText(); };
    links.keys.to_camelot = [](const QString& key) { return _to_camelot(key); };
    links.keys.camelot_to_open = [](const QString& key) { return _camelot_to_open(key); };
    links.keys.key_color = [](const QString& key) { return _key_color(key); };
    links.notify = [this](const QString& level, const QString& title, const QString& detail) {
        _notify_user(level, title, detail);
    };
    links.dialog_parent = this;
    // StoreLinks reads the URL from search_page's url_add_input, which both add buttons act on.
    store_links = new StoreLinks(search_page->url_add_input, std::move(links), this);
    connect(search_page->add_tracks_url_btn, &QPushButton::clicked, store_links, &StoreLinks::on_add_tracks_from_url);
    connect(search_page->add_playlist_url_btn, &QPushButton::clicked, store_links,
            &StoreLinks::on_add_playlist_from_url);
}

// Returns nullptr for a name not in members_; callers such as showEvent test for it.
QWidget* VeltranoReactDesignQtGUI::_widget_by_member(const QString& member_name) const {
    const auto found = members_.find(member_name);
    return found == members_.end() ? nullptr : found->second;
}

// --- navigation ---------------------------------------------------------------

void VeltranoReactDesignQtGUI::_on_page_shown(int index) {
    // Opening Downloaded refreshes the history list; opening Settings refreshes the statistics;
    // Search and Queue refresh neither.
    if (index == ShellNavigation::PAGE_DOWNLOADED && history_page) history_page->request_history_refresh();
    if (index == ShellNavigation::PAGE_SETTINGS && settings_page) settings_page->request_stats_refresh();
    // Button normalization takes the shown page's index, so it is redone on each page switch.
    normalize_tab_buttons([this](const QString& name) { return _widget_by_member(name); }, index);
    _apply_responsive_table_presets();
}

// These forward to navigation, which exists only once _build_ui has finished.
void VeltranoReactDesignQtGUI::_set_nav_index(int index) { navigation->_set_nav_index(index); }
void VeltranoReactDesignQtGUI::_bind_shortcuts() { navigation->_bind_shortcuts(); }
void VeltranoReactDesignQtGUI::_save_shortcut_settings() {
    navigation->_save_shortcut_settings(settings_page->shortcut_editors());
}
void VeltranoReactDesignQtGUI::_reset_shortcut_settings() {
    navigation->_reset_shortcut_settings(settings_page->shortcut_editors());
}
// The table of the page navigation shows, or nullptr on Settings.
QTableView* VeltranoReactDesignQtGUI::_active_table() const { return navigation->_active_table(); }
void VeltranoReactDesignQtGUI::_select_all_active_rows() { navigation->_select_all_active_rows(); }
void VeltranoReactDesignQtGUI::_invert_active_row_selection() { navigation->_invert_active_row_selection(); }
void VeltranoReactDesignQtGUI::_clear_active_selection() { navigation->_clear_active_selection(); }
void VeltranoReactDesignQtGUI::_toggle_preview_play() { search_page->preview->_toggle_preview_play(); }

// --- table layouts ----------------------------------------------------------------

void VeltranoReactDesignQtGUI::_reset_current_table_layout() {
    // No table on the Settings page: nothing happens.
    if (QTableView* table = _active_table()) table_layouts->_reset_table_layout(table);
}
// Compactness depends on the window's width alone.
bool VeltranoReactDesignQtGUI::_is_compact_table_layout() const {
    return TableLayouts::_is_compact_table_layout(width());
}
void VeltranoReactDesignQtGUI::_apply_responsive_table_presets() {
    // Returns without effect while table_layouts is still null.
    if (table_layouts) table_layouts->_apply_responsive_presets(_is_compact_table_layout());
}
void VeltranoReactDesignQtGUI::_save_table_layouts() { table_layouts->_save_table_layouts(); }

// --- queue ------------------------------------------------------------------------

void VeltranoReactDesignQtGUI::on_queue_selected() { queue->on_queue_selected(); }
void VeltranoReactDesignQtGUI::on_queue_all() { queue->on_queue_all(); }
void VeltranoReactDesignQtGUI::on_start_queue() { queue->on_start_queue(); }
void VeltranoReactDesignQtGUI::on_pause_queue() { queue->on_pause_queue(); }
void VeltranoReactDesignQtGUI::on_stop_queue() { queue->on_stop_queue(); }
void VeltranoReactDesignQtGUI::_empty_download_queue() { queue->_empty_download_queue(); }
void VeltranoReactDesignQtGUI::_clear_completed_download_rows() { queue->_clear_completed_download_rows(); }
// The click position is in the results table's coordinates, so the table is passed along with it.
void VeltranoReactDesignQtGUI::_show_results_context_menu(const QPoint& pos) {
    queue->_show_results_context_menu(search_page->results_table, pos);
}
// The keys double as text editing keys elsewhere: only the Queue page acts on them.
void VeltranoReactDesignQtGUI::_remove_selected_queue_items() { queue->_remove_selected_queue_items(); }

// --- page hooks -----------------------------------------------------------------

void VeltranoReactDesignQtGUI::_refresh_download_status_table() { queue->_refresh_download_status_table(); }
void VeltranoReactDesignQtGUI::_update_preview_playhead() { search_page->preview->_update_preview_playhead(); }
// A new session forces refreshes of the history list and of the statistics held by both the
// settings and the history pages.
void VeltranoReactDesignQtGUI::_request_session_refreshes() {
    history_page->request_history_refresh(true);
    settings_page->request_stats_refresh(true);
    history_page->request_stats_refresh(true);
}
void VeltranoReactDesignQtGUI::_set_search_loading(bool active) { search_page->_set_search_loading(active); }
void VeltranoReactDesignQtGUI::_refresh_history_location_label() {
    history_page->_refresh_history_location_label();
}
// The core's default returns 0; here the count comes from the queue controller.
int VeltranoReactDesignQtGUI::_active_download_count() const { return queue->_active_download_count(); }
void VeltranoReactDesignQtGUI::_mark_download_completion_notified() { queue->set_completion_notified(true); }
// Window's thread: the finished download's track and file path become a history payload in the
// queue controller.
void VeltranoReactDesignQtGUI::_on_download_finished(const nlohmann::json& track, const std::string& path) {
    queue->_record_completed_download_payload(track, path);
}

// --- lifecycle ------------------------------------------------------------------

void VeltranoReactDesignQtGUI::showEvent(QShowEvent* event) {
    VeltranoQtGUI::showEvent(event);
    // Everything below happens only on the first show; later shows, for example after a restore,
    // skip it.
    if (first_show_done_) return;
    first_show_done_ = true;
    _set_nav_index(ShellNavigation::PAGE_SEARCH);
    // These buttons are made visible by member name; a name not found is skipped.
    for (const char* name :
         {"search_btn", "filter_toggle_btn", "queue_sel_btn", "queue_all_btn", "prev_btn", "next_btn"}) {
        if (QWidget* button = _widget_by_member(QLatin1String(name))) button->setVisible(true);
    }
    // A zero-delay timer runs after the show event has been handled, so alignment and presets work
    // with the laid-out sizes.
    QTimer::singleShot(0, this, [this] {
        normalize_button_alignment([this](const QString& name) { return _widget_by_member(name); });
        _apply_responsive_table_presets();
    });
}

void VeltranoReactDesignQtGUI::closeEvent(QCloseEvent* event) {
    // A second close skips every step and accepts at once.
    if (_closing) {
        event->accept();
        return;
    }
    // A step that fails (an unwritable config.json, say) is logged and the
    // close goes on: the steps after it end players, threads and children.
    const auto step = [this](const char* what, const auto& run) {
        try {
            run();
        } catch (const std::exception& error) {
            _log(QStringLiteral("%1 failed at close: %2").arg(QLatin1String(what), QString::fromUtf8(error.what())));
        }
    };
    step("Hiding notices", [this] { reporter->_clear_toasts(); });
    step("Saving table layouts", [this] { _save_table_layouts(); });
    // From here closing() reports true and the destructor no longer flushes the queue itself.
    _closing = true;
    step("Saving window geometry", [this] { _save_window_geometry_for_startup(); });
    // The preview player stops with its strip.
    step("Stopping the search", [this] { search_page->cancel_search(); });
    step("Stopping the preview", [this] { search_page->preview->player->stop(); });
    // Finished downloads whose completion has not been handled yet still get
    // their history record: the durable lane outlives the pool's shutdown.
    step("Recording finished downloads", [this] { queue->_record_completed_downloads_to_history(); });
    // Waiting and running entries alike: the next start brings them back as waiting.
    step("Saving the queue", [this] { queue->_flush_queue_file(); });
    // The pool stops before the engine's workers do.
    background->shutdown();
    // The engine's workers are stopped; download_loop_ended() reports false if they did not end
    // within the wait.
    _stop_download_loop();
    // A second pass records downloads that finished while the download loop was stopping.
    step("Recording finished downloads", [this] { queue->_record_completed_downloads_to_history(); });
    // The wait is bounded by HISTORY_WRITE_CLOSE_WAIT_MS; on timeout it only logs and the close
    // still proceeds.
    if (!background->wait_for_durable(HISTORY_WRITE_CLOSE_WAIT_MS))
        _log(QStringLiteral("History writes still running at close"));
    event->accept();
}

void VeltranoReactDesignQtGUI::resizeEvent(QResizeEvent* event) {
    VeltranoQtGUI::resizeEvent(event);
    // Width decides the compact presets, so they are recomputed on every resize, and a visible
    // toast is moved to stay placed on the window.
    _apply_responsive_table_presets();
    if (reporter->active_toast()) reporter->_position_toast(reporter->active_toast());
}

void VeltranoReactDesignQtGUI::moveEvent(QMoveEvent* event) {
    VeltranoQtGUI::moveEvent(event);
    // The toast is positioned against the window, so moving the window repositions it; with no
    // active toast nothing happens.
    if (reporter->active_toast()) reporter->_position_toast(reporter->active_toast());
}

}  // namespace veltrano
