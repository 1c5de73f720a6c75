// Output naming. Input: the subfolder template, a line break, the file-name
// template, a line break, then a track record (JSON) or a text used for
// every name of a track. Property: the path stays inside the download
// folder, no piece of it is empty, "." or "..", and nothing is created
// outside the download folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "api/api_support.h"
#include "downloader/output_naming.h"
#include "errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    using namespace veltrano;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto first = input.find('\n');
    const auto second = first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
    const std::string subfolder_template = input.substr(0, first);
    const std::string filename_template =
        first == std::string::npos ? "" : input.substr(first + 1, second - (first + 1));
    const std::string value = second == std::string::npos ? "" : input.substr(second + 1);

    nlohmann::json track;
    try {
        track = api_support::parse_bounded(value);
    } catch (const std::exception&) {
    }
    if (!track.is_object()) {
        const nlohmann::json named = {{"name", value}};
        track = {{"id", 1},          {"name", value},        {"mix_name", value},
                 {"artists", {named}}, {"remixers", {named}}, {"genre", named},
                 {"release", {{"name", value}, {"label", named}}}};
    }

    // Deep inside the scratch folder, so a name that climbs out lands in a
    // folder we own and can see.
    const fs::path outer = fuzz::scratch() / "o1" / "o2" / "o3" / "o4" / "o5" / "o6" / "o7" / "o8";
    const fs::path dl = outer / "dl";
    std::error_code ec;
    fs::remove_all(fuzz::scratch() / "o1", ec);
    fs::create_directories(dl);

    std::string built;
    try {
        built = _build_output_path(track, ".flac", dl.string(), filename_template, subfolder_template);
    } catch (const fs::filesystem_error&) {
        return 0;  // a name the file system refuses
    } catch (const VeltranoError&) {
        return 0;  // refused as leaving the download folder
    }
    fs::path child = dl;
    for (fs::path p = outer;; p = p.parent_path()) {
        for (const auto& entry : fs::directory_iterator(p))
            if (entry.path() != child)
                fuzz::violated("nothing created outside the download folder", entry.path().string());
        if (p == fuzz::scratch() / "o1") break;
        child = p;
    }
    const std::string prefix = dl.string() + "/";
    if (built.rfind(prefix, 0) != 0) fuzz::violated("path inside the download folder", built);
    const std::string rest = built.substr(prefix.size());
    std::size_t start = 0;
    while (true) {
        const auto slash = rest.find('/', start);
        const std::string piece = rest.substr(start, slash - start);
        if (piece.empty() || piece == "." || piece == "..") fuzz::violated("no empty, . or .. piece", built);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return 0;
}
