/*
 * Replaces files whole by writing a uniquely named temporary sibling, flushing it to disk and
 * renaming it over the target. POSIX and Windows each have their own code for every step.
 * Temporary names start with the process id, which lets remove_stale_temporaries delete leftovers
 * of processes that no longer run. InterProcessFileLock holds an exclusive lock on a lock file for
 * its lifetime, and read_file_text reads a file whole.
 */
#include "platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "errors.h"
#include "platform/child_process.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace veltrano {

namespace {

// Every write failure goes through here, so callers get one VeltranoError naming the target path
// and the reason.
[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw VeltranoError("Cannot write '" + path + "': " + reason);
}

// Unique within the process (counter) and across processes (pid + random),
// so concurrent writers never share a temporary file.
std::string temp_sibling_name(const std::string& path) {
    static std::atomic<unsigned long long> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::ostringstream name;
#ifdef _WIN32
    name << path << ".tmp." << GetCurrentProcessId();
#else
    name << path << ".tmp." << getpid();
#endif
    // The random part keeps only its low 24 bits, at most six hex digits; the counter alone
    // already keeps this process's names apart.
    name << '.' << counter.fetch_add(1) << '.' << std::hex << (rng() & 0xffffffULL);
    return name.str();
}

#ifndef _WIN32
// ::write may write less than asked. The loop resumes at the first unwritten byte, retries a call
// interrupted by a signal, and throws on any other error.
void write_all(int fd, std::string_view content, const std::string& path) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

#endif

}  // namespace

void write_file_atomic(const std::string& path, std::string_view content) {
    const fs::path target = path_from_utf8(path);
    fs::path folder = target.parent_path();
    // A bare file name has an empty parent; "." puts the temporary file in the working folder
    // beside the target.
    if (folder.empty()) folder = fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) fail(path, ec.message());

#ifdef _WIN32
    std::string temp;
    int fd = -1;
    // With _O_EXCL an existing name fails with EEXIST, which only moves on to a fresh name; any
    // other error ends the write at once, and so do a hundred taken names in a row.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temp_sibling_name(path);
        _wsopen_s(&fd, path_from_utf8(temp).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) fail(path, std::strerror(errno));
    }
    if (fd < 0) fail(path, "no free temporary name");
    size_t done = 0;
    bool ok = true;
    while (ok && done < content.size()) {
        // _write takes an unsigned count and returns an int, so each call is capped at 1 GiB to
        // keep the returned count positive.
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(content.size() - done, 1u << 30));
        const int n = _write(fd, content.data() + done, chunk);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    ok = ok && _commit(fd) == 0;
    // errno is saved before _close can change it, so the message names the write or commit
    // failure. _commit flushes to disk like fsync does below.
    const int saved_errno = errno;
    _close(fd);
    if (!ok) {
        fs::remove(path_from_utf8(temp), ec);
        fail(path, std::strerror(saved_errno));
    }
    ec = move_file_replacing(temp, path);
    if (ec) {
        std::error_code ignored;
        fs::remove(path_from_utf8(temp), ignored);
        fail(path, ec.message());
    }
#else
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temp_sibling_name(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail(path, std::strerror(errno));
    }
    if (fd < 0) fail(path, "no free temporary name");
    try {
        struct stat existing {};
        // A new file starts as 0666 masked by the umask. Copying the existing file's mode keeps
        // its permission bits across the replacement; a missing target keeps the default.
        if (::stat(path.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
        write_all(fd, content, path);
        // Syncing before the rename keeps a crash from leaving the name on a file whose content
        // never reached the disk.
        if (::fsync(fd) != 0) fail(path, std::strerror(errno));
        if (::close(fd) != 0) {
            // fd is cleared before throwing because a failed close has still released the
            // descriptor, and the handler below must not close it again.
            fd = -1;
            fail(path, std::strerror(errno));
        }
        fd = -1;
        if (::rename(temp.c_str(), path.c_str()) != 0) fail(path, std::strerror(errno));
    } catch (...) {
        // Every failure removes the temporary file and rethrows, so the target stays as it was.
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // The folder itself is not synced: after a power cut the rename may be
    // lost, but either version left behind is whole.
#endif
}

std::error_code move_file_replacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
    const fs::path source = path_from_utf8(from);
    const fs::path target = path_from_utf8(to);
    // Only a target held open by another handle is retried: up to 100 retries 20 ms apart, about
    // two seconds. Any other error returns at once.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = GetLastError();
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                          error == ERROR_LOCK_VIOLATION;
        if (!held || attempt >= 100) return std::error_code(static_cast<int>(error), std::system_category());
        Sleep(20);
    }
#else
    if (::rename(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::generic_category());
    return {};
#endif
}

int remove_stale_temporaries(const std::string& path) {
    int removed = 0;
    try {
        const fs::path target = path_from_utf8(path);
        fs::path folder = target.parent_path();
        if (folder.empty()) folder = fs::path(".");
        const std::string prefix = path_to_utf8(target.filename()) + ".tmp.";
        // This process's own temporaries are skipped, since one of its threads may still be
        // writing them.
        const long self = current_process_id();
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = path_to_utf8(entry.path().filename());
            if (!name.starts_with(prefix)) continue;
            // "{name}.tmp.{pid}.{counter}.{random}"
            const std::string rest = name.substr(prefix.size());
            const auto dot = rest.find('.');
            // The pid part must be one to nine digits, which keeps std::stol within a 32-bit long.
            // Example: "history_cache.json.tmp.4312.7.a3f0c1" gives owner 4312.
            if (dot == 0 || dot == std::string::npos ||
                !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dot),
                             [](unsigned char c) { return c >= '0' && c <= '9'; }) ||
                dot > 9)
                continue;
            const long owner = std::stol(rest.substr(0, dot));
            // process_is_running reports a process it cannot query as running, so its file is
            // kept.
            if (owner == self || process_is_running(owner)) continue;
            std::error_code remove_ec;
            if (fs::remove(entry.path(), remove_ec)) ++removed;
        }
    } catch (...) {
    }
    return removed;
}

bool read_file_text(const std::string& path, std::string& content) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    content = std::move(buffer).str();
    return true;
}

InterProcessFileLock::InterProcessFileLock(const std::string& lock_path) {
#ifdef _WIN32
    HANDLE h = CreateFileW(path_from_utf8(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // When the open or the lock fails, handle_ stays null and locked_ false, so the destructor has
    // nothing to release.
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED overlapped{};
    // Locks one byte at offset 0. Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the
    // holder releases it.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped)) {
        CloseHandle(h);
        return;
    }
    handle_ = h;
    locked_ = true;
#else
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    int rc;
    do {
        // flock blocks until the lock is free; a signal that interrupts the wait just restarts it.
        rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    locked_ = true;
#endif
}

InterProcessFileLock::~InterProcessFileLock() {
#ifdef _WIN32
    if (handle_ != nullptr) {
        OVERLAPPED overlapped{};
        UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &overlapped);
        CloseHandle(static_cast<HANDLE>(handle_));
    }
#else
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
#endif
}

}  // namespace veltrano
