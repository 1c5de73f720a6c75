// Loading config.json. Property: loading never damages the file. A file that
// is not a JSON object stays byte for byte; an object keeps every member as
// it was, except that session-only keys go and download_folder is made
// absolute (the two changes the settings store makes on purpose).
#include <cstdint>
#include <string>

#include "config/config_manager.h"
#include "config/constants.h"
#include "errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    namespace fs = std::filesystem;
    const fs::path dir = fuzz::scratch() / "config";
    const fs::path file = dir / "config.json";
    const fs::path dl = dir / "dl";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);

    std::string bytes(reinterpret_cast<const char*>(data), size);
    ConfigValue before = ConfigValue::parse(bytes, nullptr, false);
    if (before.is_object() && before.contains(settings::DOWNLOAD_FOLDER)) {
        // Loading creates the download folder: keep it inside the scratch folder.
        before[settings::DOWNLOAD_FOLDER] = dl.string();
        bytes = before.dump();
    }
    fuzz::write_bytes(file, bytes);

    try {
        ConfigManager config(file.string(), ConfigLocations{file.string(), "", dl.string()});
        (void)config.get_string(settings::DOWNLOAD_FOLDER);
        (void)config.get_bool("allow_os_notifications", false);
        (void)config.get("client_id");
    } catch (const VeltranoError&) {
        // A download folder that cannot be made is reported, not fatal.
    }

    const std::string after_bytes = fuzz::read_bytes(file);
    if (!before.is_object()) {
        if (after_bytes != bytes) fuzz::violated("an unreadable file stays as it was", bytes);
        return 0;
    }
    const ConfigValue after = ConfigValue::parse(after_bytes, nullptr, false);
    if (!after.is_object()) fuzz::violated("a readable file stays readable", after_bytes);
    for (const auto& [key, value] : before.items()) {
        if (SESSION_ONLY_KEYS().count(key) || key == settings::DOWNLOAD_FOLDER) continue;
        if (!after.contains(key) || after[key] != value) fuzz::violated("every member kept", key);
    }
    return 0;
}
