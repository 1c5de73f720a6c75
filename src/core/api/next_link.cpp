#include "api/next_link.h"

#include <algorithm>

#include "api/api_support.h"
#include "errors.h"
#include "text.h"

namespace veltrano {

using namespace api_support;

namespace {

// Removes `prefix` when it is the path's first segment(s) ("/v4" from "/v4/x").
bool strip_path_prefix(std::string& path, const std::string& prefix) {
    if (prefix.empty() || prefix == "/") return false;
    if (path == prefix) {
        path.clear();
        return true;
    }
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '/') {
        path.erase(0, prefix.size());
        return true;
    }
    return false;
}

std::string shown(const std::string& link) { return utf8_prefix(link, 200); }

void refuse_control_characters(const std::string& link) {
    // A NUL would cut the address where libcurl reads it.
    if (has_control_character(link))
        throw VeltranoError("Povezava na naslednjo stran vsebuje nedovoljene znake.");
}

// The link made absolute by the store's rules, dot segments still in place.
std::string absolute_link(const std::string& link, const ApiAddress& api) {
    const std::string base_dir = api.base_url + "/";
    if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) return link;
    if (link.rfind("//", 0) == 0) return "https:" + link;
    if (link[0] == '/') {
        const std::size_t start = link.find_first_not_of('/');
        return merge_reference(base_dir, start == std::string::npos ? std::string() : link.substr(start));
    }
    const std::string host_slash = api.host + "/";
    const std::string lowered = to_lower_ascii(link);
    if (lowered.rfind(host_slash, 0) == 0) return "https://" + link;
    if (auto at = lowered.find(host_slash); at != std::string::npos)
        return "https://" + host_slash + link.substr(at + host_slash.size());
    return merge_reference(base_dir, link);
}

// Escapes that a server would turn into a separator or a control character
// after we checked the path.
bool has_hidden_separator(const std::string& path) {
    if (path.find('\\') != std::string::npos) return true;
    for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1)) {
        if (at + 2 >= path.size()) continue;
        const std::string hex = to_upper_ascii(path.substr(at + 1, 2));
        if (hex == "2F" || hex == "5C" || hex == "7F" || hex[0] == '0' || hex[0] == '1') return true;
    }
    return false;
}

}  // namespace

std::string normalize_next_url(const std::string& next_url, const ApiAddress& api) {
    const std::string link = trim(next_url);
    if (link.empty()) return {};
    refuse_control_characters(link);
    UrlParts parts = split_url(absolute_link(link, api));
    parts.path = remove_dot_segments(normalize_percent_escapes(parts.path));
    return join_url(parts);
}

NextLinkRequest next_link_request(const std::string& next_url, const ApiAddress& api) {
    const std::string link = trim(next_url);
    refuse_control_characters(link);
    if (link.empty()) throw VeltranoError("Povezava na naslednjo stran je prazna.");
    const UrlParts parts = split_url(absolute_link(link, api));

    std::string path = normalize_percent_escapes(parts.path);
    if (has_hidden_separator(path))
        throw VeltranoError("Povezava na naslednjo stran vsebuje nedovoljene znake: " + shown(link));

    // Whatever host the link names, only its path and query are used: the
    // request goes to our own API host with our own session.
    const std::string host_in_slashes = "/" + api.host + "/";
    if (starts_with_ci(path, host_in_slashes)) path.erase(0, 1 + api.host.size());
    if (auto at = to_lower_ascii(path).find(host_in_slashes); at != std::string::npos)
        path = "/" + path.substr(at + host_in_slashes.size());
    if (strip_path_prefix(path, api.base_path)) strip_path_prefix(path, api.base_path);
    if (path.empty() || path[0] != '/') path.insert(0, "/");

    // Dot segments are resolved only now, against the base path itself, so
    // "/v4/../../x" cannot climb out of it.
    const std::string full = remove_dot_segments(api.base_path + path);
    if (full.size() <= api.base_path.size() || full.compare(0, api.base_path.size(), api.base_path) != 0 ||
        full[api.base_path.size()] != '/')
        throw VeltranoError("Povezava na naslednjo stran vodi iz poti API-ja: " + shown(link));

    NextLinkRequest out;
    out.path = full.substr(api.base_path.size());
    for (auto& pair : parse_query(parts.query)) {
        const std::string& name = pair.first;
        auto it = std::find_if(out.query.begin(), out.query.end(),
                               [&name](const auto& p) { return p.first == name; });
        if (it != out.query.end())
            it->second = std::move(pair.second);
        else
            out.query.push_back(std::move(pair));
    }
    return out;
}

}  // namespace veltrano
