#pragma once
// Downloader: turns queue items (track record, quality name) into tagged
// audio files with the `ffmpeg` program.
//
// Worker threads block on one FIFO queue. enqueue() may be called from any
// thread. The status and completed-path maps share one lock, held only for
// single reads, writes and whole-map copies; readers get copies.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace veltrano {

class VeltranoAPI;
class ConfigManager;

// An integer percent while a transfer runs, else a finished text.
using DownloadStatus = std::variant<int, std::string>;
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
    void forget(long long track_id);       // the window prunes both maps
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltrano
