/*
 * Plays preview streams through a libVLC function table obtained from the loader. _get_player
 * creates the table, the instance and the media player only when needed and keeps each one, so
 * stop and set_volume do nothing to VLC until a play has succeeded. Every outcome of play and
 * stop, success or failure, goes to the event callback as text, and the callback may be empty. The
 * destructor stops and releases the player before it releases the instance.
 */
#include "cli/audio_player.h"

#include <algorithm>
#include <utility>

namespace veltrano::cli {

AudioPlayer::AudioPlayer(EventCallback on_event, Loader loader)
    : on_event_(std::move(on_event)), loader_(std::move(loader)) {}

AudioPlayer::~AudioPlayer() {
    if (player_) {
        vlc_->media_player_stop(player_);
        vlc_->media_player_release(player_);
    }
    if (instance_) vlc_->release(instance_);
}

void AudioPlayer::_report(const std::string& message) const {
    if (on_event_) on_event_(message);
}

libvlc_media_player_t* AudioPlayer::_get_player() {
    if (player_) return player_;
    // Loading is retried on every play until it works once.
    auto vlc = loader_ ? loader_() : nullptr;
    if (!vlc) return nullptr;
    vlc_ = std::move(vlc);
    if (!instance_) {
        const char* const args[] = {"--quiet", "--no-video"};
        instance_ = vlc_->new_instance(2, args);
        if (!instance_) {
            _report("VLC Error: " + vlc_->last_error("libvlc_new() ni uspel"));
            return nullptr;
        }
    }
    player_ = vlc_->media_player_new(instance_);
    if (!player_) {
        _report("VLC Error: " + vlc_->last_error("libvlc_media_player_new() ni uspel"));
        return nullptr;
    }
    return player_;
}

void AudioPlayer::play(const std::string& url, const std::string& track_name) {
    libvlc_media_player_t* player = _get_player();
    if (!player) {
        _report("VLC ni nameščen ali se ne more zagnati.");
        return;
    }
    // Stopping first ends any preview that is already playing before the new media is set.
    vlc_->media_player_stop(player);
    libvlc_media_t* media = vlc_->media_new_location(instance_, url.c_str());
    if (!media) {
        _report("VLC Error: " + vlc_->last_error("libvlc_media_new_location() ni uspel"));
        return;
    }
    vlc_->media_player_set_media(player, media);
    vlc_->media_release(media);  // the player keeps its own reference
    // The volume is applied again on each play, so a level set before any player existed takes
    // effect here.
    vlc_->audio_set_volume(player, volume_);
    vlc_->media_player_play(player);
    _report("Predvajam: " + track_name);
}

void AudioPlayer::stop() {
    if (!player_) return;
    vlc_->media_player_stop(player_);
    _report("Predvajanje ustavljeno.");
}

void AudioPlayer::set_volume(long long vol) {
    // The value is clamped while still a long long and only then narrowed, so 5000000000 becomes
    // 100 and does not wrap.
    volume_ = static_cast<int>(std::clamp<long long>(vol, 0, 100));
    if (player_) vlc_->audio_set_volume(player_, volume_);
}

}  // namespace veltrano::cli
