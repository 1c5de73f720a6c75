#pragma once
// AudioPlayer: preview playback for the console through libVLC.
//
// The library, the instance and the media player are created on the first
// play and reused afterwards; without libVLC every play says so and the rest
// of the console is unaffected. Called only from the console thread; libVLC
// plays on its own threads. The player does not follow playback: the end of
// a track or a stream that fails later is not reported.
#include <functional>
#include <memory>
#include <string>

#include "cli/vlc_library.h"

namespace veltrano::cli {

class AudioPlayer {
public:
    using EventCallback = std::function<void(const std::string&)>;
    using Loader = std::function<std::shared_ptr<const VlcApi>()>;

    // `loader` supplies libVLC; tests pass one that fails or a fake.
    explicit AudioPlayer(EventCallback on_event = {}, Loader loader = load_vlc_module);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void play(const std::string& url, const std::string& track_name = "Neznana pesem");
    void stop();
    // Clamped to 0-100; applied at once when a player exists, else at the next play.
    void set_volume(long long vol);
    int volume() const { return volume_; }
    bool has_player() const { return player_ != nullptr; }

private:
    libvlc_media_player_t* _get_player();
    void _report(const std::string& message) const;

    EventCallback on_event_;
    Loader loader_;
    int volume_ = 100;
    std::shared_ptr<const VlcApi> vlc_;
    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
};

}  // namespace veltrano::cli
