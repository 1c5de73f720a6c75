#pragma once
// QueueController: the window's waiting list and its dispatch into the
// engine's 8 slots, the queue commands and their button states, the Queue
// page's refresh (rows, counts, progress ring, queue toasts) and the
// recording of finished downloads in the history. Window's thread only.
//
// A track queued again after an earlier run: at dispatch its old, finished
// entry is dropped from the engine's maps, so until a worker reports the new
// run the track has no status and counts as active (waiting in the engine).
// It keeps its place in the row order.
#include <QObject>
#include <QPoint>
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

#include "gui/history/history_record.h"
#include "gui/queue/queue_engine.h"
#include "gui/queue/queue_rows.h"

class QModelIndex;
class QTableView;

namespace veltrano {

class CircularQueueProgress;
class ConfigManager;
class HistoryDB;
class QueuePage;
class VeltranoAPI;

class QueueController : public QObject {
    Q_OBJECT
public:
    static constexpr int DOWNLOAD_WORKER_COUNT = 8;
    static constexpr int QUEUE_PAGE_INDEX = 1;

    struct PendingItem {
        nlohmann::json track;
        std::string quality;
    };

    QueueController(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                    QueuePage* page, CircularQueueProgress* ring, QObject* parent = nullptr);

    // Replaces the engine (tests script one).
    void set_engine(QueueEngine& engine) { engine_ = &engine; }

    // --- controller -----------------------------------------------------------
    QString _download_quality_level() const;
    // Reads only the configuration store: callable from any thread.
    QString _download_quality_key() const;
    bool _queue_track(const nlohmann::json& track);
    int _queue_tracks(const std::vector<nlohmann::json>& tracks);
    int _active_download_count();
    int _dispatch_pending_downloads();
    void on_queue_selected();
    void on_queue_all();
    void on_start_queue();
    void on_pause_queue();
    void on_stop_queue();
    void _remove_selected_queue_items();
    void _empty_download_queue();
    void _clear_completed_download_rows();
    bool _confirm_queue_action(const QString& title, const QString& message);
    void _maybe_auto_start_queue();
    void _update_queue_buttons();
    void _show_results_context_menu(QTableView* results_table, const QPoint& pos);

    // --- page -------------------------------------------------------------------
    void _refresh_download_status_table(bool force = false);
    std::vector<long long> _selected_download_track_ids() const;
    std::optional<long long> _selected_download_track_id() const;
    void _show_downloads_context_menu(const QPoint& pos);
    void _on_download_item_double_clicked(const QModelIndex& index);
    void _show_in_explorer(const QString& file_path);
    void _notify_downloads_complete();

    // --- history ------------------------------------------------------------------
    // The engine's completion, handed over to the window's thread.
    void _record_completed_download_payload(const nlohmann::json& track, const std::string& file_path);
    void _record_completed_downloads_to_history();

    // --- state (read by tests and the shell) -----------------------------------------
    const std::vector<std::pair<long long, PendingItem>>& pending_downloads() const { return _pending_downloads; }
    const std::set<long long>& dispatched_download_ids() const { return _dispatched_download_ids; }
    bool started() const { return _download_queue_started; }
    bool paused() const { return _download_queue_paused; }
    bool completion_notified() const { return _download_completion_notified; }
    void set_completion_notified(bool value) { _download_completion_notified = value; }
    // Full rebuilds done by the refresh (benchmark and tests).
    int full_refresh_count() const { return full_refreshes_; }

    // --- hooks the window sets -----------------------------------------------------------
    std::function<void(const QString&)> set_status;
    std::function<void(const QString&)> set_download_notice;
    std::function<void(const QString& kind, const QVariantMap& payload)> toast_event;
    // A started queue ran dry: `done` tracks have their file, `failed` do not.
    std::function<void(int done, int failed)> notify_complete;
    std::function<int()> current_page_index;
    std::function<std::vector<nlohmann::json>()> selected_tracks;
    std::function<std::vector<nlohmann::json>()> page_tracks;
    // Runs the history write off the window's thread; `done` comes back on it
    // with "" or the error text. Unset: runs inline.
    std::function<void(std::function<void()> job, std::function<void(const QString& error)> done)> run_history_job;
    std::function<void()> request_history_refresh;
    std::function<void()> request_stats_refresh;
    HistoryRecordSources record_sources;
    // Question box with Yes and No; replaceable where no one can answer.
    std::function<bool(const QString& title, const QString& message)> ask_question;
    std::function<void(const QString& folder)> open_folder;

private:
    struct CachedTrack {
        std::shared_ptr<const nlohmann::json> track;
        QString track_text;
        QString genre_text;
    };

    void status(const QString& text) const;
    void toast(const QString& kind, const QVariantMap& payload = {}) const;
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

    ConfigManager& config_;
    VeltranoAPI& api_;
    HistoryDB& history_;
    QueueEngine* engine_;
    QueuePage* page_;
    CircularQueueProgress* ring_;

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
    int last_done_ = -1;
    std::set<int> _toast_progress_milestones;
    std::unordered_set<long long> _toast_failed_tracks;
    // Tracks whose current completed entry is in the history.
    std::unordered_set<long long> _history_recorded_download_ids;
    // Completions the catch-up pass recorded before their completion event arrived.
    std::unordered_map<long long, int> recorded_ahead_of_event_;
};

}  // namespace veltrano
