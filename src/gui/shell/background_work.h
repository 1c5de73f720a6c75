#pragma once
// BackgroundWork: the window's machinery for keeping its own thread free.
//
// - a pool of 16 threads for short jobs (`submit`);
// - one dedicated QThread per job for the history page (`run_in_background`);
// - the thread-safe FIFO of UI events, drained on the window's thread in
//   posting order (`drain_ui_events`), and the queued "drain now" request;
// - the activity log writer and the timing lines.
//
// The object lives on the window's thread. submit, post*, request_drain_now
// and log may be called from any thread; everything else from the window's
// thread only.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/shell/ui_event.h"

class QPlainTextEdit;
class QThread;
class QThreadPool;

namespace veltrano {

class _CallableWorker;

struct PerfToken {
    QString label;
    QElapsedTimer timer;
};

class BackgroundWork : public QObject {
    Q_OBJECT
public:
    static constexpr int POOL_THREAD_COUNT = 16;
    static constexpr int ACTIVITY_LOG_MAX_LINES = 700;

    using Job = std::function<std::any()>;
    using DoneFn = std::function<void(const std::any&)>;
    using ErrorFn = std::function<void(const QString&)>;
    using FinishedFn = std::function<void(const std::any& result, const QString& error_text)>;

    explicit BackgroundWork(QObject* parent = nullptr);
    // Runs the durable lane dry, cancels unstarted pool jobs and waits for
    // running ones: they may still use services the window destroys after
    // this object.
    ~BackgroundWork() override;

    // Runs `fn` on the pool; its outcome comes back as a UI event. Refused
    // (fn never runs) once shutdown() has been called.
    void submit(Job fn, DoneFn on_done = {}, const QString& error_prefix = QStringLiteral("Error"),
                ErrorFn on_error = {});
    // Like submit, on a lane of its own that runs one job at a time in
    // order and that shutdown() does not drop: for writes that must land
    // (a finished download's history record). Accepted while closing.
    void submit_durable(Job fn, DoneFn on_done = {}, const QString& error_prefix = QStringLiteral("Error"),
                        ErrorFn on_error = {});
    // True when the durable lane is empty after at most `ms`.
    bool wait_for_durable(int ms);
    void post(UiEvent event);
    void post_status(const QString& text);
    void post_search_snapshot(std::any payload);
    // Asks the window's thread to drain at once (through `drain_requested`).
    // Does nothing once shut down.
    void request_drain_now();
    // Handles every queued event, including those posted while draining.
    void drain_ui_events();
    std::size_t pending_ui_events() const;

    void run_in_background(Job fn, FinishedFn on_done);
    std::size_t background_job_count() const { return bg_jobs_.size(); }

    // Closing: refuse new pool jobs, drop the unstarted ones, wait for nothing
    // (the durable lane keeps its jobs).
    void shutdown();
    bool closing() const { return closing_.load(); }
    // True when no pool job is running after at most `ms`.
    bool wait_for_pool(int ms);

    // Activity log. Lines logged before a widget is attached are kept for it.
    void attach_log(QPlainTextEdit* widget);
    void log(const QString& text);
    PerfToken perf_start(const QString& label) const;
    void perf_end(const PerfToken& token);
    void perf_log(const QString& label, qint64 ms);

    // Hooks the window sets, all run on its thread.
    std::function<void(const QString&)> on_error_status;    // full status path
    std::function<void(const QString&)> on_status_text;     // status label only
    std::function<void(const std::any&)> on_search_snapshot;
    std::function<void()> on_drain_requested;                // the window's _tick

private:
    void start_on(QThreadPool& pool, Job fn, DoneFn on_done, const QString& error_prefix, ErrorFn on_error);
    void append_log_line(const QString& line);
    void finish_background_job(QThread* thread, _CallableWorker* worker);

    mutable std::mutex events_mutex_;
    std::deque<UiEvent> ui_events_;
    std::atomic<bool> closing_{false};

    QPointer<QPlainTextEdit> log_widget_;
    QStringList early_log_lines_;

    struct BgJob {
        QThread* thread;
        _CallableWorker* worker;
    };
    std::vector<BgJob> bg_jobs_;

    // Last members: destroyed first, while the queue above still exists.
    std::unique_ptr<QThreadPool> durable_;
    std::unique_ptr<QThreadPool> executor_;
};

}  // namespace veltrano
