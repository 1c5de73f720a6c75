/*
 * Holds each shown link's listing, records how its queued tracks end, and writes that link's
 * playlist file once every queued track of it has ended. set_listings makes one current batch per
 * listing. tracks_queued adds an entry for each queued id found in a current listing and marks
 * that batch unwritten. rows_changed stores the latest queue rows and posts one deferred settle,
 * which copies row outcomes into entries and calls finish_ready_batches. That writes each
 * unwritten batch whose entries have all ended, then drops batches that are both written and no
 * longer current.
 */
#include "gui/search/link_playlist_files.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "api/track_record.h"
#include "config/config_manager.h"
#include "config/settings_keys.h"
#include "downloader/playlist_file.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

using nlohmann::json;

LinkPlaylistFiles::LinkPlaylistFiles(ConfigManager& config, QObject* parent) : QObject(parent), config_(config) {}

// clear_listings runs first, so earlier batches stop being current and written ones go away;
// unwritten earlier batches stay until they finish. Each listing's tracks are moved out, so the
// argument is consumed.
void LinkPlaylistFiles::set_listings(std::vector<Listing> listings) {
    clear_listings();
    for (Listing& listing : listings) {
        Batch batch;
        batch.title = listing.title;
        batch.listing = std::move(listing.tracks);
        batches_.push_back(std::move(batch));
    }
}

void LinkPlaylistFiles::clear_listings() {
    // Batches still running go on; only new queueing no longer joins them.
    for (Batch& batch : batches_) batch.current = false;
    // Unwritten batches are kept so their tracks still get a file; finish_ready_batches removes
    // them once written, since they are no longer current.
    std::erase_if(batches_, [](const Batch& batch) { return batch.written; });
}

// A fresh batch starts with written set, so it counts only after a queued track joins it.
int LinkPlaylistFiles::open_batches() const {
    return static_cast<int>(std::count_if(batches_.begin(), batches_.end(), [](const Batch& b) { return !b.written; }));
}

std::string LinkPlaylistFiles::folder() const {
    // The hook's value is used as returned, without the trimming and "~" expansion applied to the
    // setting.
    if (download_folder) return download_folder();
    return expand_user(trim(config_.get_string(settings::DOWNLOAD_FOLDER)));
}

void LinkPlaylistFiles::tracks_queued(const std::vector<json>& tracks, const std::function<Queued(long long)>& state_of) {
    // With playlist files switched off nothing joins a batch, so no batch becomes unwritten and no
    // file is written.
    if (!config_.get_bool(settings::WRITE_PLAYLIST_FILES)) return;
    std::vector<long long> ids;
    for (const json& track : tracks)
        if (const std::optional<long long> id = track.is_object() ? track::id(track) : std::nullopt) ids.push_back(*id);
    for (Batch& batch : batches_) {
        if (!batch.current) continue;
        bool joined = false;
        // Matching is by id against each current listing, so one queued track can join several
        // batches; queueing it again replaces its entry and its earlier outcome.
        for (const json& track : batch.listing) {
            const std::optional<long long> id = track::id(track);
            if (!id || std::find(ids.begin(), ids.end(), *id) == ids.end()) continue;
            const Queued queued = state_of(*id);
            Entry entry;
            // Only a track the queue took as waiting follows the queue's rows; a present track
            // ends at once with its existing file, and a refused one ends at once with an empty
            // path.
            entry.from_queue = queued.state == Queued::State::queued;
            entry.ended = !entry.from_queue;
            entry.file_path = queued.state == Queued::State::present ? queued.file_path : std::string();
            batch.entries[*id] = std::move(entry);
            joined = true;
        }
        if (!joined) continue;
        // The folder is fixed at the first join and kept, so later writes of this batch go to the
        // same folder even if the setting changes.
        batch.written = false;
        if (batch.folder.empty()) batch.folder = folder();
    }
    // Settling right away lets a batch whose tracks were all present or refused be written without
    // waiting for a row change.
    settle();
}

void LinkPlaylistFiles::rows_changed(const std::vector<Row>& rows) {
    // The map is replaced as a whole, so a track missing from this call counts as having no row in
    // settle.
    last_rows_.clear();
    for (const Row& row : rows) last_rows_[row.id] = row;
    // After the queue's whole refresh: a failure it is about to retry is not an end yet.
    if (settle_posted_) return;
    // Several changes before the event loop runs again collapse into one settle; the singleShot
    // bound to this is dropped if this object is destroyed first.
    settle_posted_ = true;
    QTimer::singleShot(0, this, [this] {
        settle_posted_ = false;
        settle();
    });
}

