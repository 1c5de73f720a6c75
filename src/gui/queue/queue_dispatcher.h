#pragma once
// QueueDispatcher: the window's download queue without any widget. It
// composes the queue's parts — QueueScheduler (waiting list, slots, rows and
// counts), CompletionRecorder (history, exactly once), QueueStore
// (queue.json), RetryPolicy (what goes back by itself) — runs the queue
// commands over them and reports through signals: QueueController turns them
// into the table, the counter, the ring, the buttons and the notices.
// Window's thread only.
//
// A track queued again after an earlier run: at dispatch its old, finished
// entry is dropped from the engine's maps, so until a worker reports the new
// run the track has no status and counts as active (waiting in the engine).
// It keeps its place in the row order.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "history/history_record.h"
#include "api/track_record.h"
#include "gui/queue/completion_recorder.h"
#include "gui/queue/queue_engine.h"
#include "gui/queue/queue_notice.h"
#include "gui/queue/queue_rows.h"
#include "gui/queue/queue_scheduler.h"
#include "gui/queue/queue_store.h"
#include "gui/queue/retry_policy.h"
#include "gui/services/status_kind.h"

namespace veltrano {

class ConfigManager;
class HistoryDB;
class VeltranoAPI;

class QueueDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int DOWNLOAD_WORKER_COUNT = QueueScheduler::DOWNLOAD_WORKER_COUNT;
    static constexpr int QUEUE_SAVE_DELAY_MS = QueueStore::SAVE_DELAY_MS;
    static constexpr int AUTO_RETRY_LIMIT = RetryPolicy::AUTO_RETRY_LIMIT;
    static constexpr int AUTO_RETRY_FIRST_DELAY_MS = RetryPolicy::AUTO_RETRY_FIRST_DELAY_MS;
    using PendingItem = QueueScheduler::PendingItem;
    using FileJobRunner = std::function<void(std::function<void()> job, std::function<void(const QString& error)> done)>;

    QueueDispatcher(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                    QObject* parent = nullptr);

    // Replaces the engine (tests script one).
    void set_engine(QueueEngine& engine) { scheduler_.set_engine(engine); }
    ConfigManager& config() const { return config_; }
    QueueScheduler& scheduler() { return scheduler_; }

    // --- queueing -------------------------------------------------------------------
    QString _download_quality_level() const;
    // Reads only the configuration store: callable from any thread.
    QString _download_quality_key() const;
    bool _queue_track(const nlohmann::json& track);
    int _queue_tracks(const std::vector<nlohmann::json>& tracks);
    // Queues `tracks` leaving out the already downloaded ones, once the check
    // (through run_check_job) has come back; reports and toasts.
    void queue_from_search(const std::vector<nlohmann::json>& tracks);
    void _maybe_auto_start_queue();

    // --- counting and dispatch ------------------------------------------------------
    int _active_download_count() { return scheduler_.prune_dispatched(); }
    int _dispatch_pending_downloads();

    // --- commands ----------------------------------------------------------------------
    void on_start_queue();
    void on_pause_queue();
    void on_stop_queue();
    // A row that may be removed: waiting, or ended (a done status).
    bool is_removable(long long id) const;
    // Removes the rows of `ids` that are still removable; `left_active` rows
    // of the selection were running and stay. Returns how many went.
    int remove_rows(const std::vector<long long>& ids, int left_active);
    // Clears the waiting list; the started and paused flags stay.
    void empty_waiting();
    // Rows of ended downloads (finished, skipped or failed).
    std::vector<long long> completed_row_ids() const;
    // Clears those of `ids` that are still ended.
    int clear_completed(const std::vector<long long>& ids);
    // The start of a row's text ("{artists} - {title}"), to name a track in a question.
    QString track_name(long long id);
    // The engine's finished file of a track, or empty.
    QString completed_path(long long id) const;

    // --- refresh ------------------------------------------------------------------------
    // Dispatches into free slots, and when anything changed (or `force`)
    // announces the rows, the counts and the queue's toasts.
    void _refresh_download_status_table(bool force = false);
    void _notify_downloads_complete(const QueueCounts& counts);

    // --- history ------------------------------------------------------------------------
    // The engine's completion, handed over to the window's thread.
    void _record_completed_download_payload(const nlohmann::json& track, const std::string& file_path);
    void _record_completed_downloads_to_history();

    // --- persisted queue (queue.json beside config.json) --------------------------------
    // Where the queue is kept; empty: not kept. Set before _restore_saved_queue.
    void set_queue_file(const std::string& path) { store_.set_path(path); }
    const std::string& queue_file() const { return store_.path(); }
    // Reads the saved queue off the window's thread and puts its entries back
    // in their order — active and waiting ones as waiting, failed ones as
    // failed rows — leaving out those whose file is already here in their
    // format (their history record is added when missing). Saving starts only
    // once this has run.
    void _restore_saved_queue();
    bool queue_restored() const { return store_.restored(); }
    // Writes the queue now when it changed since the last write; `force`
    // writes also when it did not.
    void _save_queue_now(bool force = false);
    // The close: one last write, then no more.
    void _flush_queue_file();
    int queue_file_writes() const { return store_.writes(); }
    // A session is there: a restored queue that should start at once waits for it.
    void on_session_ready(bool signed_in);

