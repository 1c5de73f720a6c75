/*
 * Runs the download queue's commands over four parts that share state: the scheduler, the
 * completion recorder, the queue store and the retry policy. Tracks come in through
 * queue_from_search, which runs an already-downloaded check through a runner and then goes on in
 * queue_checked, _queue_tracks and add_waiting. Start, pause and stop set the scheduler's flags
 * and fill free slots through _dispatch_pending_downloads. Each refresh takes one engine snapshot,
 * fills slots, and hands the result to announce for rows, counts, toasts and the completion
 * notice. Every change ends in settle, so the store writes the queue only after
 * _restore_saved_queue has marked it restored.
 */
#include "gui/queue/queue_dispatcher.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "config/settings_keys.h"
#include "history/history_db.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace {

using nlohmann::json;

// Of `ids`, those whose file is here in the format `ext` asks for: finished
// in this session (`completed`) or in the history. Any thread.
std::map<long long, std::string> find_already_downloaded(const HistoryDB& history,
                                                         const std::map<long long, std::string>& completed,
                                                         const std::set<long long>& ids, const std::string& ext) {
    std::map<long long, std::string> found;
    const auto wanted = [&](const std::string& path) { return file_present_as(path, ext); };
    // Finishes from this session are checked first; a track found here is not looked up again in
    // the history rows.
    for (const auto& [id, path] : completed)
        if (ids.count(id) && wanted(path)) found.emplace(id, path);
    // The snapshot is kept between calls while the file is unchanged; only
    // the matching records are checked on disk.
    std::shared_ptr<const std::vector<HistoryRow>> rows;
    // A failing history read is swallowed: the result then holds only this session's finished
    // tracks.
    try {
        rows = history.snapshot();
    } catch (const std::exception&) {
    }
    if (!rows) return found;
    for (const HistoryRow& row : *rows) {
        const auto id_field = row.find("track_id");
        // A history row without an integer track_id cannot be matched and is passed over.
        if (id_field == row.end() || !id_field->is_number_integer()) continue;
        const long long id = id_field->get<long long>();
        if (!ids.count(id) || found.count(id)) continue;
        const std::string path = row.value("file_path", std::string());
        if (wanted(path)) found.emplace(id, path);
    }
    return found;
}

// The id a track is downloaded by: a positive whole number, else none.
std::optional<long long> usable_track_id(const json& track) {
    // A non-object value, such as null or an array, has no id.
    if (!track.is_object()) return std::nullopt;
    const std::optional<long long> id = track::id(track);
    // Zero and negatives count as no id: an id of 0 or -5 gives none, and 42 gives 42.
    if (!id || *id <= 0) return std::nullopt;
    return id;
}

// Only the last part of the path is kept, made breakable for display in a notice.
QString kept_name(const std::string& path) {
    return breakable_file_name(QFileInfo(QString::fromStdString(path)).fileName());
}

}  // namespace

QueueDispatcher::QueueDispatcher(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                                 QObject* parent)
    : QObject(parent),
      scheduler_(api, engine),
      recorder_(history),
      run_history_job(recorder_.run_job),
      record_sources(recorder_.sources),
      run_file_job(store_.run_job),
      config_(config),
      api_(api),
      history_(history) {
    // The recorder's callbacks hold a QPointer and do nothing once the dispatcher is gone; the
    // store's callbacks capture `this` directly.
    const QPointer<QueueDispatcher> self(this);
    // The status line changes on every failure, but the warning notice is raised only when `first`
    // is set.
    recorder_.on_failed = [self](const QString& error, bool first) {
        if (!self) return;
        self->status(QStringLiteral("History update failed: %1").arg(error));
        // The record waits in memory and counts as downloaded; the user must know the file lags.
        if (first) emit self->notice_raised({QueueNotice::Level::Warn, QStringLiteral("History Not Saved"), error, {}});
    };
    recorder_.on_recovered = [self] {
        if (self)
            emit self->notice_raised(
                {QueueNotice::Level::Success, QStringLiteral("History Saved"),
                 QStringLiteral("The download history is written again, with the records that waited."), {}});
    };
    recorder_.on_written = [self] {
        if (self) emit self->history_changed();
    };
    // Both the save signature and the saved entries are built by the scheduler, given the ids that
    // wait on an automatic retry.
    store_.signature = [this] { return scheduler_.saved_signature(retry_.pending_ids()); };
    store_.entries = [this] { return scheduler_.saved_entries(retry_.pending_ids()); };
    store_.on_save_failed = [this](const QString& error) {
        // Told once per spell of failures, and kept in sight until a save works.
        if (queue_save_reported_) return;
        // Set before the notice goes out, so later failures in the same spell return at once
        // without a second notice.
        queue_save_reported_ = true;
        status(QStringLiteral("Queue could not be saved: %1").arg(error));
        emit notice_raised({QueueNotice::Level::Warn, QStringLiteral("Queue Not Saved"),
                            QStringLiteral("The queue could not be saved: %1. A restart would not bring it back; "
                                           "saving is tried again at the next change.")
                                .arg(error),
                            QString::fromLatin1(QUEUE_SAVE_FAILED_NOTICE)});
    };
    // Resets the flag, so the next failed save raises the notice again, and withdraws the lasting
    // notice by its key.
    store_.on_saved_again = [this] {
        queue_save_reported_ = false;
        emit notice_withdrawn(QString::fromLatin1(QUEUE_SAVE_FAILED_NOTICE));
    };
}

void QueueDispatcher::settle() {
    // Pruned first, so the dispatched set the store reads holds no finished entries; note_change
    // tells the store the queue moved, and the store times the write.
    scheduler_.prune_dispatched();
    store_.note_change();
    emit state_changed();
}

// --- quality ---------------------------------------------------------------------

QString QueueDispatcher::_download_quality_level() const {
    // The setting defaults to "4" and is trimmed, so " 4 " is read as "4".
    const QString level = QString::fromStdString(config_.get_string("download_quality_level", "4")).trimmed();
    const std::string text = level.toStdString();
    // Only a value listed in DOWNLOAD_QUALITY_LEVEL_TO_KEY is kept; any other stored value falls
    // back to "4".
    for (const auto& [stored, quality] : DOWNLOAD_QUALITY_LEVEL_TO_KEY)
        if (stored == text) return level;
    return QStringLiteral("4");
}

QString QueueDispatcher::_download_quality_key() const {
    return QString::fromStdString(quality_for_download_level(_download_quality_level().toStdString()));
}

// --- queueing ------------------------------------------------------------------------

void QueueDispatcher::add_waiting(long long id, PendingItem item) {
    // The retry count is reset, so a track queued again starts with no automatic tries used.
    retry_.reset(id);
    scheduler_.drop_cached_track(id);
    scheduler_.cached_track(id, item.track);
    scheduler_.append_waiting(id, std::move(item));
}

bool QueueDispatcher::_queue_track(const json& track) {
    // The track is registered with the API before the id check, so even a refused track is
    // registered.
    api_._register_tracks({track});
    const std::optional<long long> id = usable_track_id(track);
    // Refused without a positive id, or when the scheduler does not accept the id (queued or
    // running ones, as queue_from_search's comment says).
    if (!id || !scheduler_.accepts(*id)) return false;
    add_waiting(*id, PendingItem{std::make_shared<const json>(track), _download_quality_key().toStdString()});
    // A batch refreshes once at its end: nothing is painted in between anyway.
    if (batch_depth_ == 0) _refresh_download_status_table(true);
    return true;
}

int QueueDispatcher::_queue_tracks(const std::vector<json>& tracks) {
    int accepted = 0;
    // A counter rather than a flag, so nested batches refresh only when the outermost one ends.
    ++batch_depth_;
    for (const json& track : tracks)
        if (usable_track_id(track) && _queue_track(track)) ++accepted;
    --batch_depth_;
    if (accepted > 0 && batch_depth_ == 0) _refresh_download_status_table(true);
    return accepted;
}

void QueueDispatcher::queue_from_search(const std::vector<json>& chosen) {
    // The store refuses a pre-order's download until its day: left out, with one notice.
    const track::PreorderSplit split = track::split_preorders(chosen);
    // The notice goes out whenever any pre-order was left out, even when other tracks are still
    // queued.
    if (split.preorders > 0)
        emit notice_raised({QueueNotice::Level::Warn, QStringLiteral("Pre-orders Left Out"), preorder_notice(split), {}});
    // When every chosen track was a pre-order, nothing is queued and tracks_checked is not
    // emitted.
    if (split.preorders > 0 && split.kept.empty()) {
        status(preorder_notice(split));
        return;
    }
    const std::vector<json>& tracks = split.kept;
    // Tracks whose file is here in the requested format are left out (the
    // existing-file policy "overwrite" asks for them again); queued or
    // running ones are refused as ever.
    std::set<long long> ids;
    for (const json& track : tracks)
        if (const std::optional<long long> id = usable_track_id(track)) ids.insert(*id);
    // With no usable ids, or with the policy "overwrite", no check runs and every track goes on
    // with an empty `present` map.
    if (ids.empty() || track_exists_policy(config_.get_string(settings::TRACK_EXISTS)) == "overwrite") {
        queue_checked(tracks, {});
        return;
    }
    // The history file and the disk are read off the window's thread.
    auto found = std::make_shared<std::map<long long, std::string>>();
    // The session's finished paths, the ids and the wanted extension are read now, on the window's
    // thread, before the job leaves it.
    auto job = [found, history = history_, completed = scheduler_.engine().completed_paths(), ids = std::move(ids),
                ext = quality_row(_download_quality_key().toStdString()).ext] {
        *found = find_already_downloaded(history, completed, ids, ext);
    };
    // The error text is ignored: a failed check still goes on, with whatever `found` holds.
    auto done = [self = QPointer<QueueDispatcher>(this), tracks, found](const QString&) {
        if (self) self->queue_checked(tracks, *found);
    };
    // Without a check runner, run_file_job_now is used with the same job and callback.
    if (run_check_job)
        run_check_job(std::move(job), std::move(done));
    else
        run_file_job_now(job, done);
}

void QueueDispatcher::queue_checked(const std::vector<json>& tracks, const std::map<long long, std::string>& present) {
    std::vector<json> wanted;
    wanted.reserve(tracks.size());
    std::set<long long> skipped;
    int no_id = 0;
    for (const json& track : tracks) {
        const std::optional<long long> id = usable_track_id(track);
        if (!id) {
            // Nothing to download it by: the store's download call needs the id.
            ++no_id;
            continue;
        }
        // A file already here skips the track only when it is neither waiting nor dispatched;
        // otherwise it goes on and _queue_track refuses it, counting it as neither added nor
        // skipped.
        if (present.count(*id) && !scheduler_.is_pending(*id) && !scheduler_.dispatched().count(*id)) {
            skipped.insert(*id);
            continue;
        }
        wanted.push_back(track);
    }
    // `accepted` feeds the status text and the growth of the waiting list feeds the toast.
    // Example: 5 waiting before and 8 after give an added count of 3, clamped at zero.
    const int before = waiting_count();
    const int accepted = _queue_tracks(wanted);
    const int already = static_cast<int>(skipped.size());
    QString text = QStringLiteral("Added to queue: %1").arg(accepted);
    if (already > 0) text += QStringLiteral("; %1 already downloaded").arg(already);
    if (no_id > 0) text += QStringLiteral("; %1 without a track id left out").arg(no_id);
    milestone(text);
    const int added = std::max(0, waiting_count() - before);
    // The toast appears only when something was added, skipped or left out.
    if (added > 0 || already > 0 || no_id > 0) toast(queue_toast::Added{added, already, no_id});
    if (added > 0) _maybe_auto_start_queue();
    // Emitted last, after queueing, toasts and any auto-start request.
    emit tracks_checked(tracks, present);
}

