/*
 * Runs jobs off the window's thread on three pools (the general executor, a bulk pool and a
 * single-threaded durable lane) or on dedicated QThreads. Pool results come back as UiEvents in a
 * mutex-guarded deque, which tick drains on the window's thread. A Receiver can skip a job before
 * it starts and drop its result at delivery. Once closing_ is set by shutdown or the destructor,
 * executor and bulk submissions are refused and no more results are posted, but durable jobs still
 * run and can be awaited. Log lines are buffered until a widget is attached.
 */
#include "gui/foundation/background_work.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>

#include "gui/foundation/callable_worker.h"

namespace veltrano {

namespace {

// Exceptions that do not derive from std::exception, or whose what() is empty, both read "Unknown
// error".
QString message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exc) {
        const QString text = QString::fromStdString(exc.what());
        return text.isEmpty() ? QStringLiteral("Unknown error") : text;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

BackgroundWork::BackgroundWork(QObject* parent)
    : QObject(parent),
      durable_(std::make_unique<QThreadPool>()),
      bulk_(std::make_unique<QThreadPool>()),
      executor_(std::make_unique<QThreadPool>()) {
    executor_->setMaxThreadCount(POOL_THREAD_COUNT);
    bulk_->setMaxThreadCount(BULK_THREAD_COUNT);
    // -1 keeps idle bulk threads alive instead of letting them expire.
    bulk_->setExpiryTimeout(-1);
    // One at a time, in order: the lane's jobs write the same files.
    durable_->setMaxThreadCount(1);
    // Idle pool threads linger for the run, as a long-lived pool would.
    executor_->setExpiryTimeout(-1);
}

// The durable lane is waited for in full first; queued bulk and executor jobs are then dropped,
// running ones awaited, and each dedicated thread is stopped before its worker is deleted.
BackgroundWork::~BackgroundWork() {
    closing_ = true;
    durable_->waitForDone();
    bulk_->clear();
    executor_->clear();
    bulk_->waitForDone();
    executor_->waitForDone();
    for (const BgJob& job : bg_jobs_) {
        job.thread->quit();
        job.thread->wait();
        delete job.worker;
    }
}

void BackgroundWork::submit(Receiver to, Job fn, DoneFn on_done, const QString& error_prefix, ErrorFn on_error) {
    if (closing_) return;
    start_on(*executor_, std::move(to), std::move(fn), std::move(on_done), error_prefix, std::move(on_error));
}

void BackgroundWork::start_bulk(Receiver to, Job fn, DoneFn on_done, const QString& error_prefix) {
    if (closing_) return;
    start_on(*bulk_, std::move(to), std::move(fn), std::move(on_done), error_prefix, {});
}

void BackgroundWork::submit_durable(Receiver to, Job fn, DoneFn on_done, const QString& error_prefix,
                                    ErrorFn on_error) {
    // Unlike submit and start_bulk, this does not check closing_, so durable work is accepted even
    // during a close.
    start_on(*durable_, std::move(to), std::move(fn), std::move(on_done), error_prefix, std::move(on_error));
}

// Returns false if the lane still has jobs after ms milliseconds.
bool BackgroundWork::wait_for_durable(int ms) { return durable_->waitForDone(ms); }

void BackgroundWork::start_on(QThreadPool& pool, std::optional<Receiver> to, Job fn, DoneFn on_done,
                              const QString& error_prefix, ErrorFn on_error) {
    // Writes on the durable lane must land even when nobody waits for them.
    const bool may_skip = &pool != durable_.get();
    pool.start([this, to = std::move(to), may_skip, fn = std::move(fn), on_done = std::move(on_done), error_prefix,
                on_error = std::move(on_error)]() mutable {
        // Overtaken before it started: nobody wants the work.
        if (may_skip && to && !to->ticket_current()) return;
        UiEvent event;
        event.to = std::move(to);
        try {
            // A null job still completes and delivers an empty std::any to on_done.
            std::any result = fn ? fn() : std::any{};
            event.kind = QStringLiteral("done");
            event.op = std::move(on_done);
            event.value = std::move(result);
        } catch (...) {
            const QString message = message_of(std::current_exception());
            if (on_error) {
                event.kind = QStringLiteral("done");
                // With on_error, a failure becomes a "done" event whose callback receives the
                // message; without it, an "error" event carries e.g. "Saving table layout failed:
                // disk full".
                event.op = [on_error = std::move(on_error)](const std::any& value) {
                    on_error(std::any_cast<QString>(value));
                };
                event.value = message;
            } else {
                event.kind = QStringLiteral("error");
                event.text = error_prefix + QStringLiteral(": ") + message;
            }
        }
        // Results of jobs that outlive the start of closing are dropped.
        if (!closing_) post(std::move(event));
    });
}

void BackgroundWork::post(UiEvent event) {
    // Pool threads post concurrently, so every access to the deque is locked.
    std::lock_guard lock(events_mutex_);
    ui_events_.push_back(std::move(event));
}

void BackgroundWork::post_status(const QString& text) {
    post(UiEvent{QStringLiteral("status"), {}, text, {}});
}

void BackgroundWork::post_call(Receiver to, std::function<void()> fn) {
    post(UiEvent{QStringLiteral("done"), [fn = std::move(fn)](const std::any&) { fn(); }, {}, {}, std::move(to)});
}

void BackgroundWork::request_drain_now() {
    if (closing_) return;
    // Queued, so on_drain_requested runs later on this object's thread; closing_ is checked again
    // at that point.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!closing_ && on_drain_requested) on_drain_requested();
        },
        Qt::QueuedConnection);
}

