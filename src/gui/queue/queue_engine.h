#pragma once
// QueueEngine: what the queue controller needs of the download engine. The
// window's adapter forwards to its Downloader; tests put a scripted engine in
// its place.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "downloader/downloader.h"

namespace veltrano {

class QueueEngine {
public:
    virtual ~QueueEngine() = default;
    // Thread-safe hand-over of one queue item to the engine's workers.
    virtual void hand_over(const nlohmann::json& track, const std::string& quality) = 0;
    // Copies taken under the engine's lock.
    virtual std::map<long long, DownloadStatus> active_downloads() const = 0;
    virtual std::map<long long, std::string> completed_paths() const = 0;
    virtual std::optional<DownloadStatus> status(long long track_id) const = 0;
    // The maps and the typed failures at one moment. A scripted engine that
    // reports no failures leaves the failed statuses to be read as texts.
    virtual DownloadSnapshot snapshot() const { return {active_downloads(), completed_paths(), {}, 0}; }
    virtual std::optional<DownloadFailure> failure(long long /*track_id*/) const { return std::nullopt; }
    // A count that moves with every change of the maps, read without copying
    // them (the snapshot carries it too). An engine without one answers
    // nullopt, and its snapshots are compared instead.
    virtual std::optional<std::uint64_t> change_count() const { return std::nullopt; }
    // Drops a finished track from both maps.
    virtual void forget(long long track_id) = 0;
};

class DownloaderQueueEngine : public QueueEngine {
public:
    using HandOver = std::function<void(const nlohmann::json&, const std::string&)>;
    DownloaderQueueEngine(Downloader& downloader, HandOver hand_over)
        : downloader_(downloader), hand_over_(std::move(hand_over)) {}

    void hand_over(const nlohmann::json& track, const std::string& quality) override { hand_over_(track, quality); }
    std::map<long long, DownloadStatus> active_downloads() const override { return downloader_.active_downloads(); }
    std::map<long long, std::string> completed_paths() const override { return downloader_.completed_paths(); }
    std::optional<DownloadStatus> status(long long track_id) const override { return downloader_.status(track_id); }
    DownloadSnapshot snapshot() const override { return downloader_.snapshot(); }
    std::optional<std::uint64_t> change_count() const override { return downloader_.change_count(); }
    std::optional<DownloadFailure> failure(long long track_id) const override { return downloader_.failure(track_id); }
    void forget(long long track_id) override { downloader_.forget(track_id); }

private:
    Downloader& downloader_;
    HandOver hand_over_;
};

}  // namespace veltrano
