/*
 * Keeps the download queue's bookkeeping between the waiting list and the engine: dispatch moves
 * waiting entries, in order, into the dispatched set and hands them to the engine, and each
 * refresh reads one engine snapshot, with the held failures merged in, into rows in report order
 * and into counts. Every change to this state calls changed(), and refresh compares that state
 * version, together with the engine's change count or the snapshot maps, to skip ticks where
 * nothing moved. Ended ids leave the dispatched set after each full refresh. The saved queue's
 * entries and their hash come from the dispatched set, the waiting list and the failures that
 * ended without a file.
 */
#include "gui/queue/queue_scheduler.h"

#include <algorithm>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "gui/foundation/failure_cause.h"

namespace veltrano {

using nlohmann::json;

namespace {

// FNV-1a over the saved queue's ids, states and qualities.
struct Hash {
    // Hashing starts from this fixed seed; each byte is xor-ed in and the value multiplied,
    // wrapping modulo 2^64.
    std::uint64_t value = 1469598103934665603ULL;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ULL;
        }
    }
    template <class T>
    void add(const T& number) {
        // Hashes the object's raw bytes, so it suits plain numbers and chars; a char adds a single
        // byte.
        bytes(&number, sizeof number);
    }
    void add(const std::string& text) {
        // The length goes in first so adjacent strings cannot run together: "ab" then "c" hashes
        // apart from "a" then "bc".
        add(text.size());
        bytes(text.data(), text.size());
    }
};

// Finished, skipped or failed: a typed failure ends the entry whatever its
// text; without one the engine's done tokens decide.
bool ended_status(const DownloadStatus& status, bool has_failure) {
    // A percent, even 100, is still running, whatever failure is recorded.
    if (std::holds_alternative<int>(status)) return false;
    return has_failure || _is_done_download_status(status);
}

}  // namespace

// --- the engine, with the held failures ----------------------------------------------

bool EngineSnapshot::operator==(const EngineSnapshot& other) const {
    const auto same = [](const std::pair<const long long, DownloadFailure>& a,
                         const std::pair<const long long, DownloadFailure>& b) {
        // Two failures match only when id, kind, HTTP status, transient flag and message all
        // agree.
        return a.first == b.first && a.second.kind == b.second.kind && a.second.http_status == b.second.http_status &&
               a.second.transient == b.second.transient && a.second.message == b.second.message;
    };
    // The change count is not compared here; refresh decides when it may stand in for the maps.
    return active == other.active && completed == other.completed &&
           std::equal(failures.begin(), failures.end(), other.failures.begin(), other.failures.end(), same);
}

const DownloadFailure* EngineSnapshot::failure(long long id) const {
    const auto found = failures.find(id);
    // Points into this snapshot's map, so it is valid only while the snapshot lives unchanged.
    return found == failures.end() ? nullptr : &found->second;
}

bool EngineSnapshot::failed(long long id) const {
    const auto current = active.find(id);
    // An id with no status or with a percent has not failed.
    if (current == active.end() || std::holds_alternative<int>(current->second)) return false;
    const bool has_file = completed.count(id) > 0;
    // A typed failure makes it failed unless a completed file exists; its text is then not read.
    if (failures.count(id)) return !has_file;
    // Without a typed failure the status text decides.
    return failed_by_status_text(current->second, has_file);
}

bool EngineSnapshot::ended(long long id) const {
    const auto current = active.find(id);
    // An id the snapshot has no status for has not ended.
    return current != active.end() && ended_status(current->second, failures.count(id) > 0);
}

EngineSnapshot QueueScheduler::snapshot() const {
    const bool counted = engine_->change_count().has_value();
    DownloadSnapshot taken = engine_->snapshot();
    // changes is kept only when the engine keeps a count, so refresh otherwise compares maps.
    EngineSnapshot snap{std::move(taken.active), std::move(taken.completed), std::move(taken.failures),
                        counted ? std::optional<std::uint64_t>(taken.changes) : std::nullopt};
    // The engine's own status of a track wins over what the saved queue said of it.
    for (const auto& [id, held] : held_failures_)
        if (snap.active.emplace(id, held.failure.message).second) snap.failures.insert_or_assign(id, held.failure);
    return snap;
}

