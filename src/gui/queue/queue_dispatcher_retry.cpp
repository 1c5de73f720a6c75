// QueueDispatcher's retries: Retry Failed, and the automatic retries the
// RetryPolicy plans (after a delay, or after one sign-in for 401 refusals).
#include "gui/queue/queue_dispatcher.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "api/track_record.h"
#include "config/config_manager.h"
#include "config/settings_keys.h"

namespace veltrano {

using nlohmann::json;

// --- retry ---------------------------------------------------------------------------------------

bool QueueDispatcher::has_failed_downloads() const {
    const EngineSnapshot& snap = scheduler_.last_snapshot();
    return std::any_of(snap.active.begin(), snap.active.end(),
                       [&](const auto& entry) { return !scheduler_.is_pending(entry.first) && snap.failed(entry.first); });
}

std::vector<long long> QueueDispatcher::_failed_download_ids() const {
    const EngineSnapshot snap = scheduler_.snapshot();
    std::vector<long long> ids;
    std::unordered_set<long long> seen;
    const auto consider = [&](long long id) {
        if (scheduler_.is_pending(id) || !seen.insert(id).second || !snap.failed(id)) return;
        ids.push_back(id);
    };
    for (long long id : scheduler_.report_order()) consider(id);
    for (const auto& entry : snap.active) consider(entry.first);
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
    for (long long id : chosen) retry_.reset(id);
    // Downloads the store refused for want of a session would only be refused
    // again: sign in first.
    const bool refused = std::any_of(chosen.begin(), chosen.end(), [this](long long id) {
        const auto current = scheduler_.status(id);
        const std::optional<DownloadFailure> failure = scheduler_.failure(id);
        return current && RetryPolicy::classify(*current, failure ? &*failure : nullptr) == RetryPolicy::Failure::SignIn;
    });
    if (refused && recover_session) {
        status(QStringLiteral("Signing in again before retrying..."));
        recover_session([self = QPointer<QueueDispatcher>(this), chosen](bool signed_in) {
            if (!self) return;
            if (!signed_in) {
                emit self->notice_raised(
                    {QueueNotice::Level::Error, QStringLiteral("Retry Failed"),
                     QStringLiteral("Not signed in to the store: the failed downloads were not queued again"), {}});
                return;
            }
            self->_requeue_chosen_failures(chosen);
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
    toast(queue_toast::Retrying{retried});
    _maybe_auto_start_queue();
    settle();
    return retried;
}

int QueueDispatcher::requeue_failed(const std::vector<long long>& chosen) {
    int retried = 0;
    for (long long id : chosen) {
        PendingItem item;
        if (const PendingItem* known = scheduler_.dispatched_item(id)) {
            item = *known;
        } else {
            // Not dispatched by this queue: the registry's record, today's quality.
            const QueueScheduler::CachedTrack cached = scheduler_.cached_track(id);
            if (!cached.track || !cached.track->is_object() || !track::id(*cached.track)) continue;
            item = PendingItem{cached.track, _download_quality_key().toStdString()};
        }
        scheduler_.erase_dispatched(id);
        scheduler_.append_waiting(id, std::move(item));
        // A second failure is announced again.
        _toast_failed_tracks.erase(id);
        ++retried;
    }
    if (retried == 0) return 0;
    scheduler_.completion_notified = false;
    _refresh_download_status_table(true);
    return retried;
}

void QueueDispatcher::schedule_auto_retries() {
    if (!config_.get_bool(settings::AUTO_RETRY_TRANSIENT_FAILURES)) return;
    const EngineSnapshot& snap = scheduler_.last_snapshot();
    std::vector<RetryPolicy::Failed> failed;
    for (long long id : _failed_download_ids()) {
        // Read back from the saved queue: it failed in an earlier run, which
        // had its tries (those still to come were saved as waiting). The user retries it.
        if (scheduler_.holds_failure(id)) continue;
        const auto current = snap.active.find(id);
        if (current == snap.active.end()) continue;
        const DownloadFailure* typed = snap.failure(id);
        failed.push_back({id, current->second, typed ? std::optional<DownloadFailure>(*typed) : std::nullopt});
    }
    const RetryPolicy::Plan plan = retry_.plan(failed, static_cast<bool>(recover_session));
    // Refused for want of a session (a token the store revoked mid-run): one
    // sign-in for all of them, then they go back, within the same limit.
    if (!plan.sign_in.empty()) retry_after_sign_in(plan.sign_in);
    for (const auto& [id, delay] : plan.later) retry_later(id, delay);
}

void QueueDispatcher::retry_after_sign_in(const std::vector<long long>& refused) {
    recover_session([self = QPointer<QueueDispatcher>(this), refused](bool signed_in) {
        if (QueueDispatcher* me = self.data()) me->signed_in_for_retry(refused, signed_in);
    });
}

void QueueDispatcher::signed_in_for_retry(const std::vector<long long>& refused, bool signed_in) {
    for (long long id : refused) retry_.settled(id);
    std::vector<long long> still_failed;
    const std::vector<long long> failed = _failed_download_ids();
    for (long long id : refused)
        if (std::find(failed.begin(), failed.end(), id) != failed.end()) still_failed.push_back(id);
    if (signed_in && requeue_failed(still_failed) > 0) {
        status(QStringLiteral("Signed in again: retrying %1 download%2")
                   .arg(still_failed.size())
                   .arg(plural_s(static_cast<int>(still_failed.size()))));
    } else {
        // A sign-in that failed is not tried again by itself (the user was
        // asked already); the run may be complete now.
        if (!signed_in)
            for (long long id : refused) retry_.exhaust(id);
        _refresh_download_status_table(true);
    }
    settle();
}

void QueueDispatcher::retry_later(long long id, int delay_ms) {
    auto retry = [self = QPointer<QueueDispatcher>(this), id] {
        if (QueueDispatcher* me = self.data()) me->retry_due(id);
    };
    if (schedule_retry)
        schedule_retry(delay_ms, std::move(retry));
    else
        QTimer::singleShot(delay_ms, this, std::move(retry));
}

void QueueDispatcher::retry_due(long long id) {
    retry_.settled(id);
    // Removed, cleared or queued again meanwhile: nothing to do.
    const std::vector<long long> failed = _failed_download_ids();
    if (std::find(failed.begin(), failed.end(), id) == failed.end()) return;
    if (requeue_failed({id}) > 0) {
        status(QStringLiteral("Retrying a failed download (try %1 of %2)").arg(auto_retries(id) + 1).arg(AUTO_RETRY_LIMIT + 1));
        settle();
    }
}

}  // namespace veltrano
