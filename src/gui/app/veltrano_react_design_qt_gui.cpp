/*
 * Builds the main window on top of VeltranoQtGUI. The constructor lays out the side bar and four
 * pages in a tab widget whose tab bar is hidden, then creates the queue engine and its controller.
 * It wires pages together through signals and callback members: search feeds the queue, finished
 * downloads feed history, and settings reach history and navigation. Widgets are found by name
 * through members_, which is merged from each page's own map, and a timer calls _tick for as long
 * as the window lives. Closing runs an ordered shutdown: save state, stop search and preview,
 * record finished downloads, flush the queue, stop background work and the download loop, then
 * wait for durable writes before clearing the download journal.
 */
#include "gui/app/veltrano_react_design_qt_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "config/config_manager.h"
#include "config/settings_keys.h"
#include "downloader/download_journal.h"
#include "downloader/downloader.h"
#include "gui/app/link_drop.h"
#include "gui/app/link_intake.h"
#include "gui/app/shell_navigation.h"
#include "gui/app/side_bar.h"
#include "gui/app/window_progress_title.h"
#include "gui/foundation/style/size_normalization.h"
#include "gui/foundation/table_layouts.h"
#include "gui/foundation/window_geometry.h"
#include "gui/history/history_page.h"
#include "gui/history/history_statistics.h"
#include "gui/search/preview_strip.h"
#include "gui/media/qt_preview_player.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_engine.h"
#include "gui/queue/queue_page.h"
#include "gui/queue/queue_wiring.h"
#include "gui/foundation/key_notation.h"
#include "gui/queue/queue_rows.h"
#include "gui/search/link_playlist_files.h"
#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "gui/search/store_links.h"
#include "gui/services/gui_services.h"
#include "gui/services/status_reporter.h"
#include "gui/services/store_session.h"
#include "gui/settings/settings_page.h"
#include "gui/widgets/row_hover_table_view.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

VeltranoReactDesignQtGUI::VeltranoReactDesignQtGUI(const QString& config_path, QWidget* parent)
    : VeltranoQtGUI(config_path, parent) {
    // 7. The shell and its pages, 8. style, icons and the pages' connections.
    _build_ui();
    // Names resolve against members_, which _build_ui has just filled; any name that no page
    // exposes yields nullptr.
    const WidgetLookup lookup = [this](const QString& name) { return _widget_by_member(name); };
    apply_main_style(this, lookup);
    apply_button_icons(lookup);
    // Both wiring steps need queue and search_page->store_links, so they can only run after
    // _build_ui.
    _connect_pages();
    _connect_links_and_progress();
    // 9. The UI event pump.
    _poll_timer = new QTimer(this);
    _poll_timer->setInterval(POLL_INTERVAL_MS);
    // Each timeout of this timer calls _tick for the rest of the window's life.
    connect(_poll_timer, &QTimer::timeout, this, &VeltranoReactDesignQtGUI::_tick);
    _poll_timer->start();
    // 10. Nothing is usable until the session starts.
    centralWidget()->setEnabled(false);
    // 11. Icons once more, after every page has settled its buttons.
    apply_button_icons(lookup);
    // 12. The queue the last run saved comes back (off the window's thread).
    queue->_restore_saved_queue();
}

// _closing is set only by closeEvent, and that path has already flushed the queue file.
VeltranoReactDesignQtGUI::~VeltranoReactDesignQtGUI() {
    // A window destroyed without a close still leaves its queue on disk.
    if (!_closing && queue) {
        try {
            // Any exception is swallowed, because a destructor must not let it escape.
            queue->_flush_queue_file();
        } catch (const std::exception&) {
        }
    }
    // Before the pages it drives and the engine adapter it reads go away.
    delete queue;
    // Cleared so that anything checking queue later in destruction finds it gone rather than
    // dangling.
    queue = nullptr;
}

// Order matters: the side bar needs the reporter, the queue controller needs downloads_page and
// the side bar's progress widget, and navigation needs the queue and table_layouts.
void VeltranoReactDesignQtGUI::_build_ui() {
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    side_bar = new SideBar(*reporter, central);
    row->addWidget(side_bar, 0);
    row->addWidget(_build_main_panel(), 1);
    setCentralWidget(central);
    reporter->build_hidden_labels();

    queue_engine = std::make_unique<DownloaderQueueEngine>(
        *downloader, [this](const nlohmann::json& track, const std::string& quality) {
            // The engine wraps the downloader and hands each track and quality it starts to
            // _hand_over_download.
            _hand_over_download(track, quality);
        });
    queue = build_queue_controller(*services, *queue_engine, downloads_page, side_bar->nav_downloads_progress, this);

    members_ = search_page->members();
    // std::map::merge skips keys already present, so when two pages expose the same member name,
    // the earlier page's widget is kept, with search first.
    members_.merge(downloads_page->members());
    members_.merge(history_page->members());
    members_.merge(settings_page->members());

    // Saved header layouts, restored as each table gets its columns.
    table_layouts = new TableLayouts(this);
    // A layout message goes to both the status line and a notice in the layout category.
    table_layouts->set_status = [this](const QString& text) {
        _set_status(text);
        reporter->notice(NoticeCategory::layout, QStringLiteral("info"), QStringLiteral("Table Layout"), text);
    };
    // Compact mode is judged from the window's width at the moment of each call, not cached.
    table_layouts->compact_now = [this] { return TableLayouts::_is_compact_table_layout(width()); };
    table_layouts->run_store_job = [this](std::function<void()> job) {
        // Layout saves use the durable lane, so they still run in order during a close; the done
        // callback is empty and a failure is reported with this prefix.
        background->submit_durable_typed(this, std::move(job), [] {}, QStringLiteral("Saving table layout failed"));
    };
    // Each table is restored only after its page exists, using its own preset as the default.
    table_layouts->_restore_table_layout(search_page->results_table, TableLayouts::search_results_preset());
    table_layouts->_restore_table_layout(downloads_page->downloads_table, TableLayouts::downloads_preset());
    table_layouts->_restore_table_layout(history_page->history_table, TableLayouts::history_preset());
    _bind_navigation();
}

QWidget* VeltranoReactDesignQtGUI::_build_main_panel() {
    // The panel has no parent here; it is reparented when _build_ui adds it to the row layout.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("mainPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    content_tabs = new QTabWidget(panel);
    content_tabs->setObjectName(QStringLiteral("contentTabs"));
    content_tabs->setDocumentMode(true);
    // The side bar is the only page switcher shown to the user.
    content_tabs->tabBar()->hide();
    // The sidebar switches pages; Tab would otherwise end on the hidden tab bar and stay there.
    content_tabs->setFocusPolicy(Qt::NoFocus);
    content_tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    search_page = new SearchPage(*services, content_tabs);
    downloads_page = new QueuePage(content_tabs);
    history_page = new HistoryPage(*services, content_tabs);
    settings_page = new SettingsPage(*services, content_tabs);
    // The addTab order fixes the indices 0 to 3 that the ShellNavigation::PAGE_* values and the
    // currentIndex() comparisons rely on.
    content_tabs->addTab(search_page, QStringLiteral("Search"));
    content_tabs->addTab(downloads_page, QStringLiteral("Queue"));
    content_tabs->addTab(history_page, QStringLiteral("Downloaded"));
    content_tabs->addTab(settings_page, QStringLiteral("Settings"));
    // Stretch 1 gives the pages all spare height; the activity log below them takes only what it
    // needs.
    column->addWidget(content_tabs, 1);

    reporter->build_activity_log(panel, column);
    return panel;
}

void VeltranoReactDesignQtGUI::_connect_pages() {
    // Search → Queue: what to queue, and the results' context menu.
    connect(search_page, &SearchPage::show_requested, this, [this] { _set_nav_index(ShellNavigation::PAGE_SEARCH); });
    connect(search_page, &SearchPage::queue_selected_requested, queue, &QueueController::on_queue_selected);
    connect(search_page, &SearchPage::queue_all_requested, queue, &QueueController::on_queue_all);
    connect(search_page, &SearchPage::queue_start_requested, queue, &QueueController::on_start_queue);
    connect(search_page, &SearchPage::queue_pause_requested, queue, &QueueController::on_pause_queue);
    connect(search_page, &SearchPage::queue_stop_requested, queue, &QueueController::on_stop_queue);
    // The search page reads the pause state on demand through this callback instead of tracking it
    // itself.
    search_page->queue_paused = [this] { return queue->dispatcher().paused(); };
    // The controller pulls the selected tracks or the current page's tracks only when a queue
    // action fires.
    queue->selected_tracks = [this] { return search_page->selected_tracks(); };
    queue->page_tracks = [this] { return search_page->current_page_tracks(); };
    queue->queue_page_shown = [this] { return content_tabs->currentIndex() == ShellNavigation::PAGE_QUEUE; };
    queue->record_sources.key_display = [this](const nlohmann::json& track) {
        // The key is shown in whatever notation the results model currently uses.
        return _get_track_key_display(track, search_page->results_model()->key_notation()).toStdString();
    };
    _connect_playlist_files();
    // Queue → Downloaded: finished downloads are recorded and listed.
    connect(this, &VeltranoQtGUI::download_finished, queue, &QueueController::_record_completed_download_payload);
    queue->request_history_refresh = [this] { history_page->request_history_refresh(); };
    queue->request_stats_refresh = [this] { history_page->request_stats_refresh(); };
    // Downloaded ↔ Settings: the statistics, and the folder label after a save.
    connect(history_page->statistics, &HistoryStatistics::statistics_changed, settings_page,
            &SettingsPage::show_statistics);
    // The statistics already wait 150 ms before announcing the busy state.
    connect(history_page->statistics, &HistoryStatistics::statistics_loading, settings_page->settings_loading_lbl,
            &QWidget::setVisible);
    // The force flag is passed through, so Settings can request a refresh even if statistics are
    // cached.
    connect(settings_page, &SettingsPage::stats_refresh_requested, history_page,
            [this](bool force) { history_page->request_stats_refresh(force); });
    connect(settings_page, &SettingsPage::download_folder_saved, history_page,
            &HistoryPage::_refresh_history_location_label);
    // The shortcut editors are read when the signal fires, so unsaved edits are what get saved or
    // reset.
    connect(settings_page, &SettingsPage::shortcuts_save_requested, navigation,
            [this] { navigation->_save_shortcut_settings(settings_page->shortcut_editors()); });
    connect(settings_page, &SettingsPage::shortcuts_reset_requested, navigation,
            [this] { navigation->_reset_shortcut_settings(settings_page->shortcut_editors()); });
    // A started session always forces a fresh statistics load.
    connect(session, &StoreSession::session_started, settings_page, [this] { settings_page->request_stats_refresh(true); });
}

void VeltranoReactDesignQtGUI::_connect_playlist_files() {
    // Search → Queue → the link's playlist file: what of a link was queued, and how it ended.
    LinkPlaylistFiles* files = search_page->store_links ? search_page->store_links->playlist_files : nullptr;
    // Without store links or playlist files there is nothing to keep in step, so no connections
    // are made.
    if (files == nullptr) return;
    QueueDispatcher* dispatcher = &queue->dispatcher();
    files->download_folder = [this] {
        std::string folder = trim(services->config.get_string(settings::DOWNLOAD_FOLDER));
        // Example: an empty or blank configured folder falls back to the engine's own folder, and
        // the result is then user-expanded.
        if (folder.empty()) folder = services->engine.dl_folder();
        return expand_user(folder);
    };
    files->retries_pending = [dispatcher] { return dispatcher->auto_retry_scheduled(); };
    // An id counts as queued when it is either dispatched already or still waiting among the
    // pending entries.
    files->in_queue = [dispatcher](long long id) {
        const auto& pending = dispatcher->pending_downloads();
        return dispatcher->dispatched_download_ids().count(id) > 0 ||
               std::any_of(pending.begin(), pending.end(), [id](const auto& entry) { return entry.first == id; });
    };
    // Once the queue's already-downloaded check has come back: the tracks are queued by then.
    connect(dispatcher, &QueueDispatcher::tracks_checked, files,
            [files](const std::vector<nlohmann::json>& tracks, const std::map<long long, std::string>& present) {
                // Each checked track is classified: still in the queue is queued, found on disk is
                // present along with its file path, and anything else is refused.
                files->tracks_queued(tracks, [files, &present](long long id) {
                    using State = LinkPlaylistFiles::Queued::State;
                    if (files->in_queue(id)) return LinkPlaylistFiles::Queued{State::queued, {}};
                    if (const auto file = present.find(id); file != present.end())
                        return LinkPlaylistFiles::Queued{State::present, file->second};
                    return LinkPlaylistFiles::Queued{State::refused, {}};
                });
            });
    // Every batch of changed rows is translated into the playlist files' row type: the id, whether
    // the row has ended, and the file path.
    connect(dispatcher, &QueueDispatcher::rows_changed, files, [files](const std::vector<QueueRow>& rows) {
        std::vector<LinkPlaylistFiles::Row> ended;
        ended.reserve(rows.size());
        for (const QueueRow& row : rows)
            // Failed by its kind (a restored failure's text may read like anything).
            ended.push_back(
                {row.track_id, row.failed || _is_done_download_status(row.status), row.file_path.toStdString()});
        files->rows_changed(ended);
    });
    // Each queue state change lets the playlist files settle.
    connect(dispatcher, &QueueDispatcher::state_changed, files, &LinkPlaylistFiles::settle);
}

