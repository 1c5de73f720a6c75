// The tag mapping text. Property: every ffmpeg metadata pair has a usable
// tag name (not empty, no "=", no control character).
#include <cstdint>
#include <string>

#include "api/api_support.h"
#include "downloader/output_naming.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    // A fixed track record built once per process, so only the mapping text varies between runs.
    static const nlohmann::json track = {
        {"id", 7},           {"name", "Name"},  {"mix_name", "Mix"},   {"artists", {{{"name", "A"}}}},
        {"bpm", 128},        {"key", {{"name", "A Minor"}}},           {"isrc", "SI1"},
        {"genre", {{"name", "House"}}},
        {"release", {{"name", "R"}, {"upc", "1"}, {"label", {{"name", "L"}}}, {"catalog_number", "C"}}}};
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TagMappings mappings = _parse_tag_mappings(text);
    // The mappings are checked for both extensions, so each container's pairs must pass.
    for (const char* extension : {".flac", ".m4a"}) {
        for (const auto& [tag, value] : _metadata_from_mapping(track, extension, mappings)) {
            // Only the tag name is checked; the value may hold "=" or any other text.
            if (tag.empty() || tag.find('=') != std::string::npos || api_support::has_control_character(tag))
                fuzz::violated("usable tag name", tag + "=" + value);
        }
    }
    return 0;
}
