#pragma once
// Whole-file reads and writes for tests that inspect what a store wrote.
#include <filesystem>
#include <string>

namespace veltrano::testing {

std::string read_all(const std::filesystem::path& path);
// Creates the parent folders first.
void write_all(const std::filesystem::path& path, const std::string& text);

}  // namespace veltrano::testing
