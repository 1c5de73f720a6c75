/*
 * Computes the configuration module's constants: the store addresses, the session-only keys, the
 * quality table, and the folders for app data, the project root, the config files and downloads.
 * Each value that depends on the environment is built in a function-local static on its first
 * call, so later changes to the environment or the current folder within a run are not seen.
 * _parse_store_address checks one address and splits it into the StoreAddress parts that the API_*
 * and WEB_* accessors return. DEFAULT_CONFIG_PATH and LEGACY_CONFIG_PATH are built on APP_DATA_DIR
 * and PROJECT_ROOT, so their first call also fixes those.
 */
#include "text.h"
#include "config/constants.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "errors.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace veltrano {

const char* const CONFIRMED_CLIENT_ID = "u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzd";

namespace {

constexpr const char* DEFAULT_API_BASE_URL = "https://api.veltrano.com/v4";
constexpr const char* DEFAULT_WEB_BASE_URL = "https://www.veltrano.com";


// Parsed once: a non-empty override variable replaces the built-in default. A bad override throws
// VeltranoError naming the variable. Because a static whose initializer throws is initialized
// again on the next call, every later accessor call throws again as well.
const StoreAddress& api_address() {
    static const StoreAddress address = [] {
        const std::string value = env_text("VELTRANO_API_BASE_URL");
        return value.empty() ? _parse_store_address(DEFAULT_API_BASE_URL, "API base URL")
                             : _parse_store_address(value, "VELTRANO_API_BASE_URL");
    }();
    return address;
}

// Follows the same rule as api_address, for the public web pages.
const StoreAddress& web_address() {
    static const StoreAddress address = [] {
        const std::string value = env_text("VELTRANO_WEB_BASE_URL");
        return value.empty() ? _parse_store_address(DEFAULT_WEB_BASE_URL, "web base URL")
                             : _parse_store_address(value, "VELTRANO_WEB_BASE_URL");
    }();
    return address;
}

// A component-wise prefix test: true when each component of `parent` equals the component at the
// same position of `child`. An empty component, which a trailing separator produces, is not
// compared. A parent equal to the child counts as inside. Nothing is normalized here, so both
// paths must already be resolved.
bool is_inside(const fs::path& child, const fs::path& parent) {
    auto c = child.begin();
    for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
        if (p->empty()) continue;  // trailing separator
        if (c == child.end() || *c != *p) return false;
    }
    return true;
}

}  // namespace

StoreAddress _parse_store_address(const std::string& url, const std::string& source) {
    auto bad = [&](const std::string& why) -> VeltranoError {
        return VeltranoError(source + ": " + why + ": '" + url + "'");
    };
    const size_t sep = url.find("://");
    if (sep == std::string::npos) throw bad("not an http:// or https:// address");
    StoreAddress out;
    out.scheme = to_lower_ascii(url.substr(0, sep));
    if (out.scheme != "http" && out.scheme != "https") throw bad("not an http:// or https:// address");
    const size_t auth_begin = sep + 3;
    // The authority runs to the first slash after "://", or to the end of the text; min clamps
    // find's npos to the size.
    const size_t auth_end = std::min(url.find('/', auth_begin), url.size());
    const std::string authority = url.substr(auth_begin, auth_end - auth_begin);
    if (authority.empty()) throw bad("no host");
    // User info, query or fragment markers and blanks inside the authority are refused, so a text
    // like user@host is never taken as a host.
    for (char c : authority) {
        if (c == '@' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c))) {
            throw bad("the host part is not a plain host[:port]");
        }
    }
    std::string path = url.substr(auth_end);
    // A query, a fragment or whitespace in the path is refused. Trailing slashes are then dropped
    // so that callers can append "/..." without doubling the slash.
    if (path.find_first_of("?# \t\r\n") != std::string::npos) throw bad("the path holds a query or blanks");
    while (!path.empty() && path.back() == '/') path.pop_back();

    std::string host = authority;
    std::string port;
    // A colon after the last ']' starts a port. A colon inside brackets belongs to an IPv6
    // literal, which keeps its brackets in host.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        // Allowing at most five digits keeps stoi from overflowing before the range check refuses
        // 0 and anything above 65535.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(port) == 0 || std::stoi(port) > 65535) {
            throw bad("invalid port");
        }
    }
    if (host.empty()) throw bad("no host");
    host = to_lower_ascii(host);
    // A port equal to the scheme's default is left out of host and origin. Any other port is
    // rewritten through stoi, so "0080" on https becomes ":80".
    const bool default_port = port.empty() || (out.scheme == "http" && std::stoi(port) == 80) ||
                              (out.scheme == "https" && std::stoi(port) == 443);
    out.host = default_port ? host : host + ":" + std::to_string(std::stoi(port));
    out.origin = out.scheme + "://" + out.host;
    out.path = path;
    out.base_url = url.substr(0, auth_end) + path;
    return out;
}