// Example: 2 pre-orders with different first and last days give "2 pre-orders left out: they can
// be downloaded from {first} (the last from {last})"; with no first day, the text ends "once
// released".
QString preorder_notice(const track::PreorderSplit& split) {
    const bool one = split.preorders == 1;
    QString text = one ? QStringLiteral("1 pre-order left out: it can be downloaded ")
                       : QStringLiteral("%1 pre-orders left out: they can be downloaded ").arg(split.preorders);
    if (split.first_day.empty()) return text + QStringLiteral("once released");
    text += QStringLiteral("from %1").arg(QString::fromStdString(split.first_day));
    if (split.last_day != split.first_day)
        text += QStringLiteral(" (the last from %1)").arg(QString::fromStdString(split.last_day));
    return text;
}

void QueueDispatcher::_maybe_auto_start_queue() {
    // Nothing happens when the setting is off or nothing is waiting.
    if (!config_.get_bool("auto_start_queue_on_added", false) || scheduler_.pending().empty()) return;
    // When the scheduler already allows dispatching, the queue is running and needs no start.
    if (scheduler_.may_dispatch()) return;
    // Posted with a zero delay, so the start runs after the current call returns; with `this` as
    // the context, the call is dropped if the dispatcher is destroyed first.
    QTimer::singleShot(0, this, [this] { on_start_queue(); });
}

// --- dispatch ----------------------------------------------------------------------------

int QueueDispatcher::_dispatch_pending_downloads() {
    if (!scheduler_.may_dispatch()) return 0;
    // prune_dispatched returns the active count, so with a worker count of 4 and 1 running, 3
    // slots are free.
    const int free_slots = std::max(0, DOWNLOAD_WORKER_COUNT - scheduler_.prune_dispatched());
    if (free_slots == 0 || scheduler_.pending().empty()) return 0;
    // A finished earlier run of a track dispatched again is dropped: its next completion is new.
    const int count = std::min(free_slots, waiting_count());
    // Only the first `count` waiting entries are checked, and this happens before dispatch(count)
    // runs.
    for (int i = 0; i < count; ++i) {
        const long long id = scheduler_.pending()[static_cast<std::size_t>(i)].first;
        if (scheduler_.has_ended(id)) recorder_.forget(id);
    }
    scheduler_.dispatch(count);
    _refresh_download_status_table(true);
    return count;
}

void QueueDispatcher::forget_finished(long long id) {
    // Both forget the track, so a later run of it can be recorded again.
    scheduler_.forget(id);
    recorder_.forget(id);
}

// --- commands ----------------------------------------------------------------------------

void QueueDispatcher::on_start_queue() {
    const int waiting_before = waiting_count();
    // completion_notified is cleared, so the next time this run drains it raises queue_completed
    // again.
    scheduler_.started = true;
    scheduler_.paused = false;
    scheduler_.completion_notified = false;
    scheduler_.changed();
    // An empty text clears the download notice.
    emit download_notice_changed(QString());
    const int started = _dispatch_pending_downloads();
    settle();
    if (started > 0)
        milestone(QStringLiteral("Started queue: %1 track(s). Remaining items will start as slots open.").arg(started));
    else
        status(QStringLiteral("No queued tracks ready to start"));
    // Example: 7 waiting before and 3 started leave 4 waiting, giving Started{7} and then
    // Dispatched{3, 4}.
    toast(queue_toast::Started{waiting_before});
    const int waiting = waiting_count();
    if (const int dispatched = waiting_before - waiting; dispatched > 0)
        toast(queue_toast::Dispatched{dispatched, waiting});
}

void QueueDispatcher::on_pause_queue() {
    const bool was_paused = scheduler_.paused;
    scheduler_.paused = !scheduler_.paused;
    // Resuming also marks the queue as started, so a resume works even on a queue that was never
    // started.
    if (!scheduler_.paused) scheduler_.started = true;
    scheduler_.changed();
    // Settled before the resume dispatches, so the button state follows the toggle first.
    settle();
    if (scheduler_.paused) {
        milestone(QStringLiteral("Queue paused. Active downloads will finish; waiting items will not start."));
    } else {
        const int started = _dispatch_pending_downloads();
        milestone(QStringLiteral("Queue resumed: %1 track(s) started").arg(started));
    }
    // The toast follows the state before the toggle: a queue that was paused is now resumed.
    if (was_paused)
        toast(queue_toast::Resumed{});
    else
        toast(queue_toast::Paused{});
}

