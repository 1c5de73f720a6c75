#pragma once
// Private state of VeltranoAPI, shared by its source files. Each group of
// fields has its own lock; no lock is held across a request.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "api/veltrano_api.h"

namespace veltrano {

struct VeltranoAPI::State {
    // Fixed at construction.
    std::string api_base_url;  // scheme://host[:port]/v4
    std::string api_host;      // host[:port], lower-case
    std::string api_origin;    // https://host[:port]
    std::string api_base_path; // "/v4"
    std::string web_domain;

    // The access token is the session's Authorization header; this lock
    // pairs it with the refresh token.
    mutable std::mutex token_mutex;
    std::string refresh_token;

    mutable std::mutex query_mutex;
    JsonList results;
    std::string current_result_type = "tracks";
    long long last_total_count = 0;
    long long last_page = 1;
    long long last_per_page = 25;
    std::optional<bool> last_has_next;
    std::optional<std::string> last_next_url;

    mutable std::mutex genres_mutex;
    std::map<std::string, std::string> cached_genres;

    mutable std::mutex registry_mutex;
    std::map<long long, Json> track_registry;
};

// Parses an answer's body; a body that is not JSON fails with the parser's
// message. `secret` answers (tokens) get only the position, since the
// parser's message quotes the text it stopped at.
Json parse_json_body(const HttpResponse& response, const std::string& path, bool secret = false);

}  // namespace veltrano
