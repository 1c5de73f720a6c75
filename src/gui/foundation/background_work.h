#pragma once
// BackgroundWork: the window's machinery for keeping its own thread free.
//
// - a pool of 16 threads for short interactive jobs (`submit`), and a lane of
//   its own for bulk fetches (`submit_bulk`: cover art), so a sign-in, a
//   filter or a history write never waits behind a page of art downloads;
// - one dedicated QThread per job for the history page (`run_in_background`);
// - the thread-safe FIFO of UI events, drained on the window's thread in
//   posting order (`drain_ui_events`), and the queued "drain now" request;
// - the activity log writer and the timing lines.
//
// Every outcome goes to a Receiver and only while it still wants it.
//
// The object lives on the window's thread. submit, post*, request_drain_now
// and log may be called from any thread (with a Receiver made on the
// window's thread); everything else from the window's thread only.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <any>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/foundation/ui_event.h"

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
    static constexpr int BULK_THREAD_COUNT = 4;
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

    // Every job names its receiver (see Receiver): its outcome reaches the
    // window's thread only while the receiver lives and its ticket is
    // current, and never once closing has begun.

    // Runs `fn` on the pool; its outcome comes back as a UI event. Refused
    // (fn never runs) once shutdown() has been called; a job whose ticket
    // went stale before it started does not run either.
    void submit(Receiver to, Job fn, DoneFn on_done = {}, const QString& error_prefix = QStringLiteral("Error"),
                ErrorFn on_error = {});
    // Typed form of submit: `job` returns a T and `on_done` takes it, so a
    // mismatch fails to compile instead of throwing on the window's thread.
    template <class JobFn, class Done>
    void submit_typed(Receiver to, JobFn job, Done on_done, const QString& error_prefix = QStringLiteral("Error"),
                      ErrorFn on_error = {}) {
        submit(std::move(to), typed_job(std::move(job)), typed_done<std::invoke_result_t<JobFn&>>(std::move(on_done)),
               error_prefix, std::move(on_error));
    }
    // Bulk fetches (cover art) on their own lane; typed like submit_typed.
    // A receiver with a ticket has its stale jobs skipped and their results
    // dropped; one whose result must come back anyway keeps its ticket in the job.
    template <class JobFn, class Done>
    void submit_bulk(Receiver to, JobFn job, Done on_done, const QString& error_prefix = QStringLiteral("Error")) {
        start_bulk(std::move(to), typed_job(std::move(job)), typed_done<std::invoke_result_t<JobFn&>>(std::move(on_done)),
                   error_prefix);
    }
    // Like submit, on a lane of its own that runs one job at a time in
    // order and that shutdown() does not drop: for writes that must land
    // (a finished download's history record). Accepted while closing; the
    // job always runs, only its outcome goes to the receiver.
    void submit_durable(Receiver to, Job fn, DoneFn on_done = {},
                        const QString& error_prefix = QStringLiteral("Error"), ErrorFn on_error = {});
    // Typed form of submit_durable.
    template <class JobFn, class Done>
    void submit_durable_typed(Receiver to, JobFn job, Done on_done,
                              const QString& error_prefix = QStringLiteral("Error"), ErrorFn on_error = {}) {
        submit_durable(std::move(to), typed_job(std::move(job)),
                       typed_done<std::invoke_result_t<JobFn&>>(std::move(on_done)), error_prefix,
                       std::move(on_error));
    }
    // True when the durable lane is empty after at most `ms`.
    bool wait_for_durable(int ms);
    void post(UiEvent event);
    void post_status(const QString& text);
    // Any thread: `on_done(const T&)` runs with `value` on the window's thread,
    // in posting order with the other events (a search's partial results).
    template <class T, class Done>
    void post_result(Receiver to, T value, Done on_done) {
        post(UiEvent{QStringLiteral("done"), typed_done<T>(std::move(on_done)), {}, std::move(value), std::move(to)});
    }
    // Any thread: `fn()` runs on the window's thread, in posting order.
    void post_call(Receiver to, std::function<void()> fn);
    // Asks the window's thread to drain at once (through `drain_requested`).
    // Does nothing once shut down.
    void request_drain_now();
    // The pump's beat (the window's timer and "drain now"): drains the UI
    // events, then tells the pages (`ticked`) to bring their views up to date.
    void tick();
    // Handles every queued event, including those posted while draining.
    void drain_ui_events();
    std::size_t pending_ui_events() const;

    // Runs `fn` on a thread of its own; `on_done(result, error_text)` runs on
    // the window's thread under the same rules as a pool job's outcome.
    void run_in_background(Receiver to, Job fn, FinishedFn on_done);
    // Typed form of run_in_background: `on_done(const T* result, error_text)`,
    // with a null result exactly when the job threw; `on_done(error_text)`
    // for a job that returns nothing.
    template <class JobFn, class Finished>
    void run_in_background_typed(Receiver to, JobFn job, Finished on_done) {
        using T = std::invoke_result_t<JobFn&>;
        run_in_background(std::move(to), typed_job(std::move(job)),
                          [on_done = std::move(on_done)](const std::any& value, const QString& error) mutable {
                              if constexpr (std::is_void_v<T>)
                                  on_done(error);
                              else
                                  on_done(error.isEmpty() ? std::any_cast<T>(&value) : nullptr, error);
                          });
    }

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
    std::function<void()> on_drain_requested;                // the window's _tick

signals:
    void ticked();

private:
    friend class SubmitHook;
    template <class JobFn>
    static Job typed_job(JobFn job) {
        return [job = std::move(job)]() mutable -> std::any {
            if constexpr (std::is_void_v<std::invoke_result_t<JobFn&>>) {
                job();
                return {};
            } else {
                return job();
            }
        };
    }
    template <class T, class Done>
    static DoneFn typed_done(Done on_done) {
        return [on_done = std::move(on_done)](const std::any& value) {
            if constexpr (std::is_void_v<T>)
                on_done();
            else
                on_done(std::any_cast<const T&>(value));
        };
    }
    void start_on(QThreadPool& pool, std::optional<Receiver> to, Job fn, DoneFn on_done, const QString& error_prefix,
                  ErrorFn on_error);
    void start_bulk(Receiver to, Job fn, DoneFn on_done, const QString& error_prefix);
    void append_log_line(const QString& line);
    void finish_background_job(QThread* thread, _CallableWorker* worker);
    void report_callback_failure();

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
    std::unique_ptr<QThreadPool> bulk_;
    std::unique_ptr<QThreadPool> executor_;
};

// A submit function for a part that does not hold the whole BackgroundWork
// (the preview strip, the store-link strip) or a test's manual pool. Callers
// hand it typed jobs and their receiver; the result's type is erased here
// only, so no receiver casts.
class SubmitHook {
public:
    using Raw = std::function<void(Receiver, BackgroundWork::Job, BackgroundWork::DoneFn, const QString& error_prefix)>;

    SubmitHook() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, SubmitHook> &&
                 std::is_invocable_v<F&, Receiver, BackgroundWork::Job, BackgroundWork::DoneFn, const QString&>)
    SubmitHook(F raw) : raw_(std::move(raw)) {}
    // The window's pool (BackgroundWork::submit).
    static SubmitHook to(BackgroundWork& work) {
        return SubmitHook(
            [&work](Receiver to, BackgroundWork::Job job, BackgroundWork::DoneFn done, const QString& prefix) {
                work.submit(std::move(to), std::move(job), std::move(done), prefix);
            });
    }

    explicit operator bool() const { return static_cast<bool>(raw_); }
    // Like BackgroundWork::submit_typed; does nothing when unset.
    template <class JobFn, class Done>
    void operator()(Receiver to, JobFn job, Done on_done, const QString& error_prefix) const {
        if (!raw_) return;
        raw_(std::move(to), BackgroundWork::typed_job(std::move(job)),
             BackgroundWork::typed_done<std::invoke_result_t<JobFn&>>(std::move(on_done)), error_prefix);
    }

private:
    Raw raw_;
};

}  // namespace veltrano
