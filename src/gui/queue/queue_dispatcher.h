#pragma once
// QueueDispatcher: the window's download queue without any widget — the
// waiting list and its dispatch into the engine's 8 slots, the queue
// commands, the reading of the engine's statuses into rows and counts, the
// recording of finished downloads in the history, the persisted queue and
// the retries. Window's thread only. What the page shows comes out as
// signals: QueueController turns them into the table, the counter, the ring
// and the buttons.
//
// A track queued again after an earlier run: at dispatch its old, finished
// entry is dropped from the engine's maps, so until a worker reports the new
// run the track has no status and counts as active (waiting in the engine).
// It keeps its place in the row order.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/track_record.h"
#include "config/constants.h"
#include "history/history_record.h"
#include "gui/queue/queue_engine.h"
#include "gui/queue/queue_rows.h"

class QTimer;

namespace veltrano {

class ConfigManager;
class HistoryDB;
class VeltranoAPI;

// The counter line and the ring of one full refresh.
struct QueueCounts {
    int waiting = 0;
    int active = 0;
    int done = 0;    // ended with their file
    int failed = 0;  // ended without one
    int progress = 0;  // 0-100, the ring's value

    bool operator==(const QueueCounts&) const = default;
};

class QueueDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int DOWNLOAD_WORKER_COUNT = WINDOW_DOWNLOAD_WORKER_COUNT;

    struct PendingItem {
        nlohmann::json track;
        std::string quality;
    };

    QueueDispatcher(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                    QObject* parent = nullptr);

    // Replaces the engine (tests script one).
    void set_engine(QueueEngine& engine) { engine_ = &engine; }
    ConfigManager& config() const { return config_; }

    // --- queueing -------------------------------------------------------------------
    QString _download_quality_level() const;
    // Reads only the configuration store: callable from any thread.
    QString _download_quality_key() const;
    bool _queue_track(const nlohmann::json& track);
    int _queue_tracks(const std::vector<nlohmann::json>& tracks);
    // Queues `tracks` leaving out the already downloaded ones; reports and toasts.
    void queue_from_search(const std::vector<nlohmann::json>& tracks);
    // Of `tracks`, those whose file is here (finished in this session, or in
    // the history with the file present): track id -> file. Empty when the
    // existing-file policy is "overwrite".
    std::map<long long, std::string> _already_downloaded(const std::vector<nlohmann::json>& tracks) const;
    void _maybe_auto_start_queue();

    // --- counting and dispatch ------------------------------------------------------
    int _active_download_count();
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
    // Rows of ended downloads (finished, skipped or failed) in the engine's map.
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
    void _notify_downloads_complete();

    // --- history ------------------------------------------------------------------------
    // The engine's completion, handed over to the window's thread.
    void _record_completed_download_payload(const nlohmann::json& track, const std::string& file_path);
    void _record_completed_downloads_to_history();

    // --- persisted queue (queue.json beside config.json) --------------------------------
    // Coalescing: a change is written at most this long after it, so at most a few writes a second.
    static constexpr int QUEUE_SAVE_DELAY_MS = 300;
    // Where the queue is kept; empty: not kept. Set before _restore_saved_queue.
    void set_queue_file(const std::string& path) { queue_file_path_ = path; }
    const std::string& queue_file() const { return queue_file_path_; }
    // Reads the saved queue off the window's thread (through run_file_job) and
    // puts its entries back as waiting, in their order, leaving out those
    // whose file is already on disk (their history record is added when
    // missing). Saving starts only once this has run.
    void _restore_saved_queue();
    bool queue_restored() const { return queue_restored_; }
    // Writes the queue now when it changed since the last write (through
    // run_file_job); `force` writes also when it did not.
    void _save_queue_now(bool force = false);
    // The close: one last write, then no more.
    void _flush_queue_file();
    // The entries as they would be saved: active ones in dispatch order, then the waiting ones.
    std::vector<std::pair<PendingItem, bool>> saved_queue_entries() const;
    int queue_file_writes() const { return queue_file_writes_; }
    // A session is there: a restored queue that should start at once waits for it.
    void on_session_ready(bool signed_in);

    // --- retry ----------------------------------------------------------------------------
    // Failed entries (an error status and no file) in row order.
    std::vector<long long> _failed_download_ids() const;
    // Puts the failed entries among `selected` back to waiting, or every
    // failed entry when none of them is, each once and with its quality. Returns how many.
    int _retry_failed_downloads(const std::vector<long long>& selected);
    // Automatic retry of transient failures (setting auto_retry_transient_failures):
    // at most AUTO_RETRY_LIMIT times per track, after 2, 4 and 8 seconds.
    static constexpr int AUTO_RETRY_LIMIT = 3;
    static constexpr int AUTO_RETRY_FIRST_DELAY_MS = 2000;
    int auto_retries(long long id) const {
        const auto found = auto_retries_.find(id);
        return found == auto_retries_.end() ? 0 : found->second;
    }
    bool auto_retry_scheduled() const { return !auto_retry_scheduled_.empty(); }

    // --- state ------------------------------------------------------------------------------
    const std::vector<std::pair<long long, PendingItem>>& pending_downloads() const { return _pending_downloads; }
    int waiting_count() const { return static_cast<int>(_pending_downloads.size()); }
    const std::set<long long>& dispatched_download_ids() const { return _dispatched_download_ids; }
    bool started() const { return _download_queue_started; }
    bool paused() const { return _download_queue_paused; }
    bool completion_notified() const { return _download_completion_notified; }
    void set_completion_notified(bool value) { _download_completion_notified = value; }
    // Full rebuilds done by the refresh (benchmark and tests).
    int full_refresh_count() const { return full_refreshes_; }