    // --- retry ----------------------------------------------------------------------------
    // Failed entries (an error status and no file) in row order.
    std::vector<long long> _failed_download_ids() const;
    // Whether the last refresh showed a failed entry (the buttons' reading, no copy).
    bool has_failed_downloads() const;
    // Puts the failed entries among `selected` back to waiting, or every
    // failed entry when none of them is, each once and with its quality. Returns how many.
    int _retry_failed_downloads(const std::vector<long long>& selected);
    int auto_retries(long long id) const { return retry_.tries(id); }
    bool auto_retry_scheduled() const { return retry_.any_pending(); }

    // --- state ------------------------------------------------------------------------------
    const std::vector<std::pair<long long, PendingItem>>& pending_downloads() const { return scheduler_.pending(); }
    int waiting_count() const { return scheduler_.waiting_count(); }
    const std::set<long long>& dispatched_download_ids() const { return scheduler_.dispatched(); }
    bool started() const { return scheduler_.started; }
    bool paused() const { return scheduler_.paused; }
    bool completion_notified() const { return scheduler_.completion_notified; }
    void set_completion_notified(bool value) { scheduler_.completion_notified = value; }
    // Full rebuilds done by the refresh (benchmark and tests).
    int full_refresh_count() const { return scheduler_.full_refresh_count(); }

    // --- collaborators -------------------------------------------------------------------------
private:
    QueueScheduler scheduler_;
    CompletionRecorder recorder_;
    QueueStore store_;
    RetryPolicy retry_;

public:
    // Runs the history write off the window's thread; `done` comes back on it
    // with "" or the error text. Unset: runs inline.
    CompletionRecorder::Runner& run_history_job;
    HistoryRecordSources& record_sources;
    // Runs a file job (the queue file) off the window's thread, in order with
    // the history writes. Unset: runs inline.
    QueueStore::Runner& run_file_job;
    // Runs Queue Selected/All's already-downloaded check (history and disk)
    // off the window's thread; `done` comes back on it. Unset: runs inline.
    FileJobRunner run_check_job;
    // Whether a signed-in session is there; unset: always.
    std::function<bool()> session_ready;
    // Runs `retry` after `ms`; unset: a single-shot timer (tests run it at will).
    std::function<void(int ms, std::function<void()> retry)> schedule_retry;
    // Signs in again (the window's session recovery) and then calls back;
    // downloads the store refused with 401 go back after it.
    std::function<void(std::function<void(bool signed_in)> retry)> recover_session;

signals:
    // The rows in table order after a change; the model applies the difference.
    void rows_changed(const std::vector<veltrano::QueueRow>& rows);
    void counts_changed(const veltrano::QueueCounts& counts);
    // The waiting list, the flags or the failed set may have changed: buttons follow.
    void state_changed();
    // A status text, and whether it is one of the queue's milestones.
    void status_changed(const QString& text, veltrano::StatusKind kind);
    void download_notice_changed(const QString& text);
    void toast_raised(const veltrano::QueueToastEvent& event);
    // A started queue ran dry: `done` tracks have their file, `failed` do not.
    void queue_completed(int done, int failed);
    // A notice the user must see; a lasting one stays until withdrawn or read.
    void notice_raised(const veltrano::QueueNotice& notice);
    // Queue Selected/All came back from its check: `tracks` asked for, those of
    // `present` already downloaded (their files), the others queued or refused.
    void tracks_checked(const std::vector<nlohmann::json>& tracks, const std::map<long long, std::string>& present);
    void notice_withdrawn(const QString& key);
    // A history record was written: the history page and statistics are behind.
    void history_changed();
    // After a restore: the ids put back, in order.
    void queue_restored_ids(const std::vector<long long>& ids);

private:
    void status(const QString& text) { emit status_changed(text, StatusKind::queue); }
    // Added, started, paused, resumed, stopped: what the sidebar notice shows.
    void milestone(const QString& text) { emit status_changed(text, StatusKind::queue_milestone); }
    void toast(const QueueToastEvent& event) { emit toast_raised(event); }
    // Every command and every changed refresh ends here: the one place that
    // notices a changed queue.
    void settle();
    void forget_finished(long long id);
    void add_waiting(long long id, PendingItem item);
    // Queue Selected/All's second half, once the check has come back.
    void queue_checked(const std::vector<nlohmann::json>& tracks, const std::map<long long, std::string>& present);
    void announce(const QueueScheduler::Refresh& refresh);
    void apply_restored_queue(const RestoredQueue* restored, const QString& error);
    // Puts failed entries back to waiting; how many went back.
    int requeue_failed(const std::vector<long long>& ids);
    // Retry Failed's second half: puts `chosen` back and says so.
    int _requeue_chosen_failures(const std::vector<long long>& chosen);
    void schedule_auto_retries();
    void retry_later(long long id, int delay_ms);
    void retry_after_sign_in(const std::vector<long long>& refused);
    void signed_in_for_retry(const std::vector<long long>& refused, bool signed_in);
    void retry_due(long long id);

    ConfigManager& config_;
    VeltranoAPI& api_;
    HistoryDB& history_;

    int batch_depth_ = 0;
    bool start_after_session_ = false;
    bool queue_save_reported_ = false;
    int last_waiting_ = -1;
    int last_active_count_ = -1;
    std::set<int> _toast_progress_milestones;
    std::unordered_set<long long> _toast_failed_tracks;
};

// "2 pre-orders left out: they can be downloaded from {day}".
QString preorder_notice(const track::PreorderSplit& split);

}  // namespace veltrano
