#pragma once
// The store's next-page links, turned into requests on our own API host.
//
// A link is outside input: it may name any host and any path. Only its path
// and query are used, the path is normalised as RFC 3986 describes (escapes
// of unreserved characters decoded, dot segments removed), and a link whose
// path would leave the API base path is refused, never requested.
#include <string>
#include <utility>
#include <vector>

namespace veltrano {

struct ApiAddress {
    std::string base_url;   // scheme://host[:port]/v4, no slash at the end
    std::string host;       // host[:port], lower-case
    std::string base_path;  // "/v4", or empty
};

// The absolute address a link stands for, normalised; empty for an empty
// link. Throws VeltranoError for a link holding control characters.
std::string normalize_next_url(const std::string& link, const ApiAddress& api);

struct NextLinkRequest {
    std::string path;  // relative to base_url, begins with "/"
    std::vector<std::pair<std::string, std::string>> query;  // last value of each name, none empty
};

// What to ask the API host for a non-empty link. Throws VeltranoError when
// the link holds control characters, encoded separators, or leads outside
// the API base path.
NextLinkRequest next_link_request(const std::string& link, const ApiAddress& api);

}  // namespace veltrano
