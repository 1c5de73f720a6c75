#pragma once
// Shared by the fuzz targets: a private scratch folder per process and a
// loud stop when a property does not hold.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"

namespace veltrano::fuzz {

[[noreturn]] inline void violated(const char* property, const std::string& detail) {
    std::fprintf(stderr, "property violated: %s\n%s\n", property, detail.c_str());
    std::abort();
}

// A folder under the system temporary folder, removed when the process ends.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrano-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        static const std::string removed = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return std::filesystem::path(pattern);
    }();
    return root;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::string bytes;
    if (!read_file_text(path.string(), bytes)) violated("file readable", path.string());
    return bytes;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace veltrano::fuzz
