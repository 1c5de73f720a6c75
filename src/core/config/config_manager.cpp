/*
 * Loads, normalises and saves the user's settings as one JSON object in a config file, and falls
 * back to defaults when the file is missing, blank or damaged. The constructor picks the file, or
 * a legacy file when only that exists, and loads it while recording any damage. It then strips
 * session-only keys, settles the download folder path and creates that folder. Getters read the
 * in-memory object under mutex_, while set and remove change it and write the whole object back
 * through save_locked. A damaged file is handed to keep_damaged_aside at the first save, and
 * session-only keys are never returned, stored or written.
 */
#include "config/config_manager.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "config/constants.h"
#include "errors.h"
#include "own_file.h"
#include "text.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace veltrano {

namespace {

bool is_session_only(const std::string& key) { return SESSION_ONLY_KEYS().count(key) != 0; }

// Python-style truthiness of a stored value: null, false, 0, "" and empty
// collections count as nothing.
bool is_falsy(const ConfigValue& value) {
    // 0, 0.0, "", [] and {} count as nothing, but the texts "0" and "false" do not.
    if (value.is_null()) return true;
    if (const auto* b = value.get_ptr<const ConfigValue::boolean_t*>()) return !*b;
    if (const auto* i = value.get_ptr<const ConfigValue::number_integer_t*>()) return *i == 0;
    if (const auto* u = value.get_ptr<const ConfigValue::number_unsigned_t*>()) return *u == 0;
    if (const auto* f = value.get_ptr<const ConfigValue::number_float_t*>()) return *f == 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

// Text comes back unquoted; any other value is its compact JSON, with invalid UTF-8 replaced
// rather than thrown on.
std::string text_of(const ConfigValue& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Session-only keys are dropped here, so they never reach the file even if present in data.
std::string serialise(const ConfigValue& data) {
    ConfigValue out = ConfigValue::object();
    for (const auto& [key, value] : data.items()) {
        if (!is_session_only(key)) out[key] = value;
    }
    // Four-space indentation, ": " separators, non-ASCII as \uXXXX escapes.
    return out.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    // An error during the check counts as no file.
    return fs::is_regular_file(path_from_utf8(path), ec);
}

// Something other than a file under our name (a folder, say) is ours to keep
// aside as well: every save would fail on it.
bool something_there(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as something there; an error
    // counts as nothing.
    return fs::symlink_status(path_from_utf8(path), ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

// Numbers are true when nonzero; anything else is read as trimmed, lower-cased text, and only 1,
// on, yes, true or enabled are true, so null, "off" and "maybe" give false rather than the
// default.
bool _config_bool(const ConfigValue& value, bool default_value) {
    if (value.is_discarded()) return default_value;
    if (const auto* b = value.get_ptr<const ConfigValue::boolean_t*>()) return *b;
    if (const auto* i = value.get_ptr<const ConfigValue::number_integer_t*>()) return *i != 0;
    if (const auto* u = value.get_ptr<const ConfigValue::number_unsigned_t*>()) return *u != 0;
    if (const auto* f = value.get_ptr<const ConfigValue::number_float_t*>()) return *f != 0.0;
    const std::string text = trimmed_lower(text_of(value));
    return text == "1" || text == "on" || text == "yes" || text == "true" || text == "enabled";
}

ConfigLocations ConfigLocations::defaults() {
    return ConfigLocations{DEFAULT_CONFIG_PATH(), LEGACY_CONFIG_PATH(), DEFAULT_DL_FOLDER()};
}

ConfigManager::ConfigManager(const std::string& config_path)
    : ConfigManager(config_path, ConfigLocations::defaults()) {}

ConfigManager::ConfigManager(const std::string& config_path, ConfigLocations locations)
    : locations_(std::move(locations)) {
    // An empty path means the default location; any other is expanded and resolved.
    config_path_ = config_path.empty() ? locations_.default_config_path : resolve_path(expand_user(config_path));
    // damage_ records why the file was refused, if it was.
    data_ = _load(&damage_);
    // Session-only keys go first, then the folder is settled; each step saves only when it changes
    // something.
    _purge_legacy_local_auth();
    _normalize_download_folder();

    const auto it = data_.find(settings::DOWNLOAD_FOLDER);
    const std::string folder = it != data_.end() ? text_of(*it) : locations_.default_download_folder;
    // The folder just settled is created with its parents; a failure throws DownloadFolderError.
    std::error_code ec;
    fs::create_directories(path_from_utf8(folder), ec);
    if (ec) throw DownloadFolderError(folder, ec.message());
}

ConfigValue ConfigManager::default_data() const {
    ConfigValue data = ConfigValue::object();
    data[settings::CLIENT_ID] = CONFIRMED_CLIENT_ID;
    data[settings::DOWNLOAD_FOLDER] = locations_.default_download_folder;
    data[settings::TRACK_EXISTS.key] = settings::TRACK_EXISTS.fallback;
    return data;
}

std::string ConfigManager::_load_source_path() const {
    // Anything at the configured path is used, so a folder there is reported as damage rather than
    // skipped.
    if (file_exists(config_path_) || something_there(config_path_)) return config_path_;
    // The legacy file is used only for the default path, and only when nothing exists at it.
    if (config_path_ == locations_.default_config_path && !locations_.legacy_config_path.empty() &&
        file_exists(locations_.legacy_config_path)) {
        return locations_.legacy_config_path;
    }
    return {};
}

ConfigValue ConfigManager::load() const { return _load(nullptr); }

ConfigValue ConfigManager::_load(ConfigDamage* damaged) const {
    const std::string source = _load_source_path();
    // No file anywhere means defaults and no damage.
    if (source.empty()) return default_data();
    // Only our own file is kept aside at the first save; a legacy file stays where it is.
    const auto fail = [&](ConfigDamage damage) {
        // Damage is recorded only for our own path; a bad legacy file just yields defaults.
        if (damaged && source == config_path_) *damaged = damage;
        return default_data();
    };
    std::error_code ec;
    if (fs::is_directory(path_from_utf8(source), ec)) return fail(ConfigDamage::Folder);
    std::string text;
    if (!file_exists(source) || !read_file_text(source, text)) return fail(ConfigDamage::Unreadable);
    // A blank file is not damage: defaults, and nothing is kept aside.
    if (trim(text).empty()) return default_data();
    if (!json_depth_within(text)) return fail(ConfigDamage::TooDeep);
    ConfigValue parsed = ConfigValue::parse(text, nullptr, false);
    if (parsed.is_discarded()) return fail(ConfigDamage::NotJson);
    if (!parsed.is_object()) return fail(ConfigDamage::NotObject);
    // A valid legacy file is copied to the config path, without session-only keys.
    if (source != config_path_) {
        // The legacy file moves to the data folder; the old copy stays put.
        write_file_atomic(config_path_, serialise(parsed));
    }
    return parsed;
}

void ConfigManager::_purge_legacy_local_auth() {
    bool removed = false;
    for (const auto& key : SESSION_ONLY_KEYS()) {
        // erase runs before the ||, so every key is erased even after an earlier one was found.
        removed = data_.erase(key) > 0 || removed;
    }
    if (removed) save_locked();
}

void ConfigManager::_normalize_download_folder() {
    const auto it = data_.find(settings::DOWNLOAD_FOLDER);
    const ConfigValue current = it != data_.end() ? *it : ConfigValue(nullptr);
    const std::string normalised = _resolve_download_folder(current);
    // Saves when the key is missing, is not text, or differs from its settled form, such as a
    // relative name turned absolute.
    if (it == data_.end() || !it->is_string() || it->get<std::string>() != normalised) {
        data_[settings::DOWNLOAD_FOLDER] = normalised;
        save_locked();
    }
}

std::string ConfigManager::_resolve_download_folder(const ConfigValue& value) const {
    // A number or a list is no folder name; taken as one it became a folder
    // beside config.json.
    if (is_falsy(value) || !value.is_string()) return locations_.default_download_folder;
    const std::string expanded = expand_user(value.get<std::string>());
    const fs::path path = path_from_utf8(expanded);
    if (path.is_absolute()) return expanded;
    // Relative names are taken from the config file's folder, e.g. "music" beside /c/config.json
    // becomes /c/music.
    return resolve_path(path_to_utf8(path_from_utf8(config_path_).parent_path() / path));
}

void ConfigManager::save() {
    std::lock_guard<std::mutex> lock(mutex_);
    save_locked();
}

// Callers hold mutex_, except the constructor steps that run before the object is shared.
void ConfigManager::save_locked() {
    // A damaged file is kept for the user, not overwritten by the first save.
    if (damage_ != ConfigDamage::None && damaged_kept_as_.empty()) damaged_kept_as_ = keep_damaged_aside(config_path_);
    // Once a kept-aside name is recorded, later saves write directly.
    write_file_atomic(config_path_, serialise(data_));
}

std::string ConfigManager::damaged_reason() const {
    switch (damage()) {
        case ConfigDamage::None: return {};
        case ConfigDamage::Unreadable: return "it could not be read";
        case ConfigDamage::Folder: return "it is a folder, not a file";
        case ConfigDamage::TooDeep: return "it is nested too deeply";
        case ConfigDamage::NotJson: return "it is not JSON";
        case ConfigDamage::NotObject: return "it holds no settings object";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

ConfigDamage ConfigManager::damage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return damage_;
}

std::string ConfigManager::damaged_kept_as() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return damaged_kept_as_;
}

ConfigValue ConfigManager::get(const std::string& key, const ConfigValue& default_value) const {
    // Session-only keys return the default without any lookup.
    if (is_session_only(key)) return default_value;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = data_.find(key);
    return it != data_.end() ? *it : default_value;
}

std::string ConfigManager::get_string(const std::string& key, const std::string& default_value) const {
    if (is_session_only(key)) return default_value;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = data_.find(key);
    return it != data_.end() ? text_of(*it) : default_value;
}

bool ConfigManager::get_bool(const std::string& key, bool default_value) const {
    if (is_session_only(key)) return default_value;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = data_.find(key);
    return it != data_.end() ? _config_bool(*it, default_value) : default_value;
}

std::string ConfigManager::get_string(const TextSetting& setting) const {
    return get_string(setting.key, setting.fallback);
}

bool ConfigManager::get_bool(const BoolSetting& setting) const { return get_bool(setting.key, setting.fallback); }

std::string ConfigManager::get_shortcut(const ShortcutSetting& setting) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = data_.find(setting.key);
    if (it == data_.end()) return setting.default_sequence;
    // A stored null means the shortcut was cleared: empty, not the default.
    if (it->is_null()) return {};
    std::string text = text_of(*it);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

void ConfigManager::set(const std::string& key, const ConfigValue& value) {
    // Setting a session-only key removes any stored copy instead of storing it.
    if (is_session_only(key)) {
        remove(key);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (key == settings::DOWNLOAD_FOLDER) {
        // The folder gets the same settling as at load, so a non-text value becomes the default
        // folder.
        data_[key] = _resolve_download_folder(value);
    } else {
        data_[key] = value;
    }
    // Each set writes the whole file, even when the value is unchanged.
    save_locked();
}

void ConfigManager::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Writes only when the key was present.
    if (data_.erase(key) > 0) save_locked();
}

ConfigValue ConfigManager::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so callers read it without holding the lock.
    return data_;
}

}  // namespace veltrano
