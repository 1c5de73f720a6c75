/*
 * Turns finished downloads into history writes. record_event and catch_up build a HistoryRow and
 * pass it to insert, which wraps the file read and database insert in a job and the outcome
 * handling in a callback, then runs both on run_job or inline. recorded_ and ahead_of_event_
 * decide which of the two paths writes a given id. failing_ lets the callbacks report a failure or
 * a recovery only when that state flips.
 */
#include "gui/queue/completion_recorder.h"

#include <exception>

namespace veltrano {

using nlohmann::json;

void run_file_job_now(const std::function<void()>& job, const std::function<void(const QString&)>& done) {
    QString error;
    try {
        job();
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        // An exception whose what() is empty still counts as a failure, because the callback
        // treats only an empty error as success.
        if (error.isEmpty()) error = QStringLiteral("unknown error");
    }
    done(error);
}

void CompletionRecorder::insert(const HistoryRow& record, bool announce) {
    // The job keeps its own handle: it may still run while the window that
    // owns history_ is being destroyed. The file is read in the job too: a
    // finished download's folder may be slow to stat.
    auto job = [history = history_, record = HistoryRow(record)]() mutable {
        _fill_history_file_fields(record);
        history.insert_download(record);
    };
    auto done = [failed = on_failed, recovered = on_recovered, written = on_written, failing = failing_,
                 announce](const QString& error) {
        if (!error.isEmpty()) {
            // first is true only on the flip from success to failure: three failed writes in a row
            // report first once.
            const bool first = !*failing;
            *failing = true;
            if (failed) failed(error, first);
        } else if (*failing) {
            *failing = false;
            if (recovered) recovered();
        }
        if (announce && written) written();
    };
    if (run_job)
        run_job(std::move(job), std::move(done));
    else
        run_file_job_now(job, done);
}

QString CompletionRecorder::record_event(long long id, const json& track, const std::string& file_path) {
    HistoryRow record = _history_record_fields_from_track(id, track, file_path, sources);
    QString title = QString::fromStdString(record.value("title", std::string()));
    if (title.isEmpty()) title = QStringLiteral("Track %1").arg(id);
    // If catch_up wrote id 7 first, its counter is 1; this event drops it to 0, erases the entry
    // and writes nothing.
    if (auto ahead = ahead_of_event_.find(id); ahead != ahead_of_event_.end()) {
        if (--ahead->second == 0) ahead_of_event_.erase(ahead);
    } else {
        recorded_.insert(id);
        insert(record, true);
    }
    return title;
}

void CompletionRecorder::catch_up(const std::map<long long, std::string>& completed,
                                  const std::function<std::shared_ptr<const json>(long long)>& track_of) {
    for (const auto& [id, path] : completed) {
        if (recorded_.count(id)) continue;
        recorded_.insert(id);
        ++ahead_of_event_[id];
        insert(_history_record_fields_from_track(id, *track_of(id), path, sources), true);
    }
}

}  // namespace veltrano
