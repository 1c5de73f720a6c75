// The Search page wired to the window's services: the search itself, the
// preview strip under the results and the store-link strip above them.
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "config/config_manager.h"
#include "config/settings_keys.h"
#include "gui/foundation/background_work.h"
#include "gui/search/preview_strip.h"
#include "gui/search/filter_strip.h"
#include "gui/foundation/key_notation.h"
#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "gui/search/store_links.h"
#include "gui/services/gui_services.h"
#include "gui/services/status_reporter.h"
#include "gui/services/store_session.h"
#include "gui/services/track_artwork.h"
#include "gui/widgets/row_hover_table_view.h"

#include <memory>

namespace veltrano {

// Delegates to the widget-building constructor, then hands the page its services. The lambdas
// capture a pointer to services, so the GuiServices object must outlive the page.
SearchPage::SearchPage(const GuiServices& services, QWidget* parent) : SearchPage(parent) {
    const GuiServices* shared = &services;
    // Status text goes straight to the shared services. notify and recover_session start empty and
    // are set just below.
    SearchServices search{&services.api, &services.work, &services.artwork,
                          [shared](const QString& text) { shared->status(text); }, {}, {}, {}};
    search.notify = [shared](const QString& level, const QString& title, const QString& detail) {
        shared->notify(level, title, detail);
    };
    // The retry callback is passed on unchanged to the session's recover.
    search.recover_session = [shared](std::function<void(bool)> retry) { shared->session.recover(std::move(retry)); };
    attach_services(std::move(search));
    results_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click on the table opens the menu from _build_results_menu at the click point.
    connect(results_table, &QWidget::customContextMenuRequested, this, &SearchPage::show_results_menu);
    // The buttons are connected signal to signal, so they emit the same requests as the Add
    // Selected and Add Visible Page menu entries.
    connect(queue_sel_btn, &QPushButton::clicked, this, &SearchPage::queue_selected_requested);
    connect(queue_all_btn, &QPushButton::clicked, this, &SearchPage::queue_all_requested);
    _attach_preview(services);
    _attach_store_links(services);
}

// Builds a fresh menu for each request, so its enabled states match the current selection and
// queue. The unique_ptr deletes the menu once exec returns.
void SearchPage::show_results_menu(const QPoint& pos) {
    std::unique_ptr<QMenu> menu(_build_results_menu());
    // The position arrives in viewport coordinates, so it is mapped to the screen from the
    // viewport rather than from the table.
    QAction* chosen = menu->exec(results_table->viewport()->mapToGlobal(pos));
    // exec returns null when the menu is dismissed without a choice.
    if (chosen == nullptr) return;
    // Entries are told apart by the object names that _build_results_menu gives them. The "pause"
    // entry emits queue_pause_requested whether it reads Pause or Resume.
    const QString name = chosen->objectName();
    if (name == QLatin1String("add_selected")) emit queue_selected_requested();
    else if (name == QLatin1String("add_page")) emit queue_all_requested();
    else if (name == QLatin1String("start")) emit queue_start_requested();
    else if (name == QLatin1String("pause")) emit queue_pause_requested();
    else if (name == QLatin1String("stop")) emit queue_stop_requested();
}

// Returns a menu parented to the table, which the caller deletes. show_results_menu matches
// entries by object name, so a name changed here must be changed there too.
QMenu* SearchPage::_build_results_menu() {
    auto* menu = new QMenu(results_table);
    QStyle* style = results_table->style();
    const auto add = [menu](const QIcon& icon, const QString& text, const char* name) {
        QAction* action = menu->addAction(icon, text);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    // Entries that would only answer "nothing to queue" are shown disabled.
    const QItemSelectionModel* selection = results_table->selectionModel();
    add(style->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Add Selected to Queue"), "add_selected")
        ->setEnabled(selection != nullptr && selection->hasSelection());
    add(style->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Add Visible Page to Queue"), "add_page")
        ->setEnabled(results_model_->rowCount() > 0);
    menu->addSeparator();
    add(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Start Queue"), "start");
    // When queue_paused is unset, the entry reads Pause Queue.
    if (queue_paused && queue_paused())
        add(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Resume Queue"), "pause");
    else
        add(style->standardIcon(QStyle::SP_MediaPause), QStringLiteral("Pause Queue"), "pause");
    add(style->standardIcon(QStyle::SP_MediaStop), QStringLiteral("Stop / Clear Waiting"), "stop");
    return menu;
}

// Wires the preview strip to the artwork, background work, configuration and the table's current
// row. The connections use preview as their context, so they end when the preview is destroyed.
void SearchPage::_attach_preview(const GuiServices& shared) {
    TrackArtwork* artwork = &shared.artwork;
    connect(artwork, &TrackArtwork::art_arrived, preview, [this](long long id, bool loaded) {
        // Cover art that failed to load, or that belongs to a track other than the one shown, is
        // ignored.
        if (!loaded || preview->shown_track_id() != id) return;
        if (const auto track = preview->_selected_track(); track) preview->_set_preview_cover(*track);
    });
    BackgroundWork* work = &shared.work;
    StatusReporter* reporter = &shared.reporter;
    PreviewServices services;
    services.api = &shared.api;
    services.submit = SubmitHook::to(*work);
    services.set_status = [reporter](const QString& text) { reporter->_set_status(text); };
    services.log = [work](const QString& text) { work->log(text); };
    // Read on a pool thread: the configuration store is thread-safe.
    services.download_quality_key = [config = &shared.config] {
        return quality_for_download_level(config->get_string("download_quality_level", "4"));
    };
    // Reads the table's current index, not its selection, so with several rows selected the
    // preview follows the focused row. With no current index it gives nullopt.
    services.selected_track = [this]() -> std::optional<nlohmann::json> {
        const QModelIndex current = results_table->currentIndex();
        if (!current.isValid()) return std::nullopt;
        return results_model()->track_at(current.row());
    };
    services.track_icon = [artwork](const nlohmann::json& track) { return artwork->_get_track_icon(track); };
    services.track_key_display = [this](const nlohmann::json& track) {
        // Keys follow whatever notation the results model uses at the time of the call.
        return _get_track_key_display(track, results_model()->key_notation());
    };
    services.prefetch_track_art = [artwork](const nlohmann::json& track) {
        // The single track is wrapped in a list, because the prefetch takes a list.
        artwork->_schedule_visible_page_art_prefetch({track});
    };
    services.cache_dir = shared.cache_dir;
    preview->attach(std::move(services));
    // The play button starts in its not-playing state.
    preview->_set_play_button_state(false);
    // Each tick of the background work moves the preview's playhead.
    connect(work, &BackgroundWork::ticked, preview, [this] { preview->_update_preview_playhead(); });
}

// Builds the store-link controller over the link input. The key notation is read from the key
// combo on each call, so links shown later use the format chosen at that time.
void SearchPage::_attach_store_links(const GuiServices& shared) {
    TrackArtwork* artwork = &shared.artwork;
    const GuiServices* services = &shared;
    StoreLinkServices links;
    links.api = &shared.api;
    links.config = &shared.config;
    links.submit = SubmitHook::to(shared.work);
    links.set_status = [services](const QString& text) { services->status(text); };
    links.show_tracks_in_search_results = [this](std::vector<nlohmann::json> tracks, QString text) {
        _show_tracks_in_search_results(std::move(tracks), text);
    };
    links.track_icon = [artwork](const nlohmann::json& track) { return artwork->_get_track_icon(track); };
    links.keys.notation = [this] { return key_conv_combo->currentText(); };
    links.keys.to_camelot = [](const QString& key) { return _to_camelot(key); };
    links.keys.camelot_to_open = [](const QString& key) { return _camelot_to_open(key); };
    links.keys.key_color = [](const QString& key) { return _key_color(key); };
    links.notify = [services](const QString& level, const QString& title, const QString& detail) {
        services->notify(level, title, detail);
    };
    links.dialog_parent = this;
    // Parented to the page, so it is deleted with the page.
    store_links = new StoreLinks(url_add_input, std::move(links), this);
    connect(add_tracks_url_btn, &QPushButton::clicked, store_links, &StoreLinks::on_add_tracks_from_url);
    // Return in the link box does what its first button does, as in the search box.
    connect(url_add_input, &QLineEdit::returnPressed, store_links, &StoreLinks::on_add_tracks_from_url);
    connect(add_playlist_url_btn, &QPushButton::clicked, store_links, &StoreLinks::on_add_playlist_from_url);
}

// Maps each name to its widget. It reaches into the filter panel and the preview, so both must
// exist before this is called.
std::map<QString, QWidget*> SearchPage::members() const {
    return {
        {QStringLiteral("search_input"), search_input},
        {QStringLiteral("search_btn"), search_btn},
        {QStringLiteral("page_lbl"), page_lbl},
        {QStringLiteral("filter_toggle_btn"), filter_toggle_btn},
        {QStringLiteral("per_page_lbl"), per_page_lbl},
        {QStringLiteral("results_per_page_combo"), results_per_page_combo},
        {QStringLiteral("key_conv_combo"), key_conv_combo},
        {QStringLiteral("prev_btn"), prev_btn},
        {QStringLiteral("next_btn"), next_btn},
        {QStringLiteral("filter_release_date_combo"), filter_panel->filter_release_date_combo},
        {QStringLiteral("filter_genre_btn"), filter_panel->filter_genre_btn},
        {QStringLiteral("filter_key_btn"), filter_panel->filter_key_btn},
        {QStringLiteral("count_lbl"), count_lbl},
        {QStringLiteral("queue_sel_btn"), queue_sel_btn},
        {QStringLiteral("queue_all_btn"), queue_all_btn},
        {QStringLiteral("url_add_input"), url_add_input},
        {QStringLiteral("add_tracks_url_btn"), add_tracks_url_btn},
        {QStringLiteral("add_playlist_url_btn"), add_playlist_url_btn},
        {QStringLiteral("play_btn"), preview->play_btn},
    };
}

}  // namespace veltrano
