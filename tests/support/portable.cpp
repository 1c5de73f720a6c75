/*
 * Gives tests process ids, fresh temporary folders, environment changes and Wine detection,
 * choosing Windows or POSIX calls at compile time; on Windows, UTF-8 text is widened through
 * path_from_utf8 before any Win32 or C runtime call.
 */
#include "support/portable.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/child_process.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace veltrano::testing {

long test_process_id() { return current_process_id(); }

bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // A wine_get_version export found in ntdll is taken as the sign of Wine.
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

fs::path make_temp_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 rng(seed());
    const fs::path base = path_from_utf8(system_temp_dir());
    // create_directory returns false both for an existing folder and for an error (left in ec);
    // either way the next random name is tried, and only after 100 failures does it throw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / path_from_utf8(prefix + std::to_string(rng() % 1000000000ULL));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) return candidate;
    }
    throw std::runtime_error("no temporary folder for " + prefix);
}

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& text) {
    const fs::path path = path_from_utf8(text);
    return path.native();
}
}  // namespace

// The wide environment is the real one; _wputenv keeps the C runtime's copy
// (what _wgetenv reads) in step with it.
void set_env(const char* name, const std::string& value) {
    const std::wstring n = wide(name);
    const std::wstring v = wide(value);
    SetEnvironmentVariableW(n.c_str(), v.c_str());
    _wputenv_s(n.c_str(), v.c_str());
}

void unset_env(const char* name) {
    const std::wstring n = wide(name);
    SetEnvironmentVariableW(n.c_str(), nullptr);
    // Passing an empty value also removes the variable from the C runtime's copy.
    _wputenv_s(n.c_str(), L"");
}
#else
// The final 1 makes setenv overwrite any existing value.
void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { ::unsetenv(name); }
#endif

}  // namespace veltrano::testing