std::size_t BackgroundWork::pending_ui_events() const {
    std::lock_guard lock(events_mutex_);
    return ui_events_.size();
}

void BackgroundWork::tick() {
    if (closing_) return;
    drain_ui_events();
    if (!closing_) emit ticked();
}

void BackgroundWork::drain_ui_events() {
    while (!closing_) {
        UiEvent event;
        {
            std::lock_guard lock(events_mutex_);
            if (ui_events_.empty()) return;
            event = std::move(ui_events_.front());
            // Only the pop is done under the lock, so callbacks can post new events and those are
            // drained in this same loop.
            ui_events_.pop_front();
        }
        // Its page is gone or a newer job replaced it.
        if (event.to && !event.to->wanted()) continue;
        if (event.kind == QLatin1String("error")) {
            if (on_error_status) on_error_status(event.text);
        } else if (event.kind == QLatin1String("status")) {
            if (on_status_text) on_status_text(event.text);
        } else if (event.kind == QLatin1String("done") && event.op) {
            try {
                event.op(event.value);
            } catch (...) {
                // A throwing callback is reported as a status error and the drain continues.
                report_callback_failure();
            }
        }
    }
}

void BackgroundWork::run_in_background(Receiver to, Job fn, FinishedFn on_done) {
    auto* thread = new QThread(this);
    auto* worker = new _CallableWorker(std::move(fn));
    worker->moveToThread(thread);
    bg_jobs_.push_back({thread, worker});
    connect(thread, &QThread::started, worker, &_CallableWorker::run);
    // Connected with this as context, so the callback runs on this object's thread; the thread and
    // worker are cleaned up even when the result is not delivered.
    connect(worker, &_CallableWorker::finished, this,
            [this, to = std::move(to), thread, worker, on_done = std::move(on_done)](std::any result, QString error) {
                if (!closing_ && to.wanted() && on_done) {
                    try {
                        on_done(result, error);
                    } catch (...) {
                        report_callback_failure();
                    }
                }
                finish_background_job(thread, worker);
            });
    thread->start();
}

void BackgroundWork::report_callback_failure() {
    if (on_error_status)
        on_error_status(QStringLiteral("UI callback failed: ") + message_of(std::current_exception()));
}

void BackgroundWork::finish_background_job(QThread* thread, _CallableWorker* worker) {
    // Removed from bg_jobs_ first, so the destructor never stops or deletes this pair a second
    // time.
    std::erase_if(bg_jobs_, [thread](const BgJob& job) { return job.thread == thread; });
    thread->quit();
    // Waits at most one second for the thread to quit; deleteLater then frees both objects.
    thread->wait(1000);
    worker->deleteLater();
    thread->deleteLater();
}

void BackgroundWork::shutdown() {
    closing_ = true;
    // Jobs that have not started are dropped; running jobs finish, but their results are not
    // posted.
    bulk_->clear();
    executor_->clear();
}

bool BackgroundWork::wait_for_pool(int ms) {
    QElapsedTimer timer;
    timer.start();
    if (!executor_->waitForDone(ms)) return false;
    // One budget covers both pools: with ms 500 and the executor taking 300, bulk gets 200; an
    // overrun clamps to 0.
    return bulk_->waitForDone(static_cast<int>(std::max<qint64>(0, ms - timer.elapsed())));
}

void BackgroundWork::attach_log(QPlainTextEdit* widget) {
    log_widget_ = widget;
    if (!widget) return;
    widget->setMaximumBlockCount(ACTIVITY_LOG_MAX_LINES);
    // Lines buffered before the widget existed are replayed in order, then the buffer is emptied.
    for (const QString& line : std::as_const(early_log_lines_)) widget->appendPlainText(line);
    early_log_lines_.clear();
}

void BackgroundWork::log(const QString& text) {
    // Queued onto this object's thread, so log can be called from any thread.
    QMetaObject::invokeMethod(this, [this, text] { append_log_line(text); }, Qt::QueuedConnection);
}

void BackgroundWork::append_log_line(const QString& line) {
    if (log_widget_) {
        log_widget_->appendPlainText(line);
    } else {
        early_log_lines_.append(line);
        // The buffer keeps only the newest ACTIVITY_LOG_MAX_LINES lines.
        if (early_log_lines_.size() > ACTIVITY_LOG_MAX_LINES) early_log_lines_.removeFirst();
    }
}

PerfToken BackgroundWork::perf_start(const QString& label) const {
    PerfToken token{label, {}};
    token.timer.start();
    return token;
}

void BackgroundWork::perf_end(const PerfToken& token) {
    // A token whose timer was never started logs 0 ms.
    perf_log(token.label, token.timer.isValid() ? token.timer.elapsed() : 0);
}

void BackgroundWork::perf_log(const QString& label, qint64 ms) {
    const QString ts = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    append_log_line(QStringLiteral("[perf %1] %2: %3 ms").arg(ts, label).arg(std::max<qint64>(0, ms)));
}

}  // namespace veltrano