void VeltranoReactDesignQtGUI::_connect_links_and_progress() {
    link_intake = new LinkIntake(this);
    // Links from any source switch to the Search page before they are resolved into tracks there.
    link_intake->run = [this](const QStringList& links) {
        _set_nav_index(ShellNavigation::PAGE_SEARCH);
        search_page->store_links->add_tracks_from_links(links);
    };
    // The intake is marked ready only once sign-in has finished.
    connect(session, &StoreSession::sign_in_finished, link_intake, [this] { link_intake->set_ready(); });
    link_drop = new LinkDrop(this);
    // Dropped links take the same path as every other link, through the intake.
    link_drop->on_links = [this](const QStringList& links) { link_intake->add(links); };
    // A refused drop is explained both on the status line and as a warning notice.
    link_drop->explain = [this](const QString& title, const QString& text) {
        services->status(text);
        services->notify(QStringLiteral("warn"), title, text);
    };
    progress_title = new WindowProgressTitle(this);
    // The reporter's tray icon, where the desktop has a tray.
    progress_title->set_tray_icon(findChild<QSystemTrayIcon*>());
    // From here on, every count change from the dispatcher updates the title.
    progress_title->follow(queue->dispatcher());
}

void VeltranoReactDesignQtGUI::_bring_to_front() {
    // Before the first show the sign-in dialog is what the user has to see.
    if (isVisible()) {
        // Clears only the minimized bit and adds the active bit, so maximized or full-screen state
        // survives.
        if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        raise();
        activateWindow();
    }
    // The modal is raised after the window so it ends up on top of it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void VeltranoReactDesignQtGUI::_bind_navigation() {
    // Navigation selects page 0; the shortcuts come last.
    navigation = new ShellNavigation(this, *config, *background);
    navigation->set_status = [this](const QString& text) { _set_status(text); };
    // Opening Downloaded refreshes the history and opening Settings refreshes the statistics;
    // every page change re-normalizes that page's tab buttons and reapplies the table presets.
    navigation->on_page_shown = [this](int index) {
        if (index == ShellNavigation::PAGE_DOWNLOADED) history_page->request_history_refresh();
        if (index == ShellNavigation::PAGE_SETTINGS) settings_page->request_stats_refresh();
        normalize_tab_buttons([this](const QString& name) { return _widget_by_member(name); }, index);
        _apply_responsive_table_presets();
    };
    // Pages, the queue and table layouts are handed to navigation before the nav buttons are
    // bound.
    navigation->_bind_pages({search_page, downloads_page, history_page, queue, table_layouts});
    navigation->_bind_nav(content_tabs, side_bar->nav_buttons());
    navigation->_bind_shortcuts();
}

// Lookup is exact and case-sensitive, over names that were merged once in _build_ui.
QWidget* VeltranoReactDesignQtGUI::_widget_by_member(const QString& member_name) const {
    const auto found = members_.find(member_name);
    return found == members_.end() ? nullptr : found->second;
}

