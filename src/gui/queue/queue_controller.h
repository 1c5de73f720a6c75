#pragma once
// QueueController: the Queue page's side of the download queue — its buttons
// and their states, the questions before destructive commands, the context
// menus, the selection, the counter and the progress ring, and the table's
// model. The queue itself (waiting list, dispatch, statuses, history,
// persisted queue, retries) is QueueDispatcher, which it owns and follows
// through signals. Window's thread only.
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariantMap>

#include <any>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gui/queue/queue_dispatcher.h"

class QModelIndex;
class QTableView;

namespace veltrano {

class CircularQueueProgress;
class QueuePage;

class QueueController : public QObject {
    Q_OBJECT
public:
    static constexpr int DOWNLOAD_WORKER_COUNT = QueueDispatcher::DOWNLOAD_WORKER_COUNT;
    static constexpr int QUEUE_SAVE_DELAY_MS = QueueDispatcher::QUEUE_SAVE_DELAY_MS;
    using PendingItem = QueueDispatcher::PendingItem;

    QueueController(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                    QueuePage* page, CircularQueueProgress* ring, QObject* parent = nullptr);

    QueueDispatcher& dispatcher() { return *dispatcher_; }
    // Replaces the engine (tests script one).
    void set_engine(QueueEngine& engine) { dispatcher_->set_engine(engine); }

    // --- commands ------------------------------------------------------------------
    // Reads only the configuration store: callable from any thread.
    QString _download_quality_key() const { return dispatcher_->_download_quality_key(); }
    int _active_download_count() { return dispatcher_->_active_download_count(); }
    void on_queue_selected();
    void on_queue_all();
    void on_start_queue() { dispatcher_->on_start_queue(); }
    void on_pause_queue() { dispatcher_->on_pause_queue(); }
    void on_stop_queue() { dispatcher_->on_stop_queue(); }
    void _remove_selected_queue_items();
    void _empty_download_queue();
    void _clear_completed_download_rows();
    // Puts the selected failed rows back to waiting, or every failed row when
    // no failed row is selected. Returns how many.
    int _retry_failed_downloads();
    bool _confirm_queue_action(const QString& title, const QString& message);
    void _update_queue_buttons();

    // --- page ----------------------------------------------------------------------
    void _refresh_download_status_table(bool force = false) { dispatcher_->_refresh_download_status_table(force); }
    std::vector<long long> _selected_download_track_ids() const;
    std::optional<long long> _selected_download_track_id() const;
    void _show_downloads_context_menu(const QPoint& pos);
    void _on_download_item_double_clicked(const QModelIndex& index);
    void _show_in_explorer(const QString& file_path);

    // --- the window's other calls, answered by the dispatcher ----------------------------
    void _record_completed_download_payload(const nlohmann::json& track, const std::string& file_path) {
        dispatcher_->_record_completed_download_payload(track, file_path);
    }
    void _record_completed_downloads_to_history() { dispatcher_->_record_completed_downloads_to_history(); }
    void set_queue_file(const std::string& path) { dispatcher_->set_queue_file(path); }
    void _restore_saved_queue() { dispatcher_->_restore_saved_queue(); }
    void _flush_queue_file() { dispatcher_->_flush_queue_file(); }
    void on_session_ready(bool signed_in) { dispatcher_->on_session_ready(signed_in); }
    void set_completion_notified(bool value) { dispatcher_->set_completion_notified(value); }
    int full_refresh_count() const { return dispatcher_->full_refresh_count(); }

    // --- hooks the window sets -------------------------------------------------------------
    // A status text and what it is to the sidebar notice.
    std::function<void(const QString&, StatusKind)> set_status;
    std::function<void(const QString&)> set_download_notice;
    std::function<void(const QString& kind, const QVariantMap& payload)> toast_event;
    // A started queue ran dry: `done` tracks have their file, `failed` do not.
    std::function<void(int done, int failed)> notify_complete;
    // Whether the Queue page is the one shown (its Delete keys act only then).
    std::function<bool()> queue_page_shown;
    std::function<std::vector<nlohmann::json>()> selected_tracks;
    std::function<std::vector<nlohmann::json>()> page_tracks;
    std::function<void()> request_history_refresh;
    std::function<void()> request_stats_refresh;
    // Question box with Yes and No; replaceable where no one can answer.
    std::function<bool(const QString& title, const QString& message)> ask_question;
    std::function<void(const QString& folder)> open_folder;
    // A notice the user must see (level "info", "success", "warn" or "error").
    std::function<void(const QString& level, const QString& title, const QString& detail)> notify_user;
    // A notice that stays until it is read or withdrawn under its key.
    std::function<void(const QueueNotice& notice)> notify_lasting;
    std::function<void(const QString& key)> withdraw_notice;
    // After a restore: the ids put back, in order (tests and the crash test's child).
    std::function<void(const std::vector<long long>& ids)> on_queue_restored;

private:
    // Declared before the references below, which bind to its members.
    QueueDispatcher* dispatcher_;

public:
    // The dispatcher's collaborators, set here as the window always has (see QueueDispatcher).
    decltype(QueueDispatcher::run_history_job)& run_history_job;
    HistoryRecordSources& record_sources;
    decltype(QueueDispatcher::run_file_job)& run_file_job;
    decltype(QueueDispatcher::session_ready)& session_ready;
    decltype(QueueDispatcher::schedule_retry)& schedule_retry;
    decltype(QueueDispatcher::recover_session)& recover_session;

private:
    void status(const QString& text, StatusKind kind = StatusKind::queue) const;
    void show_counts(const QueueCounts& counts);

    QueuePage* page_;
    CircularQueueProgress* ring_;
};

}  // namespace veltrano
