/*
 * Runs start on two paths: the debounce timer's end, which may push itself back by the rest of the
 * minimum interval, and run_pending_later, which posts on_run at zero delay once nothing is in
 * flight or held. force_next_ lasts across timer restarts until one timeout takes it.
 * last_success_ms_ stays 0 until a current, successful finish, so the interval never delays the
 * first run.
 */
#include "gui/history/coalesced_refresh.h"

#include <QDateTime>

namespace veltrano {

CoalescedRefresh::CoalescedRefresh(int debounce_ms, qint64 min_interval_ms, QObject* parent)
    : QObject(parent), debounce_ms_(debounce_ms), min_interval_ms_(min_interval_ms) {
    debounce_.setSingleShot(true);
    connect(&debounce_, &QTimer::timeout, this, &CoalescedRefresh::_on_debounce_timeout);
}

qint64 CoalescedRefresh::now() const { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }

void CoalescedRefresh::request(bool force) {
    if (force) force_next_ = true;
    debounce_.start(debounce_ms_);
}

void CoalescedRefresh::_on_debounce_timeout() {
    debounce_.stop();
    const bool force = force_next_;
    force_next_ = false;
    // A forced request skips the interval check and runs on this timeout.
    if (!force && last_success_ms_ > 0) {
        const qint64 since = now() - last_success_ms_;
        // Postponed rather than dropped: a finished download must not stay
        // missing from the page until some later refresh happens to run.
        if (since >= 0 && since < min_interval_ms_) {
            debounce_.start(static_cast<int>(min_interval_ms_ - since));
            return;
        }
    }
    if (on_run) on_run();
}

std::optional<LatestOnly::Ticket> CoalescedRefresh::begin() {
    if (in_flight_ || holds_ > 0) {
        pending_ = true;
        return std::nullopt;
    }
    in_flight_ = true;
    return runs_.next();
}

bool CoalescedRefresh::finish(const LatestOnly::Ticket& ticket, bool success) {
    const bool current = ticket.current();
    in_flight_ = false;
    // A stale ticket or a failed run leaves the last success time, so the interval does not delay
    // the next try.
    if (current && success) last_success_ms_ = now();
    run_pending_later();
    return current;
}

void CoalescedRefresh::hold() { ++holds_; }

void CoalescedRefresh::release() {
    if (holds_ > 0) --holds_;
    run_pending_later();
}

void CoalescedRefresh::invalidate() {
    runs_.drop_all();
    // The result in flight will read as stale, and the pending mark makes a fresh run follow it.
    if (in_flight_) pending_ = true;
}

void CoalescedRefresh::run_pending_later() {
    if (!pending_ || in_flight_ || holds_ > 0) return;
    pending_ = false;
    // Posted rather than called, so on_run never runs inside the finish() or release() that
    // triggered it.
    QTimer::singleShot(0, this, [this] {
        if (on_run) on_run();
    });
}

}  // namespace veltrano