std::optional<DownloadStatus> QueueScheduler::status(long long id) const {
    // A held failure answers only for an id the engine does not know, with its message as the
    // status text.
    if (std::optional<DownloadStatus> current = engine_->status(id)) return current;
    if (const auto held = held_failures_.find(id); held != held_failures_.end())
        return DownloadStatus(held->second.failure.message);
    return std::nullopt;
}

std::optional<DownloadFailure> QueueScheduler::failure(long long id) const {
    // Once the engine knows the id its answer stands, even with no failure, and hides a held one.
    if (engine_->status(id)) return engine_->failure(id);
    if (const auto held = held_failures_.find(id); held != held_failures_.end()) return held->second.failure;
    return std::nullopt;
}

bool QueueScheduler::has_ended(long long id) const {
    // Reads live from the engine with the same rule ended_status applies to a snapshot.
    if (const std::optional<DownloadStatus> current = engine_->status(id))
        return ended_status(*current, engine_->failure(id).has_value());
    // A held failure has always ended.
    return held_failures_.count(id) > 0;
}

void QueueScheduler::forget(long long id) {
    // The dispatched set, the dispatch sequence, the report order and the track cache keep the id,
    // so a re-run keeps its row place.
    engine_->forget(id);
    held_failures_.erase(id);
    dispatched_items_.erase(id);
    changed();
}

void QueueScheduler::hold_failure(long long id, PendingItem item, DownloadFailure failure) {
    // Replaces any earlier held failure of the same id.
    held_failures_[id] = HeldFailure{std::move(item), std::move(failure)};
    // Rows come in the order they are held, the saved queue's, not by id.
    dispatch_seq_[id] = ++next_dispatch_seq_;
    changed();
}

// --- the waiting list --------------------------------------------------------------------

bool QueueScheduler::accepts(long long id) const {
    // Waiting or dispatched tracks are refused, so the waiting list never holds an id twice.
    if (is_pending(id) || dispatched_.count(id)) return false;
    // Otherwise accepted when unknown, ended or with a completed file; a track the engine still
    // runs without a file is refused.
    return !status(id) || has_ended(id) || has_completed_path(id);
}

void QueueScheduler::append_waiting(long long id, PendingItem item) {
    // pending_ keeps the order and pending_ids_ answers membership; both change together.
    pending_.emplace_back(id, std::move(item));
    pending_ids_.insert(id);
    changed();
}

bool QueueScheduler::erase_pending(long long id) {
    // An id that is not waiting returns false and leaves the state version untouched.
    if (!pending_ids_.erase(id)) return false;
    std::erase_if(pending_, [id](const auto& entry) { return entry.first == id; });
    changed();
    return true;
}

int QueueScheduler::clear_waiting() {
    const int cleared = waiting_count();
    pending_.clear();
    pending_ids_.clear();
    changed();
    return cleared;
}

// --- slots ---------------------------------------------------------------------------------

int QueueScheduler::prune_dispatched(const EngineSnapshot* snap) {
    // With a snapshot every id is judged by that one state; without one each id asks the engine
    // live.
    int active = 0;
    for (auto it = dispatched_.begin(); it != dispatched_.end();) {
        if (snap != nullptr ? snap->ended(*it) : has_ended(*it)) {
            it = dispatched_.erase(it);
            // Each removed id bumps the state version, so the next refresh is not skipped.
            changed();
        } else {
            ++active;
            ++it;
        }
    }
    return active;
}

int QueueScheduler::dispatch(int free) {
    // A negative free counts as zero and the count never exceeds the waiting list: free 3 with 2
    // waiting hands over 2.
    const int count = std::min(std::max(0, free), waiting_count());
    if (count == 0) return 0;
    // The first count entries are moved out and erased before the engine is called, so the rest
    // keep their order.
    std::vector<std::pair<long long, PendingItem>> taken(std::make_move_iterator(pending_.begin()),
                                                         std::make_move_iterator(pending_.begin() + count));
    pending_.erase(pending_.begin(), pending_.begin() + count);
    for (auto& [id, item] : taken) {
        pending_ids_.erase(id);
        // A finished earlier run would read as this run's outcome until a
        // worker reports: drop it, so the track counts as active meanwhile.
        if (has_ended(id)) forget(id);
        dispatched_.insert(id);
        // This sequence fixes the track's place in the saved queue and orders several first
        // reports.
        dispatch_seq_[id] = ++next_dispatch_seq_;
        // item.track must not be null; the item is kept only after the hand-over, for rows, the
        // saved queue and retries.
        engine_->hand_over(*item.track, item.quality);
        dispatched_items_[id] = std::move(item);
    }
    changed();
    return count;
}

bool QueueScheduler::erase_dispatched(long long id) {
    if (!dispatched_.erase(id)) return false;
    changed();
    return true;
}

const QueueScheduler::PendingItem* QueueScheduler::dispatched_item(long long id) const {
    if (const auto found = dispatched_items_.find(id); found != dispatched_items_.end()) return &found->second;
    // A held failure's item also answers, so restored failed rows keep their record and quality.
    if (const auto held = held_failures_.find(id); held != held_failures_.end()) return &held->second.item;
    return nullptr;
}

// --- rows ------------------------------------------------------------------------------------

QueueScheduler::CachedTrack QueueScheduler::cached_track(long long id, const std::shared_ptr<const json>& known) {
    // A cached entry wins even over a record passed in known.
    if (const auto found = track_cache_.find(id); found != track_cache_.end()) return found->second;
    std::shared_ptr<const json> record = known;
    if (!record) {
        // Without a given record the registry is asked; a track it does not know gets an empty
        // object, which is not cached.
        if (std::optional<json> registered = api_.registered_track(id))
            record = std::make_shared<const json>(std::move(*registered));
        else
            record = std::make_shared<const json>(json::object());
    }
    CachedTrack entry;
    entry.track_text = _format_download_row_text(*record, QString::number(id));
    entry.genre_text =
        record->is_object() ? QString::fromStdString(track::_track_genre_display(*record)) : QStringLiteral("-");
    entry.track = record;
    // Only real records are kept: a track registered later must still show its texts.
    if (!record->empty()) track_cache_.emplace(id, entry);
    return entry;
}

unsigned long long QueueScheduler::seq_of(long long id, unsigned long long missing) const {
    const auto found = dispatch_seq_.find(id);
    return found == dispatch_seq_.end() ? missing : found->second;
}

void QueueScheduler::update_report_order(const std::map<long long, DownloadStatus>& active) {
    // Gone from the engine (removed rows) and not being re-run: leave the order.
    std::erase_if(report_order_, [&](long long id) {
        // Ids still reported or dispatched stay; the set is trimmed with the vector so both always
        // agree.
        if (active.count(id) || dispatched_.count(id)) return false;
        in_report_order_.erase(id);
        return true;
    });
    std::vector<long long> fresh;
    // New ids are gathered in map order, that is by id, before sorting.
    for (const auto& entry : active)
        if (!in_report_order_.count(entry.first)) fresh.push_back(entry.first);
    // Several first reports between two refreshes: dispatch order.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [this](long long a, long long b) { return seq_of(a, ~0ULL) < seq_of(b, ~0ULL); });
    for (long long id : fresh) {
        report_order_.push_back(id);
        in_report_order_.insert(id);
    }
}

std::vector<QueueRow> QueueScheduler::rows_of(const EngineSnapshot& snap) {
    std::vector<QueueRow> rows;
    rows.reserve(pending_.size() + snap.active.size());
    const auto add = [&](long long id, const CachedTrack& cached, DownloadStatus status, QString text,
                         const std::string* quality) {
        QueueRow row;
        row.track_id = id;
        row.track = cached.track;
        row.track_text = cached.track_text;
        row.genre_text = cached.genre_text;
        row.status = std::move(status);
        row.status_text = std::move(text);
        if (quality != nullptr) row.quality_text = quality_display_text(*quality);
        if (const auto path = snap.completed.find(id); path != snap.completed.end())
            row.file_path = QString::fromStdString(path->second);
        rows.push_back(std::move(row));
    };
    // Waiting tracks come first, in queue order, all shown as Waiting whatever earlier outcome the
    // engine still holds for them.
    for (const auto& [id, item] : pending_)
        add(id, cached_track(id, item.track), std::string("Waiting"), QStringLiteral("Waiting"), &item.quality);
    for (long long id : report_order_) {
        const auto current = snap.active.find(id);
        // A waiting track already has its row above, so its engine status is skipped.
        if (current == snap.active.end() || is_pending(id)) continue;
        const auto dispatched = dispatched_items_.find(id);
        const bool failed = snap.failed(id);
        // A failure says its cause in a few words; the engine's message stays for
        // the tool tip. One of kind Other or of no kind says only that it
        // failed: its message does not fit the column.
        QString text = status_display_text(current->second);
        if (failed) {
            const DownloadFailure* typed = snap.failure(id);
            text = failure_cause_text(typed != nullptr ? *typed : DownloadFailure{});
        }
        // Only dispatched_items_ is read here, so a held failure's row shows no quality.
        add(id, cached_track(id), current->second, std::move(text),
            dispatched != dispatched_items_.end() ? &dispatched->second.quality : nullptr);
        rows.back().failed = failed;
    }
    return rows;
}

bool QueueScheduler::unchanged_since_refresh() const {
    // A local change since the last refresh, or no count on either side, means a refresh is
    // needed.
    if (state_version_ != last_state_version_ || !last_.changes) return false;
    const std::optional<std::uint64_t> now = engine_->change_count();
    return now && *now == *last_.changes;
}

std::optional<QueueScheduler::Refresh> QueueScheduler::refresh(EngineSnapshot snap, bool force) {
    // The same count is the same maps; the held failures follow the state version.
    const bool same_engine =
        snap.changes && last_.changes ? *snap.changes == *last_.changes : snap == last_;
    if (!force && state_version_ == last_state_version_ && same_engine) return std::nullopt;
    ++full_refreshes_;
    // The report order is updated before the rows, which follow it.
    update_report_order(snap.active);
    Refresh out;
    out.rows = rows_of(snap);
    // The snapshot is moved into last_ only after rows_of has read it.
    last_ = std::move(snap);

    // Pruning runs after the rows, so a track ending now is still dispatched while its row is
    // built.
    prune_dispatched(&last_);
    out.counts = counts_of(last_);
    // Taken after pruning, so the pruning's own changed() calls do not force the next refresh.
    last_state_version_ = state_version_;
    return out;
}

QueueCounts QueueScheduler::counts_of(const EngineSnapshot& snap) const {
    // One pass, each track in one place: a waiting track's earlier outcome is
    // not counted beside it, and a dispatched track no worker reported yet is active.
    QueueCounts counts;
    counts.waiting = waiting_count();
    double running_sum = 0;
    for (const auto& [id, status] : snap.active) {
        // A waiting track is counted once, as waiting.
        if (is_pending(id)) continue;
        if (snap.failed(id)) {
            ++counts.failed;
        } else if (snap.completed.count(id) || snap.ended(id)) {
            ++counts.done;
        } else {
            ++counts.active;
            const std::optional<int> percent = _extract_percent(status);
            // An active track at 100 adds nothing, so it counts no progress until it ends.
            if (percent && *percent < 100) running_sum += *percent;
        }
    }
    for (long long id : dispatched_)
        if (!snap.active.count(id)) ++counts.active;
    // Failed tracks count as done for progress.
    counts.progress = overall_progress(counts.waiting, counts.active, counts.done + counts.failed, running_sum);
    // Rounding must not say 100 % while a track still waits or runs.
    if (counts.waiting + counts.active > 0) counts.progress = std::min(counts.progress, 99);
    return counts;
}

// --- the saved queue's view -----------------------------------------------------------------

std::vector<QueueScheduler::SavedEntry> QueueScheduler::saved_entries(
    const std::unordered_set<long long>& retry_pending) const {
    std::vector<SavedEntry> entries;
    std::vector<long long> active(dispatched_.begin(), dispatched_.end());
    // An id without a sequence gets 0 and sorts first.
    std::sort(active.begin(), active.end(), [this](long long a, long long b) { return seq_of(a, 0) < seq_of(b, 0); });
    entries.reserve(active.size() + pending_.size());
    for (long long id : active)
        if (const PendingItem* item = dispatched_item(id)) entries.push_back({id, *item, SavedState::Active, {}});
    for (const auto& [id, item] : pending_) entries.push_back({id, item, SavedState::Waiting, {}});
    // Ended without a file: retry-pending ones wait again after a restart,
    // the others come back as failed rows.
    std::vector<SavedEntry> failed;
    for_each_ended_failure([&](long long id, const PendingItem& item, const DownloadFailure& failure) {
        if (retry_pending.count(id))
            entries.push_back({id, item, SavedState::Waiting, {}});
        else
            failed.push_back({id, item, SavedState::Failed, failure});
    });
    // Failed entries go after every waiting one, the retried ones included.
    entries.insert(entries.end(), std::make_move_iterator(failed.begin()), std::make_move_iterator(failed.end()));
    return entries;
}

void QueueScheduler::for_each_ended_failure(
    const std::function<void(long long, const PendingItem&, const DownloadFailure&)>& fn) const {
    for (long long id : report_order_) {
        // Reads last_, so it reflects the last refresh rather than the engine now.
        if (is_pending(id) || dispatched_.count(id) || !last_.failed(id)) continue;
        const PendingItem* item = dispatched_item(id);
        // Without a known item there is nothing to save for the track.
        if (item == nullptr) continue;
        // failed() is false for a percent, so an untyped failure here always has a text status,
        // which becomes an Other failure's message.
        if (const DownloadFailure* typed = last_.failure(id))
            fn(id, *item, *typed);
        else
            fn(id, *item, _make_failure(FailureKind::Other, std::get<std::string>(last_.active.at(id))));
    }
}

std::uint64_t QueueScheduler::saved_signature(const std::unordered_set<long long>& retry_pending) const {
    Hash hash;
    // dispatched_ is ordered by id, so each id is hashed with its sequence to capture the order
    // saved_entries would give.
    for (long long id : dispatched_) {
        if (dispatched_item(id) == nullptr) continue;
        hash.add(id);
        hash.add(seq_of(id, 0));
        hash.add(dispatched_item(id)->quality);
    }
    // Separators keep the sections apart, so an id moving from one section to another changes the
    // hash.
    hash.add('|');
    for (const auto& [id, item] : pending_) {
        hash.add(id);
        hash.add(item.quality);
    }
    hash.add('|');
    for_each_ended_failure([&](long long id, const PendingItem& item, const DownloadFailure& failure) {
        hash.add(id);
        // A retried failure hashes differently from a kept one, matching its move to the waiting
        // entries in saved_entries.
        hash.add(retry_pending.count(id) ? 'r' : 'f');
        hash.add(item.quality);
        hash.add(static_cast<int>(failure.kind));
        hash.add(failure.http_status);
        hash.add(failure.message);
    });
    return hash.value;
}

}  // namespace veltrano
