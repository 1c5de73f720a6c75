#include "gui/queue/queue_dispatcher.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "config/settings_keys.h"
#include "downloader/temporaries.h"
#include "history/history_db.h"
#include "platform/paths.h"
#include "queue/queue_file.h"
#include "text.h"

namespace veltrano {

namespace {

// A file job without a lane (tests): run at once, its error handed on like the lane's.
void run_now(const std::function<void()>& job, const std::function<void(const QString&)>& done) {
    QString error;
    try {
        job();
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        if (error.isEmpty()) error = QStringLiteral("unknown error");
    }
    done(error);
}

using nlohmann::json;

bool file_present(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path_from_utf8(expand_user(path)), ec);
}

std::string lower_extension(const std::string& path) {
    return to_lower_ascii(path_to_utf8(path_from_utf8(path).extension()));
}


bool looks_failed(const DownloadStatus& status) {
    const std::string lowered = trim(status_lower_text(status));
    for (const char* word : {"fail", "error", "forbidden", "denied"})
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

QueueDispatcher::QueueDispatcher(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                                 QObject* parent)
    : QObject(parent), config_(config), api_(api), history_(history), engine_(&engine) {
    save_timer_ = new QTimer(this);
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(QUEUE_SAVE_DELAY_MS);
    connect(save_timer_, &QTimer::timeout, this, [this] { _save_queue_now(); });
}

void QueueDispatcher::settle() {
    _active_download_count();
    _maybe_schedule_queue_save();
    emit state_changed();
}

// --- quality ---------------------------------------------------------------------

QString QueueDispatcher::_download_quality_level() const {
    const QString level = QString::fromStdString(config_.get_string("download_quality_level", "4")).trimmed();
    const std::string text = level.toStdString();
    for (const auto& [stored, quality] : DOWNLOAD_QUALITY_LEVEL_TO_KEY)
        if (stored == text) return level;
    return QStringLiteral("4");
}

QString QueueDispatcher::_download_quality_key() const {
    return QString::fromStdString(quality_for_download_level(_download_quality_level().toStdString()));
}

// --- queueing ------------------------------------------------------------------------

bool QueueDispatcher::_queue_track(const json& track) {
    api_._register_tracks({track});
    const std::optional<long long> id = track::id(track);
    if (!id) return false;
    if (is_pending(*id) || _dispatched_download_ids.count(*id)) return false;
    const std::optional<DownloadStatus> current = engine_->status(*id);
    if (current && !_is_done_download_status(current) && !engine_->completed_paths().count(*id)) return false;
    _pending_downloads.emplace_back(*id, PendingItem{track, _download_quality_key().toStdString()});
    pending_ids_.insert(*id);
    auto_retries_.erase(*id);
    track_cache_.erase(*id);
    cached_track(*id, &track);
    changed();
    // A batch refreshes once at its end: nothing is painted in between anyway.
    if (batch_depth_ == 0) _refresh_download_status_table(true);
    return true;
}

int QueueDispatcher::_queue_tracks(const std::vector<json>& tracks) {
    int accepted = 0;
    ++batch_depth_;
    for (const json& track : tracks)
        if (track.is_object() && track::id(track) && _queue_track(track)) ++accepted;
    --batch_depth_;
    if (accepted > 0 && batch_depth_ == 0) _refresh_download_status_table(true);
    return accepted;
}

void QueueDispatcher::erase_pending(long long id) {
    if (!pending_ids_.erase(id)) return;
    std::erase_if(_pending_downloads, [id](const auto& entry) { return entry.first == id; });
    changed();
}

void QueueDispatcher::queue_from_search(const std::vector<json>& chosen) {
    // The store refuses a pre-order's download until its day: left out, with one notice.
    const track::PreorderSplit split = track::split_preorders(chosen);
    if (split.preorders > 0) emit user_notice(QStringLiteral("warn"), QStringLiteral("Pre-orders Left Out"), preorder_notice(split));
    if (split.preorders > 0 && split.kept.empty()) {
        status(preorder_notice(split));
        return;
    }
    const std::vector<json>& tracks = split.kept;
    // Tracks whose file is here are left out (the existing-file policy
    // "overwrite" asks for them again); queued or running ones are refused as ever.
    const std::map<long long, std::string> present = _already_downloaded(tracks);
    std::vector<json> wanted;
    wanted.reserve(tracks.size());
    std::set<long long> skipped;
    for (const json& track : tracks) {
        const std::optional<long long> id = track.is_object() ? track::id(track) : std::nullopt;
        if (id && present.count(*id) && !is_pending(*id) && !_dispatched_download_ids.count(*id)) {
            skipped.insert(*id);
            continue;
        }
        wanted.push_back(track);
    }
    const std::size_t before = _pending_downloads.size();
    const int accepted = _queue_tracks(wanted);
    const int already = static_cast<int>(skipped.size());
    QString text = QStringLiteral("Added to queue: %1").arg(accepted);
    if (already > 0) text += QStringLiteral("; %1 already downloaded").arg(already);
    status(text);
    const int added = std::max(0, static_cast<int>(_pending_downloads.size()) - static_cast<int>(before));
    if (added > 0 || already > 0) {
        QVariantMap payload = queue_counts_payload("count", added);
        if (already > 0) payload.insert(QStringLiteral("skipped"), already);
        toast(QStringLiteral("queue_added"), payload);
    }
    if (added > 0) _maybe_auto_start_queue();
}

QString preorder_notice(const track::PreorderSplit& split) {
    const bool one = split.preorders == 1;
    QString text = one ? QStringLiteral("1 pre-order left out: it can be downloaded ")
                       : QStringLiteral("%1 pre-orders left out: they can be downloaded ").arg(split.preorders);
    if (split.first_day.empty()) return text + QStringLiteral("once released");
    text += QStringLiteral("from %1").arg(QString::fromStdString(split.first_day));
    if (split.last_day != split.first_day) text += QStringLiteral(" (the last from %1)").arg(QString::fromStdString(split.last_day));
    return text;
}

std::map<long long, std::string> QueueDispatcher::_already_downloaded(const std::vector<json>& tracks) const {
    std::map<long long, std::string> found;
    if (track_exists_policy(config_.get_string(settings::TRACK_EXISTS)) == "overwrite") return found;
    std::set<long long> ids;
    for (const json& track : tracks)
        if (track.is_object())
            if (const std::optional<long long> id = track::id(track)) ids.insert(*id);
    if (ids.empty()) return found;
    // Finished in this session.
    for (const auto& [id, path] : engine_->completed_paths())
        if (ids.count(id) && file_present(path)) found.emplace(id, path);
    // In the history, with the file still there. The snapshot is kept between
    // calls while the file is unchanged; only the matching records are checked on disk.
    std::shared_ptr<const std::vector<HistoryRow>> rows;
    try {
        rows = history_.snapshot();
    } catch (const std::exception&) {
    }
    if (rows) {
        for (const HistoryRow& row : *rows) {
            const auto id_field = row.find("track_id");
            if (id_field == row.end() || !id_field->is_number_integer()) continue;
            const long long id = id_field->get<long long>();
            if (!ids.count(id) || found.count(id)) continue;
            const std::string path = row.value("file_path", std::string());
            if (file_present(path)) found.emplace(id, path);
        }
    }
    return found;
}

void QueueDispatcher::_maybe_auto_start_queue() {
    if (!config_.get_bool("auto_start_queue_on_added", false) || _pending_downloads.empty()) return;
    if (_download_queue_started && !_download_queue_paused) return;
    QTimer::singleShot(0, this, [this] { on_start_queue(); });
}

// --- counting and dispatch ---------------------------------------------------------------

int QueueDispatcher::_active_download_count() {
    int active = 0;
    const std::set<long long> dispatched = _dispatched_download_ids;
    for (long long id : dispatched) {
        const std::optional<DownloadStatus> current = engine_->status(id);
        if (current && _is_done_download_status(current)) {
            _dispatched_download_ids.erase(id);
            changed();
        } else {
            ++active;
        }
    }
    return active;
}

int QueueDispatcher::_dispatch_pending_downloads() {
    if (!_download_queue_started || _download_queue_paused) return 0;
    const int free_slots = std::max(0, DOWNLOAD_WORKER_COUNT - _active_download_count());
    if (free_slots == 0 || _pending_downloads.empty()) return 0;
    const int count = std::min(free_slots, static_cast<int>(_pending_downloads.size()));
    std::vector<std::pair<long long, PendingItem>> taken(std::make_move_iterator(_pending_downloads.begin()),
                                                         std::make_move_iterator(_pending_downloads.begin() + count));
    _pending_downloads.erase(_pending_downloads.begin(), _pending_downloads.begin() + count);
    for (auto& [id, item] : taken) {
        pending_ids_.erase(id);
        // A finished earlier run would read as this run's outcome until a
        // worker reports: drop it, so the track counts as active meanwhile.
        if (const auto previous = engine_->status(id); previous && _is_done_download_status(previous))
            forget_finished(id);
        _dispatched_download_ids.insert(id);
        dispatch_seq_[id] = ++next_dispatch_seq_;
        engine_->hand_over(item.track, item.quality);
        dispatched_items_[id] = std::move(item);
    }
    changed();
    _refresh_download_status_table(true);
    return count;
}

void QueueDispatcher::forget_finished(long long id) {
    engine_->forget(id);
    _history_recorded_download_ids.erase(id);
    dispatched_items_.erase(id);
}

// --- commands ----------------------------------------------------------------------------

void QueueDispatcher::on_start_queue() {
    const int waiting_before = static_cast<int>(_pending_downloads.size());
    _download_queue_started = true;
    _download_queue_paused = false;
    _download_completion_notified = false;
    changed();
    emit download_notice_changed(QString());
    const int started = _dispatch_pending_downloads();
    settle();
    status(started > 0
               ? QStringLiteral("Started queue: %1 track(s). Remaining items will start as slots open.").arg(started)
               : QStringLiteral("No queued tracks ready to start"));
    toast(QStringLiteral("queue_start"), queue_counts_payload("count", waiting_before));
    const int waiting = static_cast<int>(_pending_downloads.size());
    if (const int dispatched = waiting_before - waiting; dispatched > 0)
        toast(QStringLiteral("dispatch"), {{QStringLiteral("started"), dispatched}, {QStringLiteral("waiting"), waiting}});
}

void QueueDispatcher::on_pause_queue() {
    const bool was_paused = _download_queue_paused;
    _download_queue_paused = !_download_queue_paused;
    if (!_download_queue_paused) _download_queue_started = true;
    changed();
    settle();
    if (_download_queue_paused) {
        status(QStringLiteral("Queue paused. Active downloads will finish; waiting items will not start."));
    } else {
        const int started = _dispatch_pending_downloads();
        status(QStringLiteral("Queue resumed: %1 track(s) started").arg(started));
    }
    toast(was_paused ? QStringLiteral("queue_resume") : QStringLiteral("queue_pause"));
}

void QueueDispatcher::on_stop_queue() {
    const int cleared = static_cast<int>(_pending_downloads.size());
    _pending_downloads.clear();
    pending_ids_.clear();
    _download_queue_started = false;
    _download_queue_paused = false;
    _download_completion_notified = false;
    changed();
    _refresh_download_status_table(true);
    settle();
    status(QStringLiteral("Stopped queue: cleared %1 waiting track(s). Active downloads continue.").arg(cleared));
    toast(QStringLiteral("queue_stop"), queue_counts_payload("cleared", cleared));
}

bool QueueDispatcher::is_removable(long long id) const {
    if (is_pending(id)) return true;
    const auto current = engine_->status(id);
    return current && _is_done_download_status(current);
}

int QueueDispatcher::remove_rows(const std::vector<long long>& ids, int left_active) {
    // Checked again: the question before may have been open a while.
    int removed = 0;
    for (long long id : ids) {
        if (!is_removable(id)) continue;
        if (is_pending(id)) {
            erase_pending(id);
        } else {
            forget_finished(id);
            if (_dispatched_download_ids.erase(id)) changed();
        }
        ++removed;
    }
    if (removed > 0) {
        _refresh_download_status_table(true);
        QString text = QStringLiteral("Removed %1 queue row(s)").arg(removed);
        if (left_active > 0) text += QStringLiteral("; %1 active item(s) left in place").arg(left_active);
        status(text);
        toast(QStringLiteral("queue_stop"), queue_counts_payload("cleared", removed));
    }
    settle();
    return removed;
}

void QueueDispatcher::empty_waiting() {
    const int waiting = waiting_count();
    _pending_downloads.clear();
    pending_ids_.clear();
    changed();
    if (waiting > 0) {
        _refresh_download_status_table(true);
        status(QStringLiteral("Emptied waiting queue: %1 item(s)").arg(waiting));
        toast(QStringLiteral("queue_stop"), queue_counts_payload("cleared", waiting));
    } else {
        status(QStringLiteral("Queue is already empty"));
    }
    settle();
}

std::vector<long long> QueueDispatcher::completed_row_ids() const {
    const auto active = engine_->active_downloads();
    const auto completed = engine_->completed_paths();
    std::vector<long long> finished;
    for (const auto& [id, current] : active)
        if (completed.count(id) || _is_done_download_status(current)) finished.push_back(id);
    return finished;
}

int QueueDispatcher::clear_completed(const std::vector<long long>& ids) {
    // The question may have been open a while: a row that started again
    // meanwhile is running, not finished, and keeps its slot.
    int cleared = 0;
    const auto completed_now = engine_->completed_paths();
    for (long long id : ids) {
        const auto current = engine_->status(id);
        if (!current || std::holds_alternative<int>(*current)) continue;
        if (!completed_now.count(id) && !_is_done_download_status(current)) continue;
        forget_finished(id);
        if (_dispatched_download_ids.erase(id)) changed();
        ++cleared;
    }
    _refresh_download_status_table(true);
    status(QStringLiteral("Cleared completed rows: %1").arg(cleared));
    return cleared;
}

QString QueueDispatcher::track_name(long long id) {
    return cached_track(id).track_text.section(QStringLiteral(" | "), 0, 0);
}

QString QueueDispatcher::completed_path(long long id) const {
    const auto completed = engine_->completed_paths();
    const auto found = completed.find(id);
    return found == completed.end() ? QString() : QString::fromStdString(found->second);
}

// --- refresh ---------------------------------------------------------------------------------

QueueDispatcher::CachedTrack QueueDispatcher::cached_track(long long id, const json* known) {
    if (const auto found = track_cache_.find(id); found != track_cache_.end()) return found->second;
    json record = json::object();
    if (known != nullptr) {
        record = *known;
    } else if (std::optional<json> registered = api_.registered_track(id)) {
        record = std::move(*registered);
    }
    CachedTrack entry;
    entry.track_text = _format_download_row_text(record, QString::number(id));
    entry.genre_text =
        record.is_object() ? QString::fromStdString(track::_track_genre_display(record)) : QStringLiteral("-");
    const bool real = !record.empty();
    entry.track = std::make_shared<const json>(std::move(record));
    // Only real records are kept: a track registered later must still show its texts.
    if (real) track_cache_.emplace(id, entry);
    return entry;
}

void QueueDispatcher::update_report_order(const std::map<long long, DownloadStatus>& active) {
    // Gone from the engine (removed rows) and not being re-run: leave the order.
    std::erase_if(report_order_, [&](long long id) {
        if (active.count(id) || _dispatched_download_ids.count(id)) return false;
        in_report_order_.erase(id);
        return true;
    });
    std::vector<long long> fresh;
    for (const auto& entry : active)
        if (!in_report_order_.count(entry.first)) fresh.push_back(entry.first);
    // Several first reports between two refreshes: dispatch order.
    std::stable_sort(fresh.begin(), fresh.end(), [this](long long a, long long b) {
        const auto seq = [this](long long id) {
            const auto found = dispatch_seq_.find(id);
            return found == dispatch_seq_.end() ? ~0ULL : found->second;
        };
        return seq(a) < seq(b);
    });
    for (long long id : fresh) {
        report_order_.push_back(id);
        in_report_order_.insert(id);
    }
}

std::vector<QueueRow> QueueDispatcher::_download_rows_snapshot(const std::map<long long, DownloadStatus>& active,
                                                               const std::map<long long, std::string>& completed) {
    std::vector<QueueRow> rows;
    rows.reserve(_pending_downloads.size() + active.size());
    for (const auto& [id, item] : _pending_downloads) {
        const CachedTrack cached = cached_track(id, &item.track);
        QueueRow row;
        row.track_id = id;
        row.track = cached.track;
        row.track_text = cached.track_text;
        row.genre_text = cached.genre_text;
        row.status = std::string("Waiting");
        row.status_text = QStringLiteral("Waiting");
        row.quality_text = quality_display_text(item.quality);
        if (const auto path = completed.find(id); path != completed.end())
            row.file_path = QString::fromStdString(path->second);
        rows.push_back(std::move(row));
    }
    for (long long id : report_order_) {
        const auto current = active.find(id);
        if (current == active.end() || is_pending(id)) continue;
        const CachedTrack cached = cached_track(id);
        QueueRow row;
        row.track_id = id;
        row.track = cached.track;
        row.track_text = cached.track_text;
        row.genre_text = cached.genre_text;
        row.status = current->second;
        row.status_text = status_display_text(current->second);
        if (const auto item = dispatched_items_.find(id); item != dispatched_items_.end())
            row.quality_text = quality_display_text(item->second.quality);
        if (const auto path = completed.find(id); path != completed.end())
            row.file_path = QString::fromStdString(path->second);
        rows.push_back(std::move(row));
    }
    return rows;
}

void QueueDispatcher::_refresh_download_status_table(bool force) {
    _active_download_count();
    if (!_pending_downloads.empty() && _download_queue_started && !_download_queue_paused)
        _dispatch_pending_downloads();

    std::map<long long, DownloadStatus> active = engine_->active_downloads();
    std::map<long long, std::string> completed = engine_->completed_paths();
    if (!force && state_version_ == last_state_version_ && active == last_active_ && completed == last_completed_) {
        _record_completed_downloads_to_history();
        settle();
        return;
    }
    ++full_refreshes_;
    last_state_version_ = state_version_;
    update_report_order(active);
    const std::vector<QueueRow> rows = _download_rows_snapshot(active, completed);
    emit rows_changed(rows);

    last_active_ = std::move(active);
    last_completed_ = std::move(completed);

    const int a = _active_download_count();
    const int w = static_cast<int>(_pending_downloads.size());
    // Failures are counted apart: a run where every transfer failed must not read as done.
    const QueueOutcome outcome = _count_queue_outcome(last_active_, last_completed_);
    const int failed = outcome.failed;
    const int d = std::max(0, static_cast<int>(last_active_.size()) - a - failed);

    double running_sum = 0;
    for (const QueueRow& row : rows) {
        const std::optional<int> percent = _extract_percent(row.status);
        if (percent && *percent >= 0 && *percent < 100) running_sum += *percent;
    }
    const int progress = overall_progress(w, a, d + failed, running_sum);

    const int previous_waiting = last_waiting_;
    const int previous_active = last_active_count_;
    last_waiting_ = w;
    last_active_count_ = a;
    if (previous_waiting >= 0) {
        if (a > previous_active)
            toast(QStringLiteral("dispatch"),
                  {{QStringLiteral("started"), a - previous_active}, {QStringLiteral("waiting"), w}});
        for (int milestone : {10, 25, 50, 75, 100}) {
            if (progress >= milestone && !_toast_progress_milestones.count(milestone)) {
                _toast_progress_milestones.insert(milestone);
                toast(QStringLiteral("progress"),
                      {{QStringLiteral("percent"), milestone}, {QStringLiteral("active"), a}});
                break;
            }
        }
        if (progress <= 0) _toast_progress_milestones.clear();
    }

    emit counts_changed(QueueCounts{w, a, d, failed, progress});

    for (const QueueRow& row : rows) {
        if (row.track_id == 0 || _toast_failed_tracks.count(row.track_id) || !looks_failed(row.status)) continue;
        _toast_failed_tracks.insert(row.track_id);
        const QString error = QString::fromStdString(trim(std::get_if<std::string>(&row.status)
                                                              ? std::get<std::string>(row.status)
                                                              : std::to_string(std::get<int>(row.status))));
        toast(QStringLiteral("item_error"),
              {{QStringLiteral("track_name"),
                row.track_text.isEmpty() ? QStringLiteral("Track %1").arg(row.track_id) : row.track_text},
               {QStringLiteral("error"), error.isEmpty() ? QStringLiteral("Failed") : error}});
    }

    schedule_auto_retries();
    // A run with retries still to come is not complete yet.
    if (_download_queue_started && !_download_completion_notified && _pending_downloads.empty() &&
        _dispatched_download_ids.empty() && auto_retry_scheduled_.empty() && d + failed > 0)
        _notify_downloads_complete();

    _record_completed_downloads_to_history();
    settle();
}

void QueueDispatcher::_notify_downloads_complete() {
    _download_completion_notified = true;
    const auto statuses = engine_->active_downloads();
    const QueueOutcome outcome = _count_queue_outcome(statuses, engine_->completed_paths());
    const int failed = outcome.failed;
    const int done = std::max(0, static_cast<int>(statuses.size()) - _active_download_count() - failed);
    emit queue_completed(done, failed);
}

// --- history ------------------------------------------------------------------------------------

void QueueDispatcher::insert_history_record(const HistoryRow& record, bool announce_refresh) {
    // The job keeps its own handle: it may still run while the window that
    // owns history_ is being destroyed. The file is read in the job too: a
    // finished download's folder may be slow to stat.
    auto job = [history = history_, record = HistoryRow(record)]() mutable {
        _fill_history_file_fields(record);
        history.insert_download(record);
    };
    auto done = [this, announce_refresh](const QString& error) {
        if (!error.isEmpty()) {
            status(QStringLiteral("History update failed: %1").arg(error));
            // The record waits in memory and counts as downloaded; the user must know the file lags.
            if (!history_write_failed_)
                emit user_notice(QStringLiteral("warn"), QStringLiteral("History Not Saved"), error);
            history_write_failed_ = true;
        } else if (history_write_failed_) {
            history_write_failed_ = false;
            emit user_notice(QStringLiteral("success"), QStringLiteral("History Saved"),
                             QStringLiteral("The download history is written again, with the records that waited."));
        }
        if (!announce_refresh) return;
        emit history_changed();
    };
    if (run_history_job) {
        run_history_job(std::move(job), std::move(done));
        return;
    }
    run_now(job, done);
}

void QueueDispatcher::_record_completed_download_payload(const json& track, const std::string& file_path) {
    if (!track.is_object()) return;
    const std::optional<long long> id = track::id(track);
    if (!id) return;
    api_._register_tracks({track});
    HistoryRow record = _history_record_fields_from_track(*id, track, file_path, record_sources);
    QString title = QString::fromStdString(record.value("title", std::string()));
    if (title.isEmpty()) title = QStringLiteral("Track %1").arg(*id);
    // The catch-up pass may have recorded this completion already.
    if (auto ahead = recorded_ahead_of_event_.find(*id); ahead != recorded_ahead_of_event_.end()) {
        if (--ahead->second == 0) recorded_ahead_of_event_.erase(ahead);
    } else {
        _history_recorded_download_ids.insert(*id);
        insert_history_record(record, true);
    }
    toast(QStringLiteral("item_done"), {{QStringLiteral("track_name"), title}});
}

void QueueDispatcher::_record_completed_downloads_to_history() {
    const auto completed = engine_->completed_paths();
    for (const auto& [id, path] : completed) {
        if (_history_recorded_download_ids.count(id)) continue;
        const CachedTrack cached = cached_track(id);
        HistoryRow record = _history_record_fields_from_track(id, *cached.track, path, record_sources);
        _history_recorded_download_ids.insert(id);
        ++recorded_ahead_of_event_[id];
        insert_history_record(record, true);
    }
}

// --- persisted queue --------------------------------------------------------------------------

// What the restore job finds off the window's thread.
struct QueueDispatcher::RestoredQueue {
    QueueFileLoad load;
    std::map<long long, std::string> in_history;  // a history record whose file is present
    std::map<long long, std::string> on_disk;     // a file named with the id, unrecorded
};

void QueueDispatcher::run_file(std::function<void()> job, std::function<void(const QString&)> done) {
    if (run_file_job) {
        run_file_job(std::move(job), std::move(done));
        return;
    }
    run_now(job, done);
}

std::vector<std::pair<QueueDispatcher::PendingItem, bool>> QueueDispatcher::saved_queue_entries() const {
    std::vector<std::pair<PendingItem, bool>> entries;
    std::vector<long long> active(_dispatched_download_ids.begin(), _dispatched_download_ids.end());
    std::sort(active.begin(), active.end(), [this](long long a, long long b) {
        const auto seq = [this](long long id) {
            const auto found = dispatch_seq_.find(id);
            return found == dispatch_seq_.end() ? 0ULL : found->second;
        };
        return seq(a) < seq(b);
    });
    entries.reserve(active.size() + _pending_downloads.size());
    for (long long id : active)
        if (const auto item = dispatched_items_.find(id); item != dispatched_items_.end())
            entries.emplace_back(item->second, true);
    for (const auto& [id, item] : _pending_downloads) entries.emplace_back(item, false);
    return entries;
}

std::string QueueDispatcher::saved_queue_signature() const {
    std::string signature;
    for (const auto& [item, active] : saved_queue_entries()) {
        signature += std::to_string(track::id(item.track).value_or(0));
        signature += active ? 'a' : 'w';
        signature += item.quality;
        signature += ';';
    }
    return signature;
}

void QueueDispatcher::_maybe_schedule_queue_save() {
    if (queue_file_path_.empty() || !queue_restored_ || queue_file_closed_ || save_timer_->isActive()) return;
    if (saved_queue_signature() != saved_signature_) save_timer_->start();
}

void QueueDispatcher::_save_queue_now(bool force) {
    if (queue_file_path_.empty() || !queue_restored_ || queue_file_closed_) return;
    save_timer_->stop();
    // Drops finished entries from the dispatched set first.
    _active_download_count();
    const std::string signature = saved_queue_signature();
    if (!force && signature == saved_signature_) return;
    saved_signature_ = signature;
    std::vector<QueueFileEntry> entries;
    for (auto& [item, active] : saved_queue_entries()) entries.push_back({item.track, item.quality, active});
    ++queue_file_writes_;
    run_file(
        [path = queue_file_path_, entries = std::move(entries)] { save_queue_file(path, entries); },
        [this](const QString& error) {
            if (error.isEmpty()) return;
            // Tried again at the next change; told once.
            saved_signature_ = "\x01unsaved";
            if (!queue_save_failed_) status(QStringLiteral("Queue could not be saved: %1").arg(error));
            queue_save_failed_ = true;
        });
}

void QueueDispatcher::_flush_queue_file() {
    _save_queue_now(true);
    queue_file_closed_ = true;
}

void QueueDispatcher::_restore_saved_queue() {
    if (queue_restored_) return;
    if (queue_file_path_.empty() || !config_.get_bool(settings::RESTORE_QUEUE_ON_START)) {
        // Not restoring: the file follows this session's queue from now on.
        queue_restored_ = true;
        _maybe_schedule_queue_save();
        return;
    }
    const std::string folder = expand_user(config_.get_string(settings::DOWNLOAD_FOLDER, DEFAULT_DL_FOLDER()));
    const bool keep_present = track_exists_policy(config_.get_string(settings::TRACK_EXISTS)) == "overwrite";
    // Written by the job before its `done` is queued, read by `done` on the window's thread.
    auto found = std::make_shared<RestoredQueue>();
    run_file(
        [found, path = queue_file_path_, folder, keep_present, history = history_] {
            RestoredQueue& restored = *found;
            restored.load = load_queue_file(path);
            // A killed window leaves its transfer and cover temporaries behind.
            _remove_stale_temporaries(folder);
            std::set<long long> ids;
            std::set<std::string> extensions;
            for (const QueueFileEntry& entry : restored.load.entries) {
                ids.insert(entry.id());
                extensions.insert(quality_row(entry.quality).ext);
            }
            if (ids.empty() || keep_present) return;
            try {
                for (const HistoryRow& row : *history.snapshot()) {
                    const auto id_field = row.find("track_id");
                    if (id_field == row.end() || !id_field->is_number_integer()) continue;
                    const long long id = id_field->get<long long>();
                    if (!ids.count(id) || restored.in_history.count(id)) continue;
                    const std::string file = row.value("file_path", std::string());
                    if (file_present(file)) restored.in_history.emplace(id, file);
                }
            } catch (const std::exception&) {
            }
            std::set<long long> rest;
            for (long long id : ids)
                if (!restored.in_history.count(id)) rest.insert(id);
            restored.on_disk = find_downloaded_files(folder, rest, extensions);
        },
        [this, found](const QString& error) { apply_restored_queue(error.isEmpty() ? found.get() : nullptr, error); });
}

void QueueDispatcher::apply_restored_queue(const RestoredQueue* restored, const QString& error) {
    queue_restored_ = true;
    if (restored == nullptr) {
        status(QStringLiteral("Saved queue could not be read: %1").arg(error));
        emit user_notice(QStringLiteral("warn"), QStringLiteral("Saved Queue Not Restored"), error);
        emit queue_restored_ids({});
        return;
    }
    std::vector<long long> ids;
    for (const QueueFileEntry& entry : restored->load.entries) {
        const long long id = entry.id();
        if (id == 0 || is_pending(id) || _dispatched_download_ids.count(id)) continue;
        if (restored->in_history.count(id)) continue;
        if (const auto file = restored->on_disk.find(id);
            file != restored->on_disk.end() && lower_extension(file->second) == quality_row(entry.quality).ext) {
            // Finished before the window went away, its history record not written yet.
            insert_history_record(_history_record_fields_from_track(id, entry.track, file->second, record_sources),
                                  true);
            continue;
        }
        api_._register_tracks({entry.track});
        _pending_downloads.emplace_back(id, PendingItem{entry.track, entry.quality});
        pending_ids_.insert(id);
        track_cache_.erase(id);
        cached_track(id, &entry.track);
        ids.push_back(id);
    }
    changed();
    _refresh_download_status_table(true);
    if (restored->load.damaged) {
        const QString kept = restored->load.kept_as.empty()
                                 ? QStringLiteral("it could not be moved aside")
                                 : QStringLiteral("it was kept as %1")
                                       .arg(QFileInfo(QString::fromStdString(restored->load.kept_as)).fileName());
        status(QStringLiteral("Saved queue damaged; the queue starts empty"));
        emit user_notice(QStringLiteral("warn"), QStringLiteral("Saved Queue Damaged"),
                        QStringLiteral("The saved queue could not be read; %1. The queue starts empty.").arg(kept));
    }
    const int n = static_cast<int>(ids.size());
    if (n > 0) {
        status(QStringLiteral("Restored %1 queued download%2").arg(n).arg(plural_s(n)));
        toast(QStringLiteral("queue_restored"), queue_counts_payload("count", n));
    }
    emit queue_restored_ids(ids);
    if (n > 0) {
        if (session_ready && !session_ready())
            start_after_session_ = true;
        else
            _maybe_auto_start_queue();
    }
}

void QueueDispatcher::on_session_ready(bool signed_in) {
    if (!signed_in || !start_after_session_) return;
    start_after_session_ = false;
    _maybe_auto_start_queue();
}

// --- retry ---------------------------------------------------------------------------------------

std::vector<long long> QueueDispatcher::_failed_download_ids() const {
    const auto statuses = engine_->active_downloads();
    const auto completed = engine_->completed_paths();
    std::vector<long long> ids;
    std::unordered_set<long long> seen;
    const auto consider = [&](long long id) {
        if (is_pending(id) || !seen.insert(id).second) return;
        const auto current = statuses.find(id);
        if (current == statuses.end() || !_is_failed_download_status(current->second, completed.count(id) > 0)) return;
        ids.push_back(id);
    };
    for (long long id : report_order_) consider(id);
    for (const auto& entry : statuses) consider(entry.first);
    return ids;
}

int QueueDispatcher::_retry_failed_downloads(const std::vector<long long>& selected) {
    const std::vector<long long> failed = _failed_download_ids();
    if (failed.empty()) {
        status(QStringLiteral("No failed downloads to retry"));
        return 0;
    }
    std::vector<long long> chosen;
    for (long long id : failed)
        if (std::find(selected.begin(), selected.end(), id) != selected.end()) chosen.push_back(id);
    if (chosen.empty()) chosen = failed;
    // A retry the user asks for gets a fresh budget of automatic ones.
    for (long long id : chosen) auto_retries_.erase(id);
    // Downloads the store refused for want of a session would only be refused
    // again: sign in first.
    const auto statuses = engine_->active_downloads();
    const bool refused = std::any_of(chosen.begin(), chosen.end(), [&statuses](long long id) {
        const auto found = statuses.find(id);
        return found != statuses.end() && _is_sign_in_refusal(found->second);
    });
    if (refused && recover_session) {
        status(QStringLiteral("Signing in again before retrying..."));
        recover_session([this, chosen](bool signed_in) {
            if (!signed_in) {
                emit user_notice(QStringLiteral("error"), QStringLiteral("Retry Failed"),
                                QStringLiteral("Not signed in to the store: the failed downloads were not queued again"));
                return;
            }
            _requeue_chosen_failures(chosen);
        });
        return static_cast<int>(chosen.size());
    }
    return _requeue_chosen_failures(chosen);
}

int QueueDispatcher::_requeue_chosen_failures(const std::vector<long long>& chosen) {
    const int retried = requeue_failed(chosen);
    if (retried == 0) {
        status(QStringLiteral("No failed downloads to retry"));
        return 0;
    }
    status(QStringLiteral("Retrying %1 failed download%2").arg(retried).arg(plural_s(retried)));
    toast(QStringLiteral("queue_retry"), queue_counts_payload("count", retried));
    _maybe_auto_start_queue();
    settle();
    return retried;
}

int QueueDispatcher::requeue_failed(const std::vector<long long>& chosen) {
    int retried = 0;
    for (long long id : chosen) {
        PendingItem item;
        if (const auto known = dispatched_items_.find(id); known != dispatched_items_.end()) {
            item = known->second;
        } else {
            // Not dispatched by this controller: the registry's record, today's quality.
            const CachedTrack cached = cached_track(id);
            if (!cached.track || !cached.track->is_object() || !track::id(*cached.track)) continue;
            item = PendingItem{*cached.track, _download_quality_key().toStdString()};
        }
        _dispatched_download_ids.erase(id);
        _pending_downloads.emplace_back(id, std::move(item));
        pending_ids_.insert(id);
        // A second failure is announced again.
        _toast_failed_tracks.erase(id);
        ++retried;
    }
    if (retried == 0) return 0;
    _download_completion_notified = false;
    changed();
    _refresh_download_status_table(true);
    return retried;
}

void QueueDispatcher::schedule_auto_retries() {
    if (!config_.get_bool(settings::AUTO_RETRY_TRANSIENT_FAILURES)) return;
    const auto statuses = engine_->active_downloads();
    // Refused for want of a session (a token the store revoked mid-run): one
    // sign-in for all of them, then they go back, within the same limit.
    std::vector<long long> refused;
    for (long long id : _failed_download_ids()) {
        const auto current = statuses.find(id);
        if (!recover_session || auto_retry_scheduled_.count(id) || current == statuses.end() ||
            !_is_sign_in_refusal(current->second) || auto_retries_[id] >= AUTO_RETRY_LIMIT)
            continue;
        ++auto_retries_[id];
        auto_retry_scheduled_.insert(id);
        refused.push_back(id);
    }
    if (!refused.empty()) {
        recover_session([this, refused](bool signed_in) {
            for (long long id : refused) auto_retry_scheduled_.erase(id);
            std::vector<long long> still_failed;
            const std::vector<long long> failed = _failed_download_ids();
            for (long long id : refused)
                if (std::find(failed.begin(), failed.end(), id) != failed.end()) still_failed.push_back(id);
            if (signed_in && requeue_failed(still_failed) > 0) {
                status(QStringLiteral("Signed in again: retrying %1 download%2")
                           .arg(still_failed.size())
                           .arg(plural_s(static_cast<int>(still_failed.size()))));
            } else {
                // A sign-in that failed is not tried again by itself (the user
                // was asked already); the run may be complete now.
                if (!signed_in)
                    for (long long id : refused) auto_retries_[id] = AUTO_RETRY_LIMIT;
                _refresh_download_status_table(true);
            }
            settle();
        });
    }
    for (long long id : _failed_download_ids()) {
        if (auto_retry_scheduled_.count(id)) continue;
        const auto current = statuses.find(id);
        if (current == statuses.end() || !_is_transient_download_failure(current->second)) continue;
        int& tries = auto_retries_[id];
        if (tries >= AUTO_RETRY_LIMIT) continue;
        const int delay = AUTO_RETRY_FIRST_DELAY_MS << tries;
        ++tries;
        auto_retry_scheduled_.insert(id);
        auto retry = [this, id] {
            auto_retry_scheduled_.erase(id);
            // Removed, cleared or queued again meanwhile: nothing to do.
            const std::vector<long long> failed = _failed_download_ids();
            if (std::find(failed.begin(), failed.end(), id) == failed.end()) return;
            if (requeue_failed({id}) > 0) {
                status(QStringLiteral("Retrying a failed download (try %1 of %2)")
                           .arg(auto_retries(id) + 1)
                           .arg(AUTO_RETRY_LIMIT + 1));
                settle();
            }
        };
        if (schedule_retry)
            schedule_retry(delay, std::move(retry));
        else
            QTimer::singleShot(delay, this, std::move(retry));
    }
}

}  // namespace veltrano
