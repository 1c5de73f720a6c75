/*
 * Helpers for the program's own data files: a single-pass check that JSON text nests no deeper
 * than a limit, a UTC time stamp, and a free sibling name. keep_damaged_aside uses that name to
 * move a damaged file out of the way rather than overwrite it.
 */
#include "own_file.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace veltrano {

bool json_depth_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character is never a quote that ends the string
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // A stray closing bracket at depth 0 is ignored, so the count never drops below
                // zero and cannot hide a later run of openings.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

std::string utc_stamp(const char* format) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[40];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::string free_sibling_name(const std::string& path, const std::string& suffix) {
    const std::string base = path + suffix + "-" + utc_stamp("%Y%m%dT%H%M%SZ");
    std::string target = base;
    std::error_code ec;
    // Tries "-2" up to "-999" after the stamped base. A failing exists() check counts as a free
    // name.
    for (int n = 2; std::filesystem::exists(path_from_utf8(target), ec) && n < 1000; ++n)
        target = base + "-" + std::to_string(n);
    return target;
}

std::string keep_damaged_aside(const std::string& path) {
    const std::string target = free_sibling_name(path, ".damaged");
    // A std::error_code converts to true only when it holds an error, so a failed move returns ""
    // and a successful one returns the new name.
    if (move_file_replacing(path, target)) return {};
    return target;
}

}  // namespace veltrano
