#pragma once
// CompletionRecorder: each finished download's history record, exactly once.
// A completion reaches the window two ways — the engine's completion event,
// and the refresh's catch-up pass over the completed paths — in either
// order; whichever comes first writes the record, the other one does not.
// Window's thread only; the writes run on the lane `run_job` gives.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "history/history_record.h"
#include "history/history_db.h"

namespace veltrano {

class CompletionRecorder {
public:
    using Runner = std::function<void(std::function<void()> job, std::function<void(const QString& error)> done)>;

    explicit CompletionRecorder(HistoryDB& history) : history_(history) {}

    // The completion event. Returns the record's title, for the toast.
    QString record_event(long long id, const nlohmann::json& track, const std::string& file_path);
    // The catch-up pass: every completed path not recorded yet. `track_of`
    // gives the record of an id.
    void catch_up(const std::map<long long, std::string>& completed,
                  const std::function<std::shared_ptr<const nlohmann::json>(long long id)>& track_of);
    // Writes one record (its file's size and path are read in the job).
    void insert(const HistoryRow& record, bool announce);
    // A row that went, or a run that starts again: its next completion is new.
    void forget(long long id) { recorded_.erase(id); }

    // Runs a write off the window's thread; unset: inline.
    Runner run_job;
    HistoryRecordSources sources;
    // Called on the window's thread after each write: a failure (`first` of
    // a spell of them), the first success after failures, every announced record.
    std::function<void(const QString& error, bool first)> on_failed;
    std::function<void()> on_recovered;
    std::function<void()> on_written;

private:
    HistoryDB& history_;
    // Tracks whose current completed entry is in the history.
    std::unordered_set<long long> recorded_;
    // Completions the catch-up pass recorded before their event arrived.
    std::unordered_map<long long, int> ahead_of_event_;
    // The last write failed; shared with the writes' outcomes, which may come after this is gone.
    std::shared_ptr<bool> failing_ = std::make_shared<bool>(false);
};

// A file job without a lane: run at once, its error handed on like the lane's.
void run_file_job_now(const std::function<void()>& job, const std::function<void(const QString&)>& done);

}  // namespace veltrano
