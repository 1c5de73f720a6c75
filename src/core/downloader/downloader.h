#pragma once
// Downloader: turns queue items (track record, quality name) into tagged
// audio files with the `ffmpeg` program.
//
// Worker threads block on one FIFO queue. enqueue() may be called from any
// thread. The status and completed-path maps share one lock, held only for
// single reads, writes and whole-map copies; readers get copies.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "downloader/download_failure.h"

namespace veltrano {

class VeltranoAPI;
class ConfigManager;

// An integer percent while a transfer runs, else a finished text.
using DownloadStatus = std::variant<int, std::string>;

// The maps at one moment, taken under one lock: a failure is always there
// together with its status text. `changes` is the engine's change count at
// that moment (see Downloader::change_count).
struct DownloadSnapshot {
    std::map<long long, DownloadStatus> active;
    std::map<long long, std::string> completed;
    std::map<long long, DownloadFailure> failures;
    std::uint64_t changes = 0;
};
using CompletionCallback = std::function<void(const nlohmann::json& track, const std::string& path)>;

// The tag mapping text in force: the saved text, or the default mapping text
// when none is saved (key absent or null). The File Rules page shows this text,
// so what it shows is what files get.
std::string _tag_mappings_text(const ConfigManager& config);

class Downloader {
public:
    Downloader(VeltranoAPI& api, ConfigManager& config);
    ~Downloader();  // stops with a short bound when still running
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Starts the workers (8 in the window, 4 in the console). Once.
    void start(int worker_count);
    // Hands an item to the workers; thread-safe, never blocks on a transfer.
    void enqueue(const nlohmann::json& track, const std::string& quality);
    // Cancels the workers, ends their ffmpeg children, removes temporaries and
    // joins them, for at most `bound`. True when everything ended in time.
    bool stop(std::chrono::milliseconds bound);

    std::map<long long, DownloadStatus> active_downloads() const;
    std::optional<DownloadStatus> status(long long track_id) const;
    std::map<long long, std::string> completed_paths() const;
    // Every finished text other than "Done" and "Already downloaded" comes
    // with a failure: its kind (decided where it happened), the store's
    // answer code when there was one, whether another attempt may succeed
    // (`transient`), and the same message as the status. Written under the
    // same lock as the status; gone when a new transfer of the track begins
    // or the track is forgotten. Only these entries are failures: a status
    // text without one is an outcome the engine counts as finished. A retry
    // is a new enqueue, which asks the store for a fresh download address.
    std::optional<DownloadFailure> failure(long long track_id) const;
    std::map<long long, DownloadFailure> failures() const;
    DownloadSnapshot snapshot() const;
    // Moves, under the maps' lock, with every change of the status, completed
    // and failure maps (a new percent, a finished text, a path, a forget);
    // read without the lock. Equal to a snapshot's `changes`: the maps are
    // still what that snapshot holds.
    std::uint64_t change_count() const;
    void forget(long long track_id);       // the window prunes the maps
    std::size_t queued() const;            // items not yet taken by a worker
    std::size_t running() const;           // items a worker is processing

    // Returns only when no call of the previous callback is still running, so
    // a front end may clear it and then go away. Must not be called from
    // inside the callback.
    void set_completion_callback(CompletionCallback callback);
    std::string dl_folder() const;
    void set_dl_folder(const std::string& folder);
    // The transfer program; "ffmpeg" on the search path unless set.
    void set_ffmpeg_program(const std::string& program);
    // How long ffmpeg's network input may stay silent before the transfer
    // fails; 30 s unless set.
    void set_stall_timeout(std::chrono::seconds timeout);
    // Where each coming final path is recorded before the finished file is
    // renamed to it (see DownloadJournal); empty (the default): not recorded.
    void set_journal_path(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltrano
