/*
 * Keeps the saved queue file in step with the live queue. note_change arms a single-shot timer
 * only when the owner's signature differs from the last one written, and the timer's timeout calls
 * save_now. save_now snapshots the entries and hands the write to the runner. Each write's outcome
 * reaches the store through a shared pointer that the destructor nulls, so an outcome arriving
 * after the store is gone does nothing. restore reads the file and looks for each unfailed entry's
 * file, first in the history and then in the download folder. Nothing is saved until set_path,
 * mark_restored, signature and entries are all in place; flush ends saving for good.
 */
#include "gui/queue/queue_store.h"

#include <QTimer>

#include <filesystem>
#include <set>

#include "config/constants.h"
#include "downloader/temporaries.h"
#include "gui/queue/completion_recorder.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace {

// Waiting, and any value outside the three named states, falls through to "waiting".
const char* state_name(SavedState state) {
    switch (state) {
        case SavedState::Active: return "active";
        case SavedState::Failed: return "failed";
        case SavedState::Waiting: break;
    }
    return "waiting";
}

}  // namespace

// Every write's done callback copies self_, so the pointer outlives the store and can report that
// the store is gone.
QueueStore::QueueStore() : timer_(std::make_unique<QTimer>()), self_(std::make_shared<QueueStore*>(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(SAVE_DELAY_MS);
    // The timer is a member destroyed with the store, so its captured this cannot fire after
    // destruction.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { save_now(); });
}

// Nulling the shared pointee makes each write outcome still in flight return at once.
QueueStore::~QueueStore() { *self_ = nullptr; }

// Without run_job, the job and its done are handed to run_file_job_now instead.
void QueueStore::run(std::function<void()> job, std::function<void(const QString&)> done) {
    if (run_job)
        run_job(std::move(job), std::move(done));
    else
        run_file_job_now(job, done);
}

void QueueStore::note_change() {
    // A running timer means a write is already due, so later changes within SAVE_DELAY_MS join it
    // rather than adding writes.
    if (path_.empty() || !restored_ || closed_ || timer_->isActive() || !signature) return;
    // Example: the file was written with signature 42 and the queue now gives 57, so the delay
    // starts; if the queue is back at 42 before this runs, no write is scheduled.
    if (!have_saved_ || signature() != saved_signature_) timer_->start();
}

void QueueStore::save_now(bool force) {
    if (path_.empty() || !restored_ || closed_ || !signature || !entries) return;
    // Stopped first so a pending delayed save does not write a second time right after this one.
    timer_->stop();
    const std::uint64_t now = signature();
    if (!force && have_saved_ && now == saved_signature_) return;
    // Recorded before the write finishes; a failed write clears have_saved_, so the next change
    // schedules another write.
    saved_signature_ = now;
    have_saved_ = true;
    std::vector<QueueFileItem> items;
    // entries() returns a fresh vector by value, so moving fields out of each entry takes nothing
    // from the scheduler.
    for (QueueScheduler::SavedEntry& entry : entries())
        items.push_back({std::move(entry.item.track), std::move(entry.item.quality), state_name(entry.state),
                         std::move(entry.failure.message), entry.failure.kind, entry.failure.http_status});
    // Counts writes handed to the runner, not writes that completed.
    ++writes_;
    // The job owns copies of the path and items, so it never touches the store off the window's
    // thread.
    run([path = path_, items = std::move(items)] { save_queue_file(path, items); },
        [self = self_](const QString& error) {
            QueueStore* store = *self;
            if (store == nullptr) return;
            if (!error.isEmpty()) {
                // Tried again at the next change.
                store->have_saved_ = false;
                store->save_failed_ = true;
                // Called for every failed write, not only the first one.
                if (store->on_save_failed) store->on_save_failed(error);
                return;
            }
            // A success with no earlier failure reports nothing; only the first success after
            // failures calls on_saved_again.
            if (!store->save_failed_) return;
            store->save_failed_ = false;
            if (store->on_saved_again) store->on_saved_again();
        });
}

// The forced write still passes save_now's guards, so with no path or before mark_restored nothing
// is written, but the store closes anyway.
void QueueStore::flush() {
    save_now(true);
    closed_ = true;
}

void QueueStore::restore(HistoryDB history, const std::string& folder, bool keep_present,
                         std::function<void(const RestoredQueue*, const QString&)> done) {
    // Written by the job before its `done` is queued, read by `done` on the window's thread.
    auto found = std::make_shared<RestoredQueue>();
    run(
        [found, path = path_, folder, keep_present, history] {
            RestoredQueue& restored = *found;
            restored.load = load_queue_file(path);
            // A killed window leaves its transfer and cover temporaries behind.
            _remove_stale_temporaries(folder);
            // Failed entries are left out, so only waiting and active entries are matched to
            // files; extensions gathers the distinct formats for the folder scan.
            std::map<long long, std::string> wanted_ext;
            std::set<std::string> extensions;
            for (const QueueFileEntry& entry : restored.load.entries) {
                if (entry.failed) continue;
                // For a duplicate id, emplace keeps the first entry's format.
                wanted_ext.emplace(entry.id(), quality_row(entry.quality).ext);
                extensions.insert(quality_row(entry.quality).ext);
            }
            // Returning here still leaves the loaded file and the temporaries cleanup done, with
            // both maps empty.
            if (wanted_ext.empty() || keep_present) return;
            // An exception while reading the history ends the history search quietly; matches
            // found so far stay and the folder scan still runs.
            try {
                for (const HistoryRow& row : *history.snapshot()) {
                    const auto id_field = row.find("track_id");
                    if (id_field == row.end() || !id_field->is_number_integer()) continue;
                    const long long id = id_field->get<long long>();
                    const auto wanted = wanted_ext.find(id);
                    // The first matching history row for an id wins; later rows for that id are
                    // skipped.
                    if (wanted == wanted_ext.end() || restored.in_history.count(id)) continue;
                    // A row without file_path gives an empty name, which file_present_as is asked
                    // about like any other.
                    const std::string file = row.value("file_path", std::string());
                    // A file in another format is not the one this entry asks for.
                    if (file_present_as(file, wanted->second))
                        restored.in_history.emplace(id, file);
                }
            } catch (const std::exception&) {
            }
            // Only ids the history did not account for are searched for in the download folder.
            std::set<long long> rest;
            for (const auto& [id, ext] : wanted_ext)
                if (!restored.in_history.count(id)) rest.insert(id);
            restored.on_disk = find_downloaded_files(folder, rest, extensions);
            // A file named with the id in another entry's format is not this one's.
            std::erase_if(restored.on_disk,
                          [&](const auto& hit) { return lower_extension(hit.second) != wanted_ext[hit.first]; });
        },
        [found, done = std::move(done)](const QString& error) { done(error.isEmpty() ? found.get() : nullptr, error); });
}

}  // namespace veltrano