void VeltranoReactDesignQtGUI::_set_nav_index(int index) { navigation->_set_nav_index(index); }

// Does nothing while table_layouts is still null.
void VeltranoReactDesignQtGUI::_apply_responsive_table_presets() {
    if (table_layouts) table_layouts->_apply_responsive_presets(TableLayouts::_is_compact_table_layout(width()));
}

// --- lifecycle ------------------------------------------------------------------

void VeltranoReactDesignQtGUI::showEvent(QShowEvent* event) {
    VeltranoQtGUI::showEvent(event);
    // Everything below runs only on the first show; later shows just pass through to the base
    // class.
    if (first_show_done_) return;
    first_show_done_ = true;
    _set_nav_index(ShellNavigation::PAGE_SEARCH);
    // A new user starts by typing a search.
    search_page->search_input->setFocus(Qt::OtherFocusReason);
    // These buttons are forced visible once, at the first show.
    for (const char* name :
         {"search_btn", "filter_toggle_btn", "queue_sel_btn", "queue_all_btn", "prev_btn", "next_btn"}) {
        if (QWidget* button = _widget_by_member(QLatin1String(name))) button->setVisible(true);
    }
    // Queued to run once control returns to the event loop after this event, when the shown
    // widgets have their sizes.
    QTimer::singleShot(0, this, [this] {
        normalize_button_alignment([this](const QString& name) { return _widget_by_member(name); });
        _apply_responsive_table_presets();
    });
}

void VeltranoReactDesignQtGUI::closeEvent(QCloseEvent* event) {
    // A second close request after shutdown has begun is accepted without repeating the steps.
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
            background->log(
                QStringLiteral("%1 failed at close: %2").arg(QLatin1String(what), QString::fromUtf8(error.what())));
        }
    };
    step("Hiding notices", [this] { reporter->_clear_toasts(); });
    step("Saving table layouts", [this] { table_layouts->_save_table_layouts(); });
    // Set after the layouts are saved and before the session closes; it also stops the destructor
    // from flushing the queue a second time.
    _closing = true;
    session->close();
    step("Saving window geometry", [this] { window_geometry->_save_window_geometry_for_startup(); });
    // The preview player stops with its strip.
    step("Stopping the search", [this] { search_page->cancel_search(); });
    step("Stopping the preview", [this] { search_page->preview->player->stop(); });
    // Finished downloads whose completion has not been handled yet still get
    // their history record: the durable lane outlives the pool's shutdown.
    step("Recording finished downloads", [this] { queue->_record_completed_downloads_to_history(); });
    // Waiting and running entries alike: the next start brings them back as waiting.
    step("Saving the queue", [this] { queue->_flush_queue_file(); });
    // Shutdown drops pool jobs that have not started and stops new results, but the durable lane
    // keeps going.
    background->shutdown();
    _stop_download_loop();
    // Second pass, after the download loop has stopped, catches downloads that finished in
    // between.
    step("Recording finished downloads", [this] { queue->_record_completed_downloads_to_history(); });
    // The wait is bounded by history_write_close_wait_ms (10000 ms by default); the journal is
    // cleared only when the durable lane has fully drained.
    if (!background->wait_for_durable(history_write_close_wait_ms))
        background->log(QStringLiteral("History writes still running at close"));
    else  // every finished download has its record now
        clear_download_journal(download_journal_path(config->config_path()));
    event->accept();
}

void VeltranoReactDesignQtGUI::resizeEvent(QResizeEvent* event) {
    VeltranoQtGUI::resizeEvent(event);
    // A resize can cross the compact-width threshold, so the presets are reapplied and the toast
    // is moved to keep its place.
    _apply_responsive_table_presets();
    if (reporter->active_toast()) reporter->_position_toast(reporter->active_toast());
}

void VeltranoReactDesignQtGUI::moveEvent(QMoveEvent* event) {
    // A visible toast is repositioned so it follows the window.
    VeltranoQtGUI::moveEvent(event);
    if (reporter->active_toast()) reporter->_position_toast(reporter->active_toast());
}

}  // namespace veltrano
