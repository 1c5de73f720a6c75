#pragma once
// CoalescedRefresh: keeps an expensive refresh (a whole read of the history
// file) few and ordered.
//
// - request(force) restarts a debounce timer, so a burst of calls runs once;
// - an unforced run within the minimum interval after the last successful
//   one waits until the interval has passed (one run at most);
// - begin()/finish() allow one run in flight; a run asked for meanwhile is
//   remembered once and starts at zero delay after it;
// - every run carries a LatestOnly ticket; finish() tells whether its result
//   is current;
// - hold()/release() keep runs from starting while the store is being
//   changed, invalidate() drops the result of the run in flight.
//
// Window's thread only.
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

#include "gui/foundation/background_work.h"

namespace veltrano {

class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    CoalescedRefresh(int debounce_ms, qint64 min_interval_ms, QObject* parent = nullptr);

    // Milliseconds since the epoch; replaceable so the interval can be checked exactly.
    std::function<qint64()> clock;
    // The refresh itself; it calls begin() and, when its work ends, finish().
    std::function<void()> on_run;

    void request(bool force = false);
    // The debounce timer's end (public so tests can fire it at once).
    void _on_debounce_timeout();

    // A new ticket, or nothing when a run is in flight or held (the run is then pending).
    std::optional<LatestOnly::Ticket> begin();
    // Ends the run of `ticket`; true when its result is the newest. Success
    // records the time. A pending run starts at zero delay.
    bool finish(const LatestOnly::Ticket& ticket, bool success);
    bool busy() const { return in_flight_; }
    void set_pending() { pending_ = true; }

    void hold();
    void release();
    void invalidate();

    bool in_flight() const { return in_flight_; }
    bool pending() const { return pending_; }
    bool force_next() const { return force_next_; }
    qint64 last_success_ms() const { return last_success_ms_; }
    qint64 now() const;
    QTimer& debounce_timer() { return debounce_; }

private:
    void run_pending_later();

    const int debounce_ms_;
    const qint64 min_interval_ms_;
    QTimer debounce_;
    LatestOnly runs_;
    bool in_flight_ = false;
    bool pending_ = false;
    bool force_next_ = false;
    int holds_ = 0;
    qint64 last_success_ms_ = 0;
};

}  // namespace veltrano
