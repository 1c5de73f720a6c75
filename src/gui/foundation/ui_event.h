#pragma once
// One entry of the window's UI event queue: what background work hands back
// to the window's thread, and who it is for.
#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace veltrano {

// Tags jobs that a newer one supersedes (a search, a filter pass, a waveform,
// a refresh): only the latest ticket's result is wanted. Tickets may be
// checked from any thread, so a stale job can also stop early.
class LatestOnly {
public:
    class Ticket {
    public:
        bool current() const { return latest_ && latest_->load() == id_; }

    private:
        friend class LatestOnly;
        Ticket(std::shared_ptr<const std::atomic<std::uint64_t>> latest, std::uint64_t id)
            : latest_(std::move(latest)), id_(id) {}
        std::shared_ptr<const std::atomic<std::uint64_t>> latest_;
        std::uint64_t id_ = 0;
    };

    // A new job's ticket; every earlier one goes stale.
    Ticket next() { return Ticket(latest_, ++*latest_); }
    // The latest ticket again, for more jobs of the same generation.
    Ticket current() const { return Ticket(latest_, latest_->load()); }
    // Nothing in flight is wanted any more.
    void drop_all() { ++*latest_; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> latest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Who a background result is for: it is handed over only while `object`
// lives and, when a ticket was given, while that ticket is current. Made on
// the window's thread (where the object lives) and copied into the job; a
// copy may travel through any thread, but `wanted()` is asked on the
// window's thread only.
class Receiver {
public:
    Receiver(QObject* object) : object_(object) {}
    Receiver(QObject* object, LatestOnly::Ticket ticket) : object_(object), ticket_(std::move(ticket)) {}

    bool wanted() const { return !object_.isNull() && (!ticket_ || ticket_->current()); }
    // Any thread: false once a newer job of the same kind has started.
    bool ticket_current() const { return !ticket_ || ticket_->current(); }

private:
    QPointer<QObject> object_;
    std::optional<LatestOnly::Ticket> ticket_;
};

struct UiEvent {
    // "done", "error" or "status"; anything else is dropped.
    QString kind;
    // "done": the operation to run on the window's thread (may be empty).
    std::function<void(const std::any&)> op;
    // "error", "status": the text to show.
    QString text;
    // "done": the value passed to `op`.
    std::any value;
    // Set: the event is dropped unless its receiver still wants it.
    std::optional<Receiver> to = std::nullopt;
};

}  // namespace veltrano
