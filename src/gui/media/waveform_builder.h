#pragma once
// WaveformBuilder: obtains a track's waveform points on a pool thread, from
// the store's track detail or else from the preview audio decoded by ffmpeg.
// Touches no widget; every member is safe to call from several threads at
// once (each generation uses its own temporary files).
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/media/preview_url_cache.h"
#include "gui/media/waveform_data.h"

namespace veltrano {

class VeltranoAPI;

class WaveformBuilder {
public:
    static constexpr std::chrono::seconds FETCH_TIMEOUT{30};
    static constexpr std::chrono::seconds DECODE_TIME_LIMIT{20};

    // `cache_dir`: the window's gui_cache folder, holding the temporary files.
    WaveformBuilder(VeltranoAPI& api, std::shared_ptr<PreviewUrlCache> url_cache, std::string cache_dir);

    // (track id, points); `cached` is the window's cache entry for the id at
    // the time of the request. Raises when the preview address cannot be
    // resolved (the track detail request failed).
    std::pair<long long, WaveformPoints> _build_waveform_for_track(const nlohmann::json& track,
                                                                   const std::optional<WaveformPoints>& cached);
    // Points from the store's track detail; empty on any failure.
    WaveformPoints _download_waveform_from_veltrano(long long track_id);
    // Points from the audio at `preview_url`; empty on any failure.
    WaveformPoints _generate_waveform_from_preview(long long track_id, const std::string& preview_url);

    // A fresh pair (downloaded audio, decoded WAV) of paths in the cache
    // folder: two builds of one track at once never share a file.
    std::pair<std::string, std::string> _temporary_paths(long long track_id) const;

    // The ffmpeg argument vector that decodes `input` into 22,050 Hz mono WAV.
    static std::vector<std::string> _decode_args(const std::string& input, const std::string& output);

private:
    VeltranoAPI& api_;
    std::shared_ptr<PreviewUrlCache> url_cache_;
    std::string cache_dir_;
};

}  // namespace veltrano