void QueueDispatcher::on_stop_queue() {
    // Only the waiting list is cleared; dispatched downloads keep running, and the flags are
    // cleared after it.
    const int cleared = scheduler_.clear_waiting();
    scheduler_.started = false;
    scheduler_.paused = false;
    scheduler_.completion_notified = false;
    _refresh_download_status_table(true);
    settle();
    milestone(QStringLiteral("Stopped queue: cleared %1 waiting track(s). Active downloads continue.").arg(cleared));
    toast(queue_toast::Stopped{cleared});
}

bool QueueDispatcher::is_removable(long long id) const {
    return scheduler_.is_pending(id) || scheduler_.has_ended(id);
}

int QueueDispatcher::remove_rows(const std::vector<long long>& ids, int left_active) {
    // Checked again: the question before may have been open a while.
    int removed = 0;
    for (long long id : ids) {
        if (!is_removable(id)) continue;
        // When erase_pending finds no waiting entry, the row is an ended one, so its record and
        // dispatched entry are dropped instead.
        if (!scheduler_.erase_pending(id)) {
            forget_finished(id);
            scheduler_.erase_dispatched(id);
        }
        ++removed;
    }
    if (removed > 0) {
        _refresh_download_status_table(true);
        QString text = QStringLiteral("Removed %1 queue row(s)").arg(removed);
        if (left_active > 0) text += QStringLiteral("; %1 active item(s) left in place").arg(left_active);
        status(text);
        toast(queue_toast::Stopped{removed});
    }
    // Runs even when nothing was removed, so the buttons follow the current state.
    settle();
    return removed;
}

void QueueDispatcher::empty_waiting() {
    // Unlike on_stop_queue, this leaves the started and paused flags as they are.
    const int waiting = scheduler_.clear_waiting();
    if (waiting > 0) {
        _refresh_download_status_table(true);
        status(QStringLiteral("Emptied waiting queue: %1 item(s)").arg(waiting));
        toast(queue_toast::Stopped{waiting});
    } else {
        status(QStringLiteral("Queue is already empty"));
    }
    settle();
}

std::vector<long long> QueueDispatcher::completed_row_ids() const {
    // Both tests read one snapshot: an active entry counts as finished when it has a completed
    // path or has ended.
    const EngineSnapshot snap = scheduler_.snapshot();
    std::vector<long long> finished;
    for (const auto& entry : snap.active)
        if (snap.completed.count(entry.first) || snap.ended(entry.first)) finished.push_back(entry.first);
    return finished;
}

int QueueDispatcher::clear_completed(const std::vector<long long>& ids) {
    // The question may have been open a while: a row that started again
    // meanwhile is running, not finished, and keeps its slot.
    int cleared = 0;
    const auto completed_now = scheduler_.engine().completed_paths();
    for (long long id : ids) {
        const auto current = scheduler_.status(id);
        // A missing status or an int status means the row is not ended, so it is left in place.
        if (!current || std::holds_alternative<int>(*current)) continue;
        // It must still be completed or ended now, not just when the ids were chosen.
        if (!completed_now.count(id) && !scheduler_.has_ended(id)) continue;
        forget_finished(id);
        scheduler_.erase_dispatched(id);
        ++cleared;
    }
    // The refresh and the status text run even when the count is zero.
    _refresh_download_status_table(true);
    status(QStringLiteral("Cleared completed rows: %1").arg(cleared));
    return cleared;
}

QString QueueDispatcher::track_name(long long id) {
    // Everything before the first " | "; a text without that separator is returned whole.
    return scheduler_.cached_track(id).track_text.section(QStringLiteral(" | "), 0, 0);
}

