#pragma once
// ConfigManager: the user's settings in config.json.
//
// Thread-safe: one mutex guards `data` and every file write for the whole of
// get, set, remove and save. save() writes a temporary sibling and renames it
// into place, so a crash never leaves half a file.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "config/settings_keys.h"
#include "errors.h"

namespace veltrano {

using ConfigValue = nlohmann::ordered_json;

// The process-wide places a store falls back on. The plain constructor uses
// the module constants; tests hand in folders of their own.
struct ConfigLocations {
    std::string default_config_path;      // DEFAULT_CONFIG_PATH
    std::string legacy_config_path;       // LEGACY_CONFIG_PATH
    std::string default_download_folder;  // DEFAULT_DL_FOLDER
    static ConfigLocations defaults();
};

// Why config.json could not be read; damaged_reason() says it in English.
enum class ConfigDamage { None, Unreadable, Folder, TooDeep, NotJson, NotObject };

// The download folder cannot be made: a front end cannot start without one.
class DownloadFolderError : public VeltranoError {
public:
    DownloadFolderError(std::string folder, const std::string& reason)
        : VeltranoError("Cannot create the download folder '" + folder + "': " + reason),
          folder_(std::move(folder)),
          reason_(reason) {}
    const std::string& folder() const noexcept { return folder_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string folder_;
    std::string reason_;
};

class ConfigManager {
public:
    // Empty path: DEFAULT_CONFIG_PATH. "~" expanded, made absolute, links resolved.
    explicit ConfigManager(const std::string& config_path = "");
    ConfigManager(const std::string& config_path, ConfigLocations locations);

    const std::string& config_path() const { return config_path_; }

    ConfigValue load() const;
    void save();

    // Session-only keys always answer the default. A stored null answers null.
    ConfigValue get(const std::string& key, const ConfigValue& default_value = nullptr) const;
    // Conveniences over get(): the stored text (non-text values as their JSON text), or the default.
    std::string get_string(const std::string& key, const std::string& default_value = "") const;
    // The boolean reading rule (_config_bool) with the given default for an absent key.
    bool get_bool(const std::string& key, bool default_value) const;
    // The same with the key's default from the settings table.
    std::string get_string(const TextSetting& setting) const;
    bool get_bool(const BoolSetting& setting) const;
    // Trimmed text; an absent key gives the default sequence, a stored empty
    // text or null gives "" (the action has no shortcut).
    std::string get_shortcut(const ShortcutSetting& setting) const;

    void set(const std::string& key, const ConfigValue& value);
    // The store's `delete`: removes the key and saves, when present.
    void remove(const std::string& key);

    // A copy of the whole map (for display and tests).
    ConfigValue snapshot() const;

    // The map a store without a readable file starts from.
    ConfigValue default_data() const;

    // Why config.json could not be read at the start ("" when it could, or
    // was missing or empty); the store then starts from the defaults, and
    // its first save moves the damaged file to damaged_kept_as() ("" until
    // then, or when it could not be moved) before writing the new one.
    std::string damaged_reason() const;
    ConfigDamage damage() const;
    std::string damaged_kept_as() const;

private:
    void save_locked();
    ConfigValue _load(ConfigDamage* damaged) const;
    std::string _resolve_download_folder(const ConfigValue& value) const;
    std::string _load_source_path() const;
    void _purge_legacy_local_auth();
    void _normalize_download_folder();

    std::string config_path_;
    ConfigLocations locations_;
    mutable std::mutex mutex_;
    ConfigValue data_;
    ConfigDamage damage_ = ConfigDamage::None;
    std::string damaged_kept_as_;
};

// Boolean reading of a stored value: booleans as they are, numbers non-zero,
// texts "1", "on", "yes", "true", "enabled" (trimmed, any case); else false.
bool _config_bool(const ConfigValue& value, bool default_value = false);

}  // namespace veltrano
