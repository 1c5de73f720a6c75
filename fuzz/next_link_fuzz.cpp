// Next-page links. Property: whatever the link, the request path stays under
// the API base path, also once a server decodes it and removes dot segments.
#include <cstdint>
#include <string>

#include "api/api_support.h"
#include "api/next_link.h"
#include "errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    const std::string link(reinterpret_cast<const char*>(data), size);
    // A fixed address with base path /v4; the full path checked below is rebuilt from it.
    const ApiAddress api{"https://api.store.test/v4", "api.store.test", "/v4"};
    // Only checked for throwing nothing but VeltranoError; its result is not used.
    try {
        (void)normalize_next_url(link, api);
    } catch (const VeltranoError&) {
    }
    NextLinkRequest request;
    try {
        request = next_link_request(link, api);
    } catch (const VeltranoError&) {
        return 0;
    }
    const std::string full = api.base_path + request.path;
    if (request.path.empty() || request.path[0] != '/' || api_support::has_control_character(full))
        fuzz::violated("request path is a plain absolute path", full);
    const std::string decoded = api_support::percent_decode(full, false);
    if (api_support::has_control_character(decoded) || decoded.find('\\') != std::string::npos)
        fuzz::violated("request path hides no control character or separator", full);
    // Decoding and then dot removal, as a server would do them, must still leave the path under
    // /v4/, so an encoded "../" cannot climb out.
    const std::string served = api_support::remove_dot_segments(decoded);
    if (served.rfind(api.base_path + "/", 0) != 0) fuzz::violated("request path stays under /v4/", full);
    // Each query value must be non-empty.
    for (const auto& [key, value] : request.query)
        if (value.empty()) fuzz::violated("no empty query value", key);
    return 0;
}
