#pragma once
// QueueStore: the saved queue, `queue.json` beside `config.json`. It notices
// when the queue differs from what the file holds (a signature of ids and
// states, no record copied), coalesces the writes, writes compact text off
// the window's thread, and reads the file back at start-up with the files
// already on disk. Window's thread only.
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/queue/queue_scheduler.h"
#include "history/history_db.h"
#include "queue/queue_file.h"

class QTimer;

namespace veltrano {

// What the restore job finds off the window's thread.
struct RestoredQueue {
    QueueFileLoad load;
    // Entries whose file is here in the entry's format: recorded in the
    // history, or named with the id in the download folder (unrecorded).
    std::map<long long, std::string> in_history;
    std::map<long long, std::string> on_disk;
};

class QueueStore {
public:
    using Runner = std::function<void(std::function<void()> job, std::function<void(const QString& error)> done)>;
    // A change is written at most this long after it, so at most a few writes a second.
    static constexpr int SAVE_DELAY_MS = 300;

    QueueStore();
    ~QueueStore();

    // Where the queue is kept; empty: not kept.
    void set_path(const std::string& path) { path_ = path; }
    const std::string& path() const { return path_; }
    bool restored() const { return restored_; }
    // Saving starts here: the file was read (or is not to be read).
    void mark_restored() { restored_ = true; }
    bool closed() const { return closed_; }

    // The queue as it stands; set by the owner.
    std::function<std::uint64_t()> signature;
    std::function<std::vector<QueueScheduler::SavedEntry>()> entries;
    // Runs file jobs off the window's thread, in order; unset: inline.
    Runner run_job;
    // Outcomes of writes, on the window's thread: a failure (each time), and
    // the first success after failures.
    std::function<void(const QString& error)> on_save_failed;
    std::function<void()> on_saved_again;

    // After a change: starts the delay when the file is behind.
    void note_change();
    // Writes now when the file is behind; `force` writes anyway.
    void save_now(bool force = false);
    // The close: one last write, then no more.
    void flush();
    int writes() const { return writes_; }
    bool save_failing() const { return save_failed_; }

    // Reads the file and looks for the entries' files; `done` gets the
    // finding, or null and the error. `folder`: the download folder;
    // `keep_present`: the existing-file policy overwrites, look for nothing.
    void restore(HistoryDB history, const std::string& folder, bool keep_present,
                 std::function<void(const RestoredQueue* found, const QString& error)> done);

private:
    void run(std::function<void()> job, std::function<void(const QString&)> done);

    std::string path_;
    bool restored_ = false;
    bool closed_ = false;
    bool save_failed_ = false;
    bool have_saved_ = false;
    std::uint64_t saved_signature_ = 0;
    std::unique_ptr<QTimer> timer_;
    int writes_ = 0;
    // Lets a write's outcome that comes after this store is gone do nothing.
    std::shared_ptr<QueueStore*> self_;
};

}  // namespace veltrano
