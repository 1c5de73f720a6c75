#pragma once
// PreviewUrlCache: track id -> the last address played or resolved for it
// (a download location or a sample address). Shared by the Play job and the
// waveform builder on pool threads; thread-safe. Lives for the window's
// lifetime, never pruned, never written to disk.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace veltrano {

class PreviewUrlCache {
public:
    std::optional<std::string> get(long long track_id) const {
        std::lock_guard lock(mutex_);
        const auto found = urls_.find(track_id);
        if (found == urls_.end()) return std::nullopt;
        return found->second;
    }
    void put(long long track_id, const std::string& url) {
        std::lock_guard lock(mutex_);
        urls_[track_id] = url;
    }

private:
    mutable std::mutex mutex_;
    std::map<long long, std::string> urls_;
};

}  // namespace veltrano
