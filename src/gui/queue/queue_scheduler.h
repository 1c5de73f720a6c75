#pragma once
// QueueScheduler: the queue's state without signals or files — the waiting
// list, the dispatched set and the three flags, dispatch into the engine's
// slots, the row order, and the reading of one engine snapshot into rows and
// counts. Window's thread only; no widget, no timer, so it can be driven by
// hand.
//
// Entries restored as failed from the saved queue are held here beside the
// engine's statuses, each with its typed failure: they read like the
// engine's failed entries until they are queued again, removed or cleared.
#include <QString>

#include <cstdint>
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

#include "config/constants.h"
#include "gui/queue/queue_engine.h"
#include "gui/queue/queue_rows.h"

namespace veltrano {

class VeltranoAPI;

// The counter line, the ring and the progress notices of one full refresh:
// every figure the window shows of the queue is read from one of these.
struct QueueCounts {
    int waiting = 0;
    int active = 0;
    int done = 0;      // ended with their file
    int failed = 0;    // ended without one
    int progress = 0;  // 0-100, the ring's value

    bool operator==(const QueueCounts&) const = default;
};

// The engine's maps, taken once under its lock, with the held failures merged in.
struct EngineSnapshot {
    std::map<long long, DownloadStatus> active;
    std::map<long long, std::string> completed;
    // The typed failures: the engine's and the held ones.
    std::map<long long, DownloadFailure> failures;
    // The engine's change count when taken; none: the engine keeps no count.
    std::optional<std::uint64_t> changes;

    // The maps alone, held failures included.
    bool operator==(const EngineSnapshot& other) const;
    // Null when the entry has no typed failure.
    const DownloadFailure* failure(long long id) const;
    // Ended without its file. Read from the kind wherever there is one; only
    // an entry of an engine that reports no kinds is read from its text.
    bool failed(long long id) const;
    // Finished, skipped or failed: its slot is free.
    bool ended(long long id) const;
};

// What the saved queue holds of one entry.
enum class SavedState { Active, Waiting, Failed };

class QueueScheduler {
public:
    static constexpr int DOWNLOAD_WORKER_COUNT = WINDOW_DOWNLOAD_WORKER_COUNT;

    struct PendingItem {
        // Shared: rows, the saved queue and retries read the same record.
        std::shared_ptr<const nlohmann::json> track;
        std::string quality;
    };
    struct SavedEntry {
        long long id = 0;
        PendingItem item;
        SavedState state = SavedState::Waiting;
        DownloadFailure failure;  // a failed entry's; its message is the status
    };
    struct Refresh {
        std::vector<QueueRow> rows;
        QueueCounts counts;
    };

    QueueScheduler(VeltranoAPI& api, QueueEngine& engine) : api_(api), engine_(&engine) {}

    // Another engine's change count says nothing of this one's: the next tick reads it.
    void set_engine(QueueEngine& engine) {
        engine_ = &engine;
        changed();
    }
    QueueEngine& engine() const { return *engine_; }

    // --- the engine, with the held failures -----------------------------------------
    EngineSnapshot snapshot() const;
    std::optional<DownloadStatus> status(long long id) const;
    // The engine's typed failure, else a held one's.
    std::optional<DownloadFailure> failure(long long id) const;
    // Has a status that ended the entry (the snapshot's `ended`, read now).
    bool has_ended(long long id) const;
    bool has_completed_path(long long id) const { return engine_->completed_paths().count(id) > 0; }
    // Drops an ended entry from the engine's maps and the held failures.
    void forget(long long id);
    // A failed entry read back from the saved queue; its status is the failure's message.
    void hold_failure(long long id, PendingItem item, DownloadFailure failure);
    bool holds_failure(long long id) const { return held_failures_.count(id) > 0; }

    // --- the waiting list ------------------------------------------------------------
    // Refusal rules: queued, dispatched, or running without a file.
    bool accepts(long long id) const;
    void append_waiting(long long id, PendingItem item);
    bool is_pending(long long id) const { return pending_ids_.count(id) > 0; }
    bool erase_pending(long long id);
    int clear_waiting();
    const std::vector<std::pair<long long, PendingItem>>& pending() const { return pending_; }
    int waiting_count() const { return static_cast<int>(pending_.size()); }

    // --- slots ---------------------------------------------------------------------------
    // Prunes ended ids from the dispatched set, reading `snap` when given
    // (else the engine, id by id); returns the active count.
    int prune_dispatched(const EngineSnapshot* snap = nullptr);
    // Hands up to `free` waiting entries to the engine, in order; returns how many.
    int dispatch(int free);
    bool erase_dispatched(long long id);
    const std::set<long long>& dispatched() const { return dispatched_; }
    // The record and quality of a dispatched entry, until its row goes.
    const PendingItem* dispatched_item(long long id) const;

    // --- flags -----------------------------------------------------------------------------
    bool started = false;
    bool paused = false;
    bool completion_notified = false;
    bool may_dispatch() const { return started && !paused; }

    // --- rows ------------------------------------------------------------------------------
    struct CachedTrack {
        std::shared_ptr<const nlohmann::json> track;
        QString track_text;
        QString genre_text;
    };
    CachedTrack cached_track(long long id, const std::shared_ptr<const nlohmann::json>& known = nullptr);
    void drop_cached_track(long long id) { track_cache_.erase(id); }
    // Compares `snap` with the last refresh's (by the engine's change count
    // when both have one, else map by map); unchanged and not forced: nullopt
    // and nothing copied. Otherwise the rows and counts, and `snap` is kept.
    std::optional<Refresh> refresh(EngineSnapshot snap, bool force);
    // True when a refresh now would find nothing new, known without a
    // snapshot: the engine's change count and the state version are those of
    // the last refresh. Always false for an engine that keeps no count.
    bool unchanged_since_refresh() const;
    const EngineSnapshot& last_snapshot() const { return last_; }
    // Ids in row order that have an engine status (the report order).
    const std::vector<long long>& report_order() const { return report_order_; }
    int full_refresh_count() const { return full_refreshes_; }
    // Bumped by every change to the window-owned state (the held failures
    // among it: the engine's count does not see them).
    void changed() { ++state_version_; }

    // --- the saved queue's view ----------------------------------------------------------------
    // Active entries in dispatch order, then the waiting ones, then the failed
    // ones in `retry_pending` (as waiting), then the other failed ones with
    // their statuses.
    std::vector<SavedEntry> saved_entries(const std::unordered_set<long long>& retry_pending) const;
    // Ids, states and qualities of what saved_entries would give, hashed
    // without copying a record.
    std::uint64_t saved_signature(const std::unordered_set<long long>& retry_pending) const;
    // Calls `fn(id, item, failure)` for each track that ended without a file,
    // in row order: what the saved queue keeps as failed or waiting again. A
    // failure of an engine that reports no kinds comes as kind Other.
    void for_each_ended_failure(
        const std::function<void(long long, const PendingItem&, const DownloadFailure&)>& fn) const;

private:
    void update_report_order(const std::map<long long, DownloadStatus>& active);
    std::vector<QueueRow> rows_of(const EngineSnapshot& snap);
    QueueCounts counts_of(const EngineSnapshot& snap) const;
    unsigned long long seq_of(long long id, unsigned long long missing) const;

    VeltranoAPI& api_;
    QueueEngine* engine_;

    std::vector<std::pair<long long, PendingItem>> pending_;
    std::unordered_set<long long> pending_ids_;
    std::set<long long> dispatched_;
    std::unordered_map<long long, PendingItem> dispatched_items_;
    std::unordered_map<long long, unsigned long long> dispatch_seq_;
    unsigned long long next_dispatch_seq_ = 0;

    struct HeldFailure {
        PendingItem item;
        DownloadFailure failure;
    };
    std::map<long long, HeldFailure> held_failures_;

    // Row order of the engine's statuses: first report first; a re-dispatched
    // track keeps its place.
    std::vector<long long> report_order_;
    std::unordered_set<long long> in_report_order_;
    std::unordered_map<long long, CachedTrack> track_cache_;

    unsigned long long state_version_ = 0;
    unsigned long long last_state_version_ = ~0ULL;
    EngineSnapshot last_;
    int full_refreshes_ = 0;
};

}  // namespace veltrano
