#pragma once
// Module constants of the configuration store. Values that depend on the
// environment are computed once, on first use, and never change in a run.
#include <map>
#include <set>
#include <string>

namespace veltrano {

inline constexpr const char* APP_NAME = "VeltranoCLI";
// The project's version, given by the build.
inline constexpr const char* APP_VERSION = VELTRANO_VERSION;
inline constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)";
// Download workers of the window's engine, which are also its dispatch slots.
inline constexpr int WINDOW_DOWNLOAD_WORKER_COUNT = 8;
// Built-in OAuth client identifier; the default of the `client_id` setting.
extern const char* const CONFIRMED_CLIENT_ID;

// Store addresses: built-in deployment defaults, overridable for a run with
// VELTRANO_API_BASE_URL and VELTRANO_WEB_BASE_URL (http:// accepted there).
const std::string& API_BASE_URL();   // scheme, API host, path "/v4"; no trailing slash
const std::string& API_HOST();       // host[:port] of API_BASE_URL, lower-case
const std::string& API_ORIGIN();     // scheme://host[:port] of API_BASE_URL
const std::string& WEB_BASE_URL();   // scheme://web host[:port] of the public store pages
const std::string& WEB_DOMAIN();     // web host[:port] without a leading "www.", lower-case

const std::set<std::string>& SESSION_ONLY_KEYS();

struct QualityRow {
    std::string api;
    std::string dl;   // quality sent to the store's download endpoint
    std::string ext;  // output extension
};
const std::map<std::string, QualityRow>& QUALITY_MAP();
// Row of the quality name; an unknown name falls back to "high".
const QualityRow& quality_row(const std::string& quality_name);

const std::string& APP_DATA_DIR();
const std::string& PROJECT_ROOT();
const std::string& DEFAULT_CONFIG_PATH();
const std::string& LEGACY_CONFIG_PATH();
const std::string& DEFAULT_DL_FOLDER();

std::string _default_app_dir();
std::string _project_root();

// One store address taken apart. `base_url` is the text as given, without
// trailing slashes; `host` is host[:port] in lower case with a default port
// (80 for http, 443 for https) left out; `origin` is scheme://host.
struct StoreAddress {
    std::string base_url;
    std::string scheme;
    std::string host;
    std::string origin;
    std::string path;
};
// Reads an http:// or https:// address; anything else throws VeltranoError
// naming `source` (the variable it came from).
StoreAddress _parse_store_address(const std::string& url, const std::string& source);

}  // namespace veltrano
