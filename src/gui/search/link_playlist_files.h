#pragma once
// LinkPlaylistFiles: the playlist files of store links. The tracks of a
// playlist, release or chart link shown in the results form that link's
// listing; the tracks of it the user queues form its batch. When every
// track of a batch has ended (with its file or failed), an .m3u8 of the
// finished ones in the link's order is written into the download folder.
// Queueing more of the same listing later writes the file again with them.
// Window's thread only; the file is written on the pool.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gui/foundation/background_work.h"

namespace veltrano {

class ConfigManager;

class LinkPlaylistFiles : public QObject {
    Q_OBJECT
public:
    // One link's tracks in the link's order.
    struct Listing {
        QString title;
        std::vector<nlohmann::json> tracks;
    };
    // Where a queued track stands right after the queue took it.
    struct Queued {
        enum class State { queued, present, refused } state = State::refused;
        std::string file_path;  // present: the file already on disk
    };
    // A row of the queue: ended, and the file when it ended with one.
    struct Row {
        long long id = 0;
        bool ended = false;
        std::string file_path;
    };

    explicit LinkPlaylistFiles(ConfigManager& config, QObject* parent = nullptr);

    // The links now shown in the results; replaces the earlier ones.
    void set_listings(std::vector<Listing> listings);
    // The results no longer show link tracks: later queueing forms no batch.
    void clear_listings();
    // `tracks` went to the queue; `state_of` tells each one's place there.
    void tracks_queued(const std::vector<nlohmann::json>& tracks, const std::function<Queued(long long)>& state_of);
    // The queue's rows after a change, all of them; looked at once the
    // window's thread is free again.
    void rows_changed(const std::vector<Row>& rows);
    // Looks again at the last rows (a scheduled retry may have ended).
    void settle();

    // The download folder ("~" expanded); unset: the `download_folder` setting.
    std::function<std::string()> download_folder;
    // Whether the queue still holds the track (waiting or handed to the
    // engine); unset: a track without a row is still coming.
    std::function<bool(long long)> in_queue;
    // Whether ended tracks may still start again by themselves (automatic retries).
    std::function<bool()> retries_pending;
    // Runs the write; unset: inline.
    SubmitHook submit;
    std::function<void(const QString&)> set_status;

    int open_batches() const;

signals:
    // The file was written (its path), or could not be (the error).
    void playlist_file_written(const QString& path);
    void playlist_file_failed(const QString& error);

private:
    struct Entry {
        bool from_queue = false;  // its outcome comes from the queue's rows
        bool ended = false;
        std::string file_path;
    };
    struct Batch {
        QString title;
        std::vector<nlohmann::json> listing;  // the link's tracks in its order
        std::map<long long, Entry> entries;   // the queued ones
        std::string folder;
        bool current = true;  // its listing is still shown
        bool written = true;  // nothing queued since the last write
    };

    void finish_ready_batches();
    void write(const Batch& batch);
    std::string folder() const;

    ConfigManager& config_;
    std::vector<Batch> batches_;
    std::map<long long, Row> last_rows_;
    bool settle_posted_ = false;
};

}  // namespace veltrano