void LinkPlaylistFiles::settle() {
    for (Batch& batch : batches_) {
        if (batch.written) continue;
        for (auto& [id, entry] : batch.entries) {
            // Present and refused entries keep the outcome they got when queued.
            if (!entry.from_queue) continue;
            const auto row = last_rows_.find(id);
            if (row != last_rows_.end()) {
                entry.ended = row->second.ended;
                // A row that has not ended clears the end and the path, so a track that starts
                // again reopens its batch.
                entry.file_path = row->second.ended ? row->second.file_path : std::string();
            } else if (!entry.ended && in_queue && !in_queue(id)) {
                // Removed from the queue before it ended: left out. A row
                // cleared after its end keeps what it ended with.
                entry.ended = true;
            }
        }
    }
    finish_ready_batches();
}

void LinkPlaylistFiles::finish_ready_batches() {
    // While automatic retries may still restart tracks, no batch is written; a later settle tries
    // again.
    if (retries_pending && retries_pending()) return;
    for (Batch& batch : batches_) {
        // A batch with no entries never had a track queued, so it has nothing to write.
        if (batch.written || batch.entries.empty()) continue;
        const bool ended = std::all_of(batch.entries.begin(), batch.entries.end(),
                                       [](const auto& entry) { return entry.second.ended; });
        if (!ended) continue;
        // Entries are not cleared after a write, so a later join rewrites the file with the
        // earlier tracks and the new ones.
        batch.written = true;
        write(batch);
    }
    // Current written batches stay so that later queueing from the same listing can join them.
    std::erase_if(batches_, [](const Batch& batch) { return !batch.current && batch.written; });
}

// Lines follow the listing's order and include only ids with an entry; an ended entry without a
// file still gets a line with an empty path.
void LinkPlaylistFiles::write(const Batch& batch) {
    std::vector<PlaylistFileTrack> tracks;
    std::set<long long> listed;
    for (const json& track : batch.listing) {
        const std::optional<long long> id = track::id(track);
        if (!id) continue;
        const auto entry = batch.entries.find(*id);
        if (entry == batch.entries.end()) continue;
        // A track listed twice is one line.
        if (!listed.insert(*id).second) continue;
        PlaylistFileTrack line;
        line.file_path = entry->second.file_path;
        const std::string artists = track::artists_text(track);
        const std::string title = track::display_title(track);
        line.display = artists.empty() ? title : artists + " - " + title;
        const long long ms = track::length_ms(track);
        // Milliseconds round to the nearest second: 90400 gives 90, 90500 gives 91; a zero or
        // negative length gives -1.
        line.duration_seconds = ms > 0 ? (ms + 500) / 1000 : -1;
        tracks.push_back(std::move(line));
    }
    const std::string folder = batch.folder;
    const std::string title = batch.title.toStdString();
    // Folder, title and lines are captured by value, so the job can run on the pool even if the
    // batch is erased meanwhile.
    const auto job = [folder, title, tracks] { return write_playlist_file(folder, title, tracks); };
    // The QPointer makes the completion a no-op when this object is gone by the time the write
    // ends.
    const auto done = [self = QPointer<LinkPlaylistFiles>(this)](const std::string& path) {
        LinkPlaylistFiles* files = self.data();
        if (files == nullptr) return;
        const QString shown = QString::fromStdString(path);
        if (files->set_status) files->set_status(QStringLiteral("Playlist file written: ") + shown);
        emit files->playlist_file_written(shown);
    };
    // Without a submit hook the write runs inline and its exception becomes a status text and
    // playlist_file_failed; with the hook, failures are reported under the given label.
    if (!submit) {
        try {
            done(job());
        } catch (const std::exception& error) {
            const QString text = QString::fromUtf8(error.what());
            if (set_status) set_status(QStringLiteral("Playlist file not written: ") + text);
            emit playlist_file_failed(text);
        }
        return;
    }
    submit(this, job, done, QStringLiteral("Playlist file not written"));
}

}  // namespace veltrano
