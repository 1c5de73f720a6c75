#pragma once
// What the Settings page needs from the window: the configuration store and
// the parts that act on a saved value at once. Every hook may be empty.
#include <QString>

#include <functional>
#include <string>

namespace veltrano {

class ConfigManager;

struct SettingsServices {
    ConfigManager* config = nullptr;
    // The window's status line (_set_status).
    std::function<void(const QString&)> set_status;
    // The download engine's current folder (Downloader::set_dl_folder).
    std::function<void(const std::string&)> set_engine_folder;
    // The Downloaded page's folder label follows a saved folder.
    std::function<void()> folder_saved;
    // set_startup_window_mode(mode, apply_now = true) of the window.
    std::function<void(const QString& mode)> apply_startup_mode;
    // The window's shortcut save and reset (they rebind the live shortcuts).
    std::function<void()> save_shortcuts;
    std::function<void()> reset_shortcuts;
};

}  // namespace veltrano
