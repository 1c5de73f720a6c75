#pragma once
// The libVLC functions the console player uses, resolved at run time so the
// console starts and works on machines without VLC.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vlc/vlc.h>

namespace veltrano::cli {

struct VlcApi {
    decltype(&libvlc_new) new_instance = nullptr;
    decltype(&libvlc_release) release = nullptr;
    decltype(&libvlc_errmsg) errmsg = nullptr;
    decltype(&libvlc_media_new_location) media_new_location = nullptr;
    decltype(&libvlc_media_release) media_release = nullptr;
    decltype(&libvlc_media_player_new) media_player_new = nullptr;
    decltype(&libvlc_media_player_release) media_player_release = nullptr;
    decltype(&libvlc_media_player_set_media) media_player_set_media = nullptr;
    decltype(&libvlc_media_player_play) media_player_play = nullptr;
    decltype(&libvlc_media_player_stop) media_player_stop = nullptr;
    decltype(&libvlc_audio_set_volume) audio_set_volume = nullptr;

    // The last libVLC error text, or `fallback` when it has none.
    std::string last_error(const std::string& fallback) const;
};

// Loads the library and resolves every function; nullptr when anything is
// missing. The library stays loaded for the rest of the process.
std::shared_ptr<const VlcApi> load_vlc_module();

// Windows install folders, in the order they are tried: VLC_DIR (when set and
// not empty), then the two default VLC folders.
std::vector<std::string> vlc_folder_candidates(const std::string& vlc_dir_env);
// The first candidate holding "libvlc.dll", judged by `has_libvlc`.
std::optional<std::string> first_vlc_folder(const std::vector<std::string>& candidates,
                                            const std::function<bool(const std::string&)>& has_libvlc);
// The value VLC_PLUGIN_PATH should get for `folder`, or nothing when the
// variable is already set (a user's choice is kept).
std::optional<std::string> plugin_path_for(const std::string& folder, const char* current_value);

}  // namespace veltrano::cli
