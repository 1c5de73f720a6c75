/*
 * Loads libVLC at run time and fills a VlcApi table of function pointers, so playback works only
 * when the library and every needed function are found. On Windows, open_library picks the first
 * folder holding libvlc.dll (VLC_DIR first, then the two default folders), adds it to the DLL
 * search path and, unless VLC_PLUGIN_PATH is already set, points that variable at its plugins
 * subfolder before loading. Elsewhere it tries the versioned shared-object name, then the plain
 * one. load_vlc_module then resolves eleven symbols and hands out the table only when all of them
 * resolved.
 */
#include "cli/vlc_library.h"

#include <filesystem>

#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <dlfcn.h>
#endif

namespace veltrano::cli {

// errmsg is checked because every field of the table starts as nullptr; the fallback covers both a
// missing function and an empty message.
std::string VlcApi::last_error(const std::string& fallback) const {
    const char* text = errmsg ? errmsg() : nullptr;
    return (text && *text) ? std::string(text) : fallback;
}

// Example: VLC_DIR "D:\VLC" gives three folders with that one first; an empty value gives only the
// two defaults. Duplicates are kept, so a VLC_DIR equal to a default folder is simply tried twice.
std::vector<std::string> vlc_folder_candidates(const std::string& vlc_dir_env) {
    std::vector<std::string> folders;
    if (!vlc_dir_env.empty()) folders.push_back(vlc_dir_env);
    folders.emplace_back("C:\\Program Files\\VideoLAN\\VLC");
    folders.emplace_back("C:\\Program Files (x86)\\VideoLAN\\VLC");
    return folders;
}

// Tries candidates in list order and takes the first for which has_libvlc is true; an empty list
// or no match gives nullopt.
std::optional<std::string> first_vlc_folder(const std::vector<std::string>& candidates,
                                            const std::function<bool(const std::string&)>& has_libvlc) {
    for (const auto& folder : candidates) {
        if (has_libvlc(folder)) return folder;
    }
    return std::nullopt;
}

// Any non-null current_value keeps the variable as it is; the Windows caller passes nullptr for an
// unset or empty variable. Example: folder "C:\VLC" gives "C:\VLC\plugins".
std::optional<std::string> plugin_path_for(const std::string& folder, const char* current_value) {
    if (current_value != nullptr) return std::nullopt;
    return veltrano::path_to_utf8(veltrano::path_from_utf8(folder) / "plugins");
}

namespace {

// Casts the looked-up address to the field's own pointer type, deduced from out; the bool result
// lets load_vlc_module chain lookups with && so it stops at the first missing symbol.
template <typename Fn>
bool resolve(void* (*lookup)(void*, const char*), void* handle, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(lookup(handle, name));
    return out != nullptr;
}

#ifdef _WIN32
void* open_library() {
    // Folders are UTF-8 text; the narrow (ANSI) calls would lose letters
    // outside the code page, so every name goes through the wide calls.
    const std::string vlc_dir = veltrano::env_text("VLC_DIR");
    const auto folder = first_vlc_folder(vlc_folder_candidates(vlc_dir),
                                         [](const std::string& candidate) {
                                             std::error_code ec;
                                             // The error_code overload does not throw, so an
                                             // unreadable folder counts as one without the
                                             // library.
                                             return std::filesystem::is_regular_file(
                                                 veltrano::path_from_utf8(candidate) / "libvlc.dll", ec);
                                         });
    if (folder) {
        // A failure here is ignored: the default search path may still find it.
        SetDllDirectoryW(veltrano::path_from_utf8(*folder).c_str());
        // An empty VLC_PLUGIN_PATH is treated like an unset one and is overwritten.
        const std::string current = veltrano::env_text("VLC_PLUGIN_PATH");
        if (const auto plugins = plugin_path_for(*folder, current.empty() ? nullptr : current.c_str())) {
            _wputenv_s(L"VLC_PLUGIN_PATH", veltrano::path_from_utf8(*plugins).c_str());
        }
    }
    // Runs even when no folder matched, so the usual DLL search still gets a chance; a null handle
    // means the library was not found.
    return reinterpret_cast<void*>(LoadLibraryW(L"libvlc.dll"));
}
void* lookup_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
#else
void* open_library() {
    for (const char* name : {"libvlc.so.5", "libvlc.so"}) {
        // RTLD_NOW makes unresolved dependencies fail here rather than at a later call; RTLD_LOCAL
        // keeps libVLC's symbols out of the global symbol namespace.
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}
void* lookup_symbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

}  // namespace

// Callers need check only the pointer: nullptr both when no library loads and when any symbol is
// missing, in which case the partly filled table is dropped.
std::shared_ptr<const VlcApi> load_vlc_module() {
    void* handle = open_library();
    if (handle == nullptr) return nullptr;
    auto api = std::make_shared<VlcApi>();
    const bool complete =
        resolve(lookup_symbol, handle, "libvlc_new", api->new_instance) &&
        resolve(lookup_symbol, handle, "libvlc_release", api->release) &&
        resolve(lookup_symbol, handle, "libvlc_errmsg", api->errmsg) &&
        resolve(lookup_symbol, handle, "libvlc_media_new_location", api->media_new_location) &&
        resolve(lookup_symbol, handle, "libvlc_media_release", api->media_release) &&
        resolve(lookup_symbol, handle, "libvlc_media_player_new", api->media_player_new) &&
        resolve(lookup_symbol, handle, "libvlc_media_player_release", api->media_player_release) &&
        resolve(lookup_symbol, handle, "libvlc_media_player_set_media", api->media_player_set_media) &&
        resolve(lookup_symbol, handle, "libvlc_media_player_play", api->media_player_play) &&
        resolve(lookup_symbol, handle, "libvlc_media_player_stop", api->media_player_stop) &&
        resolve(lookup_symbol, handle, "libvlc_audio_set_volume", api->audio_set_volume);
    // The handle is never closed: libVLC's own threads may outlive a player.
    return complete ? api : nullptr;
}

}  // namespace veltrano::cli
