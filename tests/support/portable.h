#pragma once
// What tests need from the system, the same on POSIX and Windows.
#include <filesystem>
#include <string>

namespace veltrano::testing {

// Our process id (temporary names carry it).
long test_process_id();
// A fresh, empty folder under the system temporary folder whose name starts
// with `prefix`. Throws std::runtime_error when none can be made.
std::filesystem::path make_temp_folder(const std::string& prefix);
// Sets or removes a variable of our environment (UTF-8 text).
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);
// Whether this Windows program runs under Wine (whose shell lacks some of
// Windows' services, such as a Recycle Bin that keeps files).
bool running_under_wine();

}  // namespace veltrano::testing