const std::string& API_BASE_URL() { return api_address().base_url; }
const std::string& API_HOST() { return api_address().host; }
const std::string& API_ORIGIN() { return api_address().origin; }
const std::string& WEB_BASE_URL() { return web_address().base_url; }

const std::string& WEB_DOMAIN() {
    static const std::string domain = [] {
        const std::string& host = web_address().host;
        return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
    }();
    return domain;
}

const std::set<std::string>& SESSION_ONLY_KEYS() {
    static const std::set<std::string> keys{"password", "username", "access_token", "refresh_token"};
    return keys;
}

const std::map<std::string, QualityRow>& QUALITY_MAP() {
    static const std::map<std::string, QualityRow> map{
        {"low", {"low", "96k-aac", ".m4a"}},
        {"medium", {"medium", "128k-aac", ".m4a"}},
        {"high", {"high", "256k-aac", ".m4a"}},
        {"lossless", {"lossless", "lossless", ".flac"}},
    };
    return map;
}

const QualityRow& quality_row(const std::string& quality_name) {
    const auto& map = QUALITY_MAP();
    auto it = map.find(quality_name);
    // at() cannot throw here, since the "high" row is part of the table.
    return it != map.end() ? it->second : map.at("high");
}

// An explicit home override wins and is expanded and resolved. Otherwise the folder is the
// per-user local app data folder on Windows, or XDG_CONFIG_HOME (falling back to ~/.config)
// elsewhere, joined with the application's folder name.
std::string _default_app_dir() {
    const std::string override_dir = env_text("VELTRANO_CLI_HOME");
    if (!override_dir.empty()) return resolve_path(expand_user(override_dir));
#ifdef _WIN32
    return absolute_path(path_to_utf8(path_from_utf8(local_app_data_dir()) / APP_NAME));
#else
    std::string base = env_text("XDG_CONFIG_HOME");
    if (base.empty()) base = path_to_utf8(path_from_utf8(home_dir()) / ".config");
    return absolute_path(path_to_utf8(path_from_utf8(expand_user(base)) / "veltrano-cli"));
#endif
}

// The folder above the program's own folder ("bin" of an installation, or the
// folder beside the executable); a folder named "src" there means its parent.
// A program that runs from a build folder inside the source tree belongs to
// that source tree.
std::string _project_root() {
    const std::string exe = executable_path();
    // When the executable path is unknown, the current folder is used as the executable's folder.
    fs::path exe_dir = exe.empty() ? fs::current_path() : path_from_utf8(resolve_path(exe)).parent_path();
#ifdef VELTRANO_SOURCE_DIR
    // This applies only in builds that define the source folder: an executable folder anywhere
    // under it makes the source tree the root.
    const fs::path source_dir = path_from_utf8(resolve_path(VELTRANO_SOURCE_DIR));
    if (is_inside(exe_dir, source_dir)) return path_to_utf8(source_dir);
#endif
    fs::path root = exe_dir.parent_path();
    // Example: an executable in root/src/bin gives root/src, which is then taken up to root.
    if (root.filename() == "src") root = root.parent_path();
    return path_to_utf8(root);
}

const std::string& APP_DATA_DIR() {
    static const std::string dir = _default_app_dir();
    return dir;
}

const std::string& PROJECT_ROOT() {
    static const std::string dir = _project_root();
    return dir;
}

const std::string& DEFAULT_CONFIG_PATH() {
    static const std::string path = path_to_utf8(path_from_utf8(APP_DATA_DIR()) / "config.json");
    return path;
}

const std::string& LEGACY_CONFIG_PATH() {
    static const std::string path = path_to_utf8(path_from_utf8(PROJECT_ROOT()) / "config.json");
    return path;
}

// Resolved once from the home folder plus Downloads and the application name; the folder is not
// created here.
const std::string& DEFAULT_DL_FOLDER() {
    static const std::string path =
        resolve_path(path_to_utf8(path_from_utf8(home_dir()) / "Downloads" / APP_NAME));
    return path;
}

}  // namespace veltrano