    // --- collaborators -------------------------------------------------------------------------
    // Runs the history write off the window's thread; `done` comes back on it
    // with "" or the error text. Unset: runs inline.
    std::function<void(std::function<void()> job, std::function<void(const QString& error)> done)> run_history_job;
    HistoryRecordSources record_sources;
    // Runs a file job (the queue file) off the window's thread, in order with
    // the history writes; `done` comes back on it with "" or the error text.
    // A job that finds something leaves it where its `done` reads it.
    // Unset: runs inline.
    std::function<void(std::function<void()> job, std::function<void(const QString& error)> done)> run_file_job;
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
    void status_changed(const QString& text);
    void download_notice_changed(const QString& text);
    void toast_raised(const QString& kind, const QVariantMap& payload);
    // A started queue ran dry: `done` tracks have their file, `failed` do not.
    void queue_completed(int done, int failed);
    // A notice the user must see (level "info", "success", "warn" or "error").
    void user_notice(const QString& level, const QString& title, const QString& detail);
    // A history record was written: the history page and statistics are behind.
    void history_changed();
    // After a restore: the ids put back, in order.
    void queue_restored_ids(const std::vector<long long>& ids);

private:
    struct CachedTrack {
        std::shared_ptr<const nlohmann::json> track;
        QString track_text;
        QString genre_text;
    };

    void status(const QString& text) { emit status_changed(text); }
    void toast(const QString& kind, const QVariantMap& payload = {}) { emit toast_raised(kind, payload); }
    // Every command and every refresh ends here: the one place that notices a changed queue.
    void settle();
    void changed() { ++state_version_; }
    bool is_pending(long long id) const { return pending_ids_.count(id) > 0; }
    void erase_pending(long long id);
    CachedTrack cached_track(long long id, const nlohmann::json* known = nullptr);
    void update_report_order(const std::map<long long, DownloadStatus>& active);
    std::vector<QueueRow> _download_rows_snapshot(const std::map<long long, DownloadStatus>& active,
                                                  const std::map<long long, std::string>& completed);
    void forget_finished(long long id);
    // Writes off the window's thread; the file's size and resolved path are read there too.
    void insert_history_record(const HistoryRow& record, bool announce_refresh);
    QVariantMap queue_counts_payload(const char* key, int value) const { return {{QString::fromLatin1(key), value}}; }
    // Ids and states of what would be saved, to tell whether the file is behind.
    std::string saved_queue_signature() const;
    void _maybe_schedule_queue_save();
    struct RestoredQueue;
    void run_file(std::function<void()> job, std::function<void(const QString& error)> done);
    // `restored` is null when the restore job failed with `error`.
    void apply_restored_queue(const RestoredQueue* restored, const QString& error);
    // Puts failed entries back to waiting; how many went back.
    int requeue_failed(const std::vector<long long>& ids);
    // Retry Failed's second half: puts `chosen` back and says so.
    int _requeue_chosen_failures(const std::vector<long long>& chosen);
    void schedule_auto_retries();

    ConfigManager& config_;
    VeltranoAPI& api_;
    HistoryDB& history_;
    QueueEngine* engine_;

    std::vector<std::pair<long long, PendingItem>> _pending_downloads;
    std::unordered_set<long long> pending_ids_;
    std::set<long long> _dispatched_download_ids;
    bool _download_queue_started = false;
    bool _download_queue_paused = false;
    bool _download_completion_notified = false;

    // Change detection: a version of the window-owned state, copies of the engine's maps.
    unsigned long long state_version_ = 0;
    unsigned long long last_state_version_ = ~0ULL;
    std::map<long long, DownloadStatus> last_active_;
    std::map<long long, std::string> last_completed_;
    int full_refreshes_ = 0;
    int batch_depth_ = 0;

    // Row order of the engine's statuses: first report first; a re-dispatched
    // track keeps its place.
    std::vector<long long> report_order_;
    std::unordered_set<long long> in_report_order_;
    std::unordered_map<long long, unsigned long long> dispatch_seq_;
    unsigned long long next_dispatch_seq_ = 0;
    std::unordered_map<long long, CachedTrack> track_cache_;

    int last_waiting_ = -1;
    int last_active_count_ = -1;
    std::set<int> _toast_progress_milestones;
    std::unordered_set<long long> _toast_failed_tracks;
    // Tracks whose current completed entry is in the history.
    std::unordered_set<long long> _history_recorded_download_ids;
    // Completions the catch-up pass recorded before their completion event arrived.
    std::unordered_map<long long, int> recorded_ahead_of_event_;
    // The last history write failed (its notice is shown; the next success says so).
    bool history_write_failed_ = false;

    // Track record and quality of every dispatched entry, until its row goes:
    // the queue file saves the running ones, Retry Failed re-queues the failed ones.
    std::unordered_map<long long, PendingItem> dispatched_items_;
    std::string queue_file_path_;
    bool queue_restored_ = false;
    bool queue_file_closed_ = false;
    bool start_after_session_ = false;
    // What the file holds; a first value that no queue has, so the first check writes.
    std::string saved_signature_ = "\x01unsaved";
    QTimer* save_timer_ = nullptr;
    int queue_file_writes_ = 0;
    bool queue_save_failed_ = false;
    std::unordered_map<long long, int> auto_retries_;
    std::unordered_set<long long> auto_retry_scheduled_;
};

// "2 pre-orders left out: they can be downloaded from {day}".
QString preorder_notice(const track::PreorderSplit& split);

}  // namespace veltrano
