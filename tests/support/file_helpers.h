#pragma once
// Whole-file reads and writes for tests that inspect what a store wrote.
#include <filesystem>
#include <string>

#include "support/portable.h"

namespace veltrano::testing {

std::string read_all(const std::filesystem::path& path);
// Creates the parent folders first.
void write_all(const std::filesystem::path& path, const std::string& text);
// The id of a process that has ended (started, waited for, reaped): what a
// crashed run leaves in the names of its temporary files.
long ended_process_id();

}  // namespace veltrano::testing