QString QueueDispatcher::completed_path(long long id) const {
    const auto completed = scheduler_.engine().completed_paths();
    const auto found = completed.find(id);
    return found == completed.end() ? QString() : QString::fromStdString(found->second);
}

// --- refresh ---------------------------------------------------------------------------------

void QueueDispatcher::_refresh_download_status_table(bool force) {
    // The idle paths below still catch the history up from the scheduler's last snapshot.
    const auto catch_up = [this] {
        recorder_.catch_up(scheduler_.last_snapshot().completed,
                           [this](long long id) { return scheduler_.cached_track(id).track; });
    };
    // Slots can be filled only when something is waiting, dispatching is allowed, and fewer than
    // the worker count are dispatched.
    const bool may_fill_slots = !scheduler_.pending().empty() && scheduler_.may_dispatch() &&
                                scheduler_.dispatched().size() < static_cast<std::size_t>(DOWNLOAD_WORKER_COUNT);
    // The idle return needs all three conditions: no force, no slot to fill, and an unchanged
    // engine.
    if (!force && !may_fill_slots && scheduler_.unchanged_since_refresh()) {
        // An idle tick: the engine's count says nothing moved, so not even a snapshot.
        catch_up();
        return;
    }
    // The tick's one snapshot; taken again only when a dispatch changed the engine.
    EngineSnapshot snap = scheduler_.snapshot();
    // Pruned against this snapshot, so no second snapshot is taken to find finished entries.
    scheduler_.prune_dispatched(&snap);
    // The same test as may_fill_slots, made again after pruning, because pruning can free a slot.
    if (!scheduler_.pending().empty() && scheduler_.may_dispatch() &&
        scheduler_.dispatched().size() < static_cast<std::size_t>(DOWNLOAD_WORKER_COUNT) &&
        _dispatch_pending_downloads() > 0)
        snap = scheduler_.snapshot();

    // The scheduler returns nothing when the rows did not change and `force` is not set.
    std::optional<QueueScheduler::Refresh> refresh = scheduler_.refresh(std::move(snap), force);
    if (!refresh) {
        // Nothing changed: no rows, no copies, no button update.
        catch_up();
        return;
    }
    // Rows, counts and toasts go out first; the history catch-up and settle follow.
    announce(*refresh);
    catch_up();
    settle();
}

void QueueDispatcher::announce(const QueueScheduler::Refresh& refresh) {
    emit rows_changed(refresh.rows);
    const QueueCounts& counts = refresh.counts;
    // Both start at -1, so the first refresh only records a baseline, with no Dispatched or
    // Progress toast.
    const int previous_waiting = last_waiting_;
    const int previous_active = last_active_count_;
    last_waiting_ = counts.waiting;
    last_active_count_ = counts.active;
    if (previous_waiting >= 0) {
        // Example: active going from 2 to 5 with 3 waiting gives Dispatched{3, 3}.
        if (counts.active > previous_active)
            toast(queue_toast::Dispatched{counts.active - previous_active, counts.waiting});
        // One notice for the highest milestone passed, saying this refresh's
        // own figures: a later refresh may never come to say the rest.
        bool passed = false;
        // Example: progress 60 with none sent marks 10, 25 and 50 and gives one Progress toast; a
        // later 80 adds only 75.
        for (int milestone : {10, 25, 50, 75, 100}) {
            if (counts.progress < milestone || _toast_progress_milestones.count(milestone)) continue;
            _toast_progress_milestones.insert(milestone);
            passed = true;
        }
        if (passed) toast(queue_toast::Progress{counts.progress, counts.active, counts.failed});
        // Progress at or below zero clears the marks, so a new run toasts its milestones again.
        if (counts.progress <= 0) _toast_progress_milestones.clear();
    }
    emit counts_changed(counts);

    for (const QueueRow& row : refresh.rows) {
        // A failure read back from the saved queue was announced in its own run.
        if (row.track_id == 0 || _toast_failed_tracks.count(row.track_id) || !row.failed ||
            scheduler_.holds_failure(row.track_id))
            continue;
        _toast_failed_tracks.insert(row.track_id);
        // A text status is trimmed and an int status is turned into its digits; an empty result
        // becomes "Failed", and an empty row text becomes "Track {id}".
        const QString error = QString::fromStdString(trim(std::get_if<std::string>(&row.status)
                                                              ? std::get<std::string>(row.status)
                                                              : std::to_string(std::get<int>(row.status))));
        toast(queue_toast::ItemFailed{
            row.track_text.isEmpty() ? QStringLiteral("Track %1").arg(row.track_id) : row.track_text,
            error.isEmpty() ? QStringLiteral("Failed") : error});
    }

    // Runs before the completion test, which reads retry_.any_pending().
    schedule_auto_retries();
    // A run with retries still to come is not complete yet.
    if (scheduler_.started && !scheduler_.completion_notified && scheduler_.pending().empty() &&
        scheduler_.dispatched().empty() && !retry_.any_pending() && counts.done + counts.failed > 0)
        _notify_downloads_complete(counts);
}

void QueueDispatcher::_notify_downloads_complete(const QueueCounts& counts) {
    // Set before the signal; only on_start_queue and on_stop_queue clear it, so a run is announced
    // once.
    scheduler_.completion_notified = true;
    emit queue_completed(counts.done, counts.failed);
}

// --- history ------------------------------------------------------------------------------------

void QueueDispatcher::_record_completed_download_payload(const json& track, const std::string& file_path) {
    // A non-object payload or one without an id is dropped with no toast.
    if (!track.is_object()) return;
    const std::optional<long long> id = track::id(track);
    if (!id) return;
    api_._register_tracks({track});
    // The ItemDone toast carries what record_event returns for this completion.
    toast(queue_toast::ItemDone{recorder_.record_event(*id, track, file_path)});
}

void QueueDispatcher::_record_completed_downloads_to_history() {
    // Reads the engine's current finished paths, not the last snapshot's copy.
    recorder_.catch_up(scheduler_.engine().completed_paths(),
                       [this](long long id) { return scheduler_.cached_track(id).track; });
}

// --- persisted queue --------------------------------------------------------------------------

void QueueDispatcher::_save_queue_now(bool force) {
    // Drops finished entries from the dispatched set first.
    scheduler_.prune_dispatched();
    store_.save_now(force);
}

void QueueDispatcher::_flush_queue_file() {
    // Pruned before the final write, as in _save_queue_now.
    scheduler_.prune_dispatched();
    store_.flush();
}

void QueueDispatcher::_restore_saved_queue() {
    // Runs once: after a restore, or after a decision not to restore, further calls return.
    if (store_.restored()) return;
    // No queue file, or the setting off: marked restored at once and noted as changed, so the file
    // is rewritten from this session's queue.
    if (store_.path().empty() || !config_.get_bool(settings::RESTORE_QUEUE_ON_START)) {
        // Not restoring: the file follows this session's queue from now on.
        store_.mark_restored();
        store_.note_change();
        return;
    }
    const std::string folder = expand_user(config_.get_string(settings::DOWNLOAD_FOLDER, DEFAULT_DL_FOLDER()));
    // With the policy "overwrite", entries whose file is already here are kept in the restore.
    const bool keep_present = track_exists_policy(config_.get_string(settings::TRACK_EXISTS)) == "overwrite";
    store_.restore(history_, folder, keep_present,
                   [self = QPointer<QueueDispatcher>(this)](const RestoredQueue* restored, const QString& error) {
                       if (self) self->apply_restored_queue(restored, error);
                   });
}

void QueueDispatcher::apply_restored_queue(const RestoredQueue* restored, const QString& error) {
    // Marked restored first, so saving starts even when the read failed.
    store_.mark_restored();
    if (restored == nullptr) {
        status(QStringLiteral("Saved queue could not be read: %1").arg(error));
        emit notice_raised({QueueNotice::Level::Warn, QStringLiteral("Saved Queue Not Restored"), error, {}});
        // An empty id list still goes out, so listeners learn that the restore has ended.
        emit queue_restored_ids({});
        return;
    }
    std::vector<long long> ids;
    std::size_t held = 0;
    for (const QueueFileEntry& entry : restored->load.entries) {
        const long long id = entry.id();
        // An id already waiting or running in this session keeps its current entry.
        if (scheduler_.is_pending(id) || scheduler_.dispatched().count(id)) continue;
        auto track = std::make_shared<const json>(entry.track);
        if (entry.failed) {
            // A track that already has a status in this session is not put back as failed.
            if (scheduler_.status(id)) continue;
            // Back as the failed row it was: Retry Failed takes it.
            api_._register_tracks({entry.track});
            scheduler_.cached_track(id, track);
            scheduler_.hold_failure(id, PendingItem{track, entry.quality},
                                    _make_failure(entry.failure_kind, entry.error, entry.http_status));
            ++held;
            continue;
        }
        // A track already in the history is finished and is dropped.
        if (restored->in_history.count(id)) continue;
        // A file on disk with no history record yet gets its record inserted instead of a queue
        // row.
        if (const auto file = restored->on_disk.find(id); file != restored->on_disk.end()) {
            // Finished before the window went away, its history record not written yet.
            recorder_.insert(_history_record_fields_from_track(id, entry.track, file->second, record_sources), true);
            continue;
        }
        // Every other entry is queued as waiting, in saved order and with its saved quality.
        api_._register_tracks({entry.track});
        add_waiting(id, PendingItem{track, entry.quality});
        ids.push_back(id);
    }
    _refresh_download_status_table(true);
    // A damaged file and a partly read one raise different notices, and the damaged one wins.
    if (restored->load.damaged) {
        const QString kept = restored->load.kept_as.empty()
                                 ? QStringLiteral("it could not be moved aside")
                                 : QStringLiteral("it was kept as %1").arg(kept_name(restored->load.kept_as));
        status(QStringLiteral("Saved queue damaged; the queue starts empty"));
        emit notice_raised({QueueNotice::Level::Warn, QStringLiteral("Saved Queue Damaged"),
                            QStringLiteral("The saved queue could not be read; %1. The queue starts empty.").arg(kept),
                            QString::fromLatin1(QUEUE_DAMAGED_NOTICE)});
    } else if (const int skipped = restored->load.skipped; skipped > 0) {
        // Example: 1 gives "1 saved entry could not be read"; 3 gives "3 saved entries could not
        // be read".
        const QString head = QStringLiteral("%1 saved entr%2 could not be read")
                                 .arg(skipped)
                                 .arg(skipped == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
        const QString kept = restored->load.copied_as.empty()
                                 ? QStringLiteral("no copy of the saved queue could be made")
                                 : QStringLiteral("the saved queue was kept as %1").arg(kept_name(restored->load.copied_as));
        status(head);
        emit notice_raised({QueueNotice::Level::Warn, QStringLiteral("Saved Queue Partly Read"),
                            QStringLiteral("%1; %2.").arg(head, kept), QString::fromLatin1(QUEUE_UNREADABLE_NOTICE)});
    }
    // Entries left out (their file is here, or unreadable): the file is behind now, not in 300 ms.
    if (ids.size() + held != restored->load.entries.size() + static_cast<std::size_t>(restored->load.skipped))
        store_.save_now();
    const int n = static_cast<int>(ids.size());
    if (n > 0) {
        status(QStringLiteral("Restored %1 queued download%2").arg(n).arg(plural_s(n)));
        toast(queue_toast::Restored{n});
    }
    emit queue_restored_ids(ids);
    if (n > 0) {
        // When session_ready reports no session, the start waits for on_session_ready; when
        // session_ready is unset, the start is tried at once.
        if (session_ready && !session_ready())
            start_after_session_ = true;
        else
            _maybe_auto_start_queue();
    }
}

void QueueDispatcher::on_session_ready(bool signed_in) {
    // Acts only on a sign-in that follows a deferred restore; the flag is cleared, so it acts
    // once.
    if (!signed_in || !start_after_session_) return;
    start_after_session_ = false;
    _maybe_auto_start_queue();
}

}  // namespace veltrano
