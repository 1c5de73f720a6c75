/*
 * Answers folder and path questions for the rest of the program, always in UTF-8 text.
 * path_from_utf8 and path_to_utf8 are the only crossings into std::filesystem, and every other
 * helper routes through them. Each lookup tries environment variables first, then a system call,
 * then a fixed fallback, so a non-empty answer comes back even when the environment is bare.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace veltrano {

fs::path path_from_utf8(const std::string& text) {
#ifdef _WIN32
    // Going through char8_t makes std::filesystem decode the bytes as UTF-8 instead of the narrow
    // code page.
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(text);
#endif
}

std::string path_to_utf8(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

std::string env_text(const char* name) {
#ifdef _WIN32
    // The wide environment holds the real text; the narrow one is lossy.
    const int wide_len = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    // The length comes from a -1 input length, so it counts the terminating null and the converted
    // name stays terminated.
    std::wstring wide_name(static_cast<size_t>(wide_len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name.data(), wide_len);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return {};
    // The wide value is turned back into UTF-8 through path_to_utf8, so a name outside the code
    // page survives.
    return path_to_utf8(fs::path(std::wstring(value)));
#else
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
#endif
}

std::string home_dir() {
#ifdef _WIN32
    std::string home = env_text("USERPROFILE");
    if (!home.empty()) return home;
    const std::string drive = env_text("HOMEDRIVE");
    const std::string rest = env_text("HOMEPATH");
    // Either half alone is still used; for example HOMEDRIVE "C:" with no HOMEPATH gives "C:".
    if (!drive.empty() || !rest.empty()) return drive + rest;
    return "C:\\";
#else
    std::string home = env_text("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r can return 0 with a null result when the account has no entry, so both are
    // checked before "/" is the answer.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/";
#endif
}

std::string system_temp_dir() {
    // TMPDIR is tried first; a variable set to an empty value counts as unset.
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        std::string value = env_text(name);
        if (!value.empty()) return value;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    // The error_code overload reports failure instead of throwing, so the fixed folder below is
    // reached.
    if (!ec) return path_to_utf8(temp);
#ifdef _WIN32
    return "C:\\Windows\\Temp";
#else
    return "/tmp";
#endif
}

std::string local_app_data_dir() {
    std::string value = env_text("LOCALAPPDATA");
    if (!value.empty()) return value;
    return path_to_utf8(path_from_utf8(home_dir()) / "AppData" / "Local");
}

std::string executable_path() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD len = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the name was cut short, so it is treated like a
    // failure.
    if (len == 0 || len >= buffer.size()) return {};
    buffer.resize(len);
    return path_to_utf8(fs::path(buffer));
#else
    std::error_code ec;
    // Without /proc the link cannot be read and "" is returned.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.string();
#endif
}

std::string expand_user(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    // end stops at the first separator; for "~bob/music" it stops at 4, giving the user "bob".
    size_t end = 1;
    while (end < path.size() && path[end] != '/'
#ifdef _WIN32
           && path[end] != '\\'
#endif
    ) {
        ++end;
    }
    std::string home;
    // end still 1 means a bare "~" or "~/…", the current user.
    if (end == 1) {
        home = home_dir();
    } else {
#ifdef _WIN32
        // "~user": a sibling of the current user's home folder.
        home = path_to_utf8(path_from_utf8(home_dir()).parent_path() / path_from_utf8(path.substr(1, end - 1)));
#else
        const std::string user = path.substr(1, end - 1);
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd entry{};
        passwd* result = nullptr;
        if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
            result->pw_dir == nullptr) {
            return path;  // unknown user: left as written
        }
        home = result->pw_dir;
#endif
    }
    // "~" or "~bob" with nothing after it is just the home folder.
    if (end >= path.size()) return home;
    // Skips the separator itself; "~/" leaves an empty rest and gives the home folder.
    std::string rest = path.substr(end + 1);
    if (rest.empty()) return home;
    return path_to_utf8(path_from_utf8(home) / path_from_utf8(rest));
}

std::string absolute_path(const std::string& path) {
    std::error_code ec;
    fs::path result = fs::absolute(path_from_utf8(path), ec);
    // On failure the input comes back unchanged.
    if (ec) return path;
    return path_to_utf8(result);
}

std::string resolve_path(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path_from_utf8(path), ec);
    if (ec) return path;
    // weakly_canonical resolves links and ".." in the longest existing prefix and appends the
    // rest.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    // If resolving fails, ".." and "." are still folded by text alone.
    if (ec) return path_to_utf8(absolute.lexically_normal());
    return path_to_utf8(resolved);
}

}  // namespace veltrano
