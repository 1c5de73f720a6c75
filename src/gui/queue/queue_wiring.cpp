/*
 * Builds the Queue page's controller and fills its callback slots from the window's services.
 * Status text, toasts and notices go to the reporter, sign-in checks and recovery go to the
 * session, and cover icons come from the artwork service. The history writes, the queue file and
 * the already-downloaded check all run through runners made by durable, which submits each job to
 * BackgroundWork with the controller as receiver. Every lambda holds raw pointers into services,
 * so the services must outlive the controller.
 */
#include "gui/queue/queue_wiring.h"

#include <QLabel>
#include <QPushButton>

#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_page.h"
#include "gui/services/gui_services.h"
#include "gui/services/status_reporter.h"
#include "gui/services/store_session.h"
#include "gui/services/track_artwork.h"
#include "queue/queue_file.h"

namespace veltrano {

// The page's seven queue controls, looked up by name.
std::map<QString, QWidget*> QueuePage::members() const {
    return {
        {QStringLiteral("active_dl_lbl"), active_dl_lbl},
        {QStringLiteral("dl_start_queue_btn"), dl_start_queue_btn},
        {QStringLiteral("dl_pause_queue_btn"), dl_pause_queue_btn},
        {QStringLiteral("dl_remove_selected_btn"), dl_remove_selected_btn},
        {QStringLiteral("dl_empty_queue_btn"), dl_empty_queue_btn},
        {QStringLiteral("dl_stop_queue_btn"), dl_stop_queue_btn},
        {QStringLiteral("dl_retry_failed_btn"), dl_retry_failed_btn},
    };
}

QueueController* build_queue_controller(const GuiServices& services, QueueEngine& engine, QueuePage* page,
                                        CircularQueueProgress* ring, QObject* parent) {
    // Raw pointers taken from services below are captured by the callbacks, so services must
    // outlive the returned controller.
    auto* queue = new QueueController(services.config, services.api, services.history, engine, page, ring, parent);
    const GuiServices* shared = &services;
    StatusReporter* reporter = &services.reporter;
    BackgroundWork* work = &services.work;
    queue->set_status = [reporter](const QString& text, StatusKind kind) { reporter->set_status(text, kind); };
    queue->set_download_notice = [reporter](const QString& text) { reporter->_set_download_notice(text); };
    queue->toast_event = [reporter](const QString& kind, const QVariantMap& payload) {
        reporter->_toast_queue_event(kind, payload);
    };
    queue->notify_complete = [reporter](int done, int failed) { reporter->_notify_downloads_complete(done, failed); };
    // The history file is written off the window's thread, like every other file access.
    // Outcomes go to the controller while it lives (it owns the dispatcher), and to nobody after closing.
    const auto durable = [work, queue](const QString& error_prefix) {
        // Each call of durable gives a runner with its own error prefix, matching QueueStore's
        // Runner shape: a job plus a done taking an error text.
        return [work, queue, error_prefix](std::function<void()> job, std::function<void(const QString&)> done) {
            // Success reaches done as an empty string, which callers read as success; a failure
            // with an empty message becomes "unknown error", so it is never mistaken for success.
            work->submit_durable_typed(
                Receiver(queue), std::move(job), [done] { done(QString()); }, error_prefix,
                [done](const QString& error) { done(error.isEmpty() ? QStringLiteral("unknown error") : error); });
        };
    };
    queue->run_history_job = durable(QStringLiteral("History update failed"));
    // The queue file: written on the same ordered lane as the history, so the last write lands last.
    queue->set_queue_file(queue_file_path(services.config.config_path()));
    queue->run_file_job = durable(QStringLiteral("Queue file"));
    // The already-downloaded check reads the history file: on the same lane,
    // behind the history writes it must see.
    queue->dispatcher().run_check_job = durable(QStringLiteral("Already downloaded check"));
    queue->notify_user = [shared](const QString& level, const QString& title, const QString& detail) {
        shared->notify(level, title, detail);
    };
    queue->notify_lasting = [reporter](const QueueNotice& notice) {
        reporter->show_lasting_notice(notice.key, notice.level_name(), notice.title, notice.detail);
    };
    queue->withdraw_notice = [reporter](const QString& key) { reporter->withdraw_lasting_notice(key); };
    StoreSession* session = &services.session;
    // Checked on each call, so it reflects the session at that moment rather than at build time.
    queue->session_ready = [session] { return session->signed_in(); };
    queue->recover_session = [session](std::function<void(bool)> retry) { session->recover(std::move(retry)); };
    // With queue as context, the connection ends when the controller is destroyed.
    QObject::connect(session, &StoreSession::sign_in_finished, queue,
                     [queue](bool ok, const QString&) { queue->on_session_ready(ok); });
    // Each BackgroundWork tick redraws the download status table.
    QObject::connect(work, &BackgroundWork::ticked, queue, [queue] { queue->_refresh_download_status_table(); });
    queue->record_sources.thumbnail_url = [](const nlohmann::json& track) {
        return TrackArtwork::_extract_thumbnail_url(track);
    };
    TrackArtwork* artwork = &services.artwork;
    DownloadsTableModel* rows = page->downloads_model;
    // The model asks the artwork service for each row's icon on demand.
    rows->track_icon = [artwork](const nlohmann::json& track) { return artwork->icon_for_track(track); };
    // Only a cover that loaded refreshes its row; a failed load leaves the row as it was.
    QObject::connect(artwork, &TrackArtwork::art_arrived, rows, [rows](long long id, bool loaded) {
        if (loaded) rows->refresh_track_art(id);
    });
    return queue;
}

}  // namespace veltrano
