#pragma once
// Folders of the user and the system, and path text helpers.
//
// Paths travel through the program as UTF-8 text; path_from_utf8 and
// path_to_utf8 convert at the std::filesystem edge (they matter on Windows,
// where the native path type is wide).
#include <filesystem>
#include <string>

namespace veltrano {

std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// The variable's value, or "" when it is not set.
std::string env_text(const char* name);

// The user's home folder: HOME (USERPROFILE on Windows), else the account's entry.
std::string home_dir();
// The system temporary folder: TMPDIR, TEMP or TMP when set, else the system's.
std::string system_temp_dir();
// The local application-data folder of Windows: LOCALAPPDATA, else
// home / "AppData" / "Local". Meaningful on Windows only.
std::string local_app_data_dir();
// The running program's own file, absolute; "" when it cannot be found.
std::string executable_path();

// A leading "~" or "~user" becomes that home folder; anything else is kept.
std::string expand_user(const std::string& path);
// Made absolute against the working folder; links and ".." kept as written.
std::string absolute_path(const std::string& path);
// Made absolute with symbolic links and ".." resolved; a missing tail is
// kept as written after the longest existing prefix.
std::string resolve_path(const std::string& path);

}  // namespace veltrano
