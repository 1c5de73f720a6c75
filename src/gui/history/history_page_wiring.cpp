// The Downloaded page wired to the window's services: status and notices,
// the engine's folder, cover art, and reloads when the session changes.
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "downloader/downloader.h"
#include "gui/foundation/background_work.h"
#include "gui/history/history_page.h"
#include "gui/history/history_table_model.h"
#include "gui/foundation/key_notation.h"
#include "gui/services/gui_services.h"
#include "gui/services/status_reporter.h"
#include "gui/services/store_session.h"
#include "gui/services/track_artwork.h"

namespace veltrano {

// Delegates to the store-level constructor, then fills the page's callback slots from the shared
// services; the lambdas keep raw pointers to the services and their members, so these must outlive
// the page.
HistoryPage::HistoryPage(const GuiServices& services, QWidget* parent)
    : HistoryPage(services.history, services.config, services.work, parent) {
    const GuiServices* shared = &services;
    TrackArtwork* artwork = &services.artwork;
    set_status = [shared](const QString& text) { shared->status(text); };
    // The page's notices are its own, not the queue's: the queue's switch leaves them on.
    toast_queue_event = [reporter = &services.reporter](const QString& kind, const QVariantMap& payload) {
        reporter->notice(NoticeCategory::history, kind, payload.value(QStringLiteral("title")).toString(),
                         payload.value(QStringLiteral("detail")).toString());
    };
    // The folder is asked of the engine on every call, so a changed download folder is picked up
    // without rewiring.
    engine_folder = [engine = &services.engine] { return engine->dl_folder(); };
    warn_lasting = [reporter = &services.reporter](const QString& key, const QString& title, const QString& body) {
        reporter->show_lasting_notice(key, QStringLiteral("warn"), title, body);
    };
    connect(&services.reporter, &StatusReporter::history_location_changed, this,
            &HistoryPage::_refresh_history_location_label);
    // Filled once now, so the label is correct before the first history_location_changed signal
    // arrives.
    _refresh_history_location_label();

    // The model calls these hooks only while painting, for the title icon and the key column's
    // colour.
    history_model->track_icon = [artwork](const nlohmann::json& track) { return artwork->icon_for_track(track); };
    history_model->key_color = [](const QString& key) { return _key_color(key); };
    schedule_history_art_prefetch = [artwork](const std::vector<nlohmann::json>& payloads) {
        artwork->_schedule_history_art_prefetch(payloads);
    };
    // Only a successful load repaints; the refresh goes by track id, so every row of that track
    // gets the new icon.
    connect(artwork, &TrackArtwork::art_arrived, this, [this](long long id, bool loaded) {
        if (loaded) history_model->refresh_track_art(id);
    });
    // Another account's downloads, or the first listing after signing in.
    connect(&services.session, &StoreSession::session_started, this, [this] {
        // Both requests are forced, so the listing and the statistics are rebuilt from the new
        // session's history.
        request_history_refresh(true);
        request_stats_refresh(true);
    });
}

// Maps object names to the page's own child widgets, so callers can look each one up by name.
std::map<QString, QWidget*> HistoryPage::members() const {
    return {
        {QStringLiteral("history_search_input"), history_search_input},
        {QStringLiteral("history_sort_btn"), history_sort_btn},
        {QStringLiteral("history_clear_all_btn"), history_clear_all_btn},
    };
}

}  // namespace veltrano
