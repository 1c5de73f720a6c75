#pragma once
// Whole-file replacement that a crash cannot tear, and an advisory lock
// between processes that share a file.
#include <string>
#include <string_view>
#include <system_error>

namespace veltrano {

// Writes `content` to a fresh temporary sibling of `path` (same folder, so the
// rename stays on one file system), flushes it to disk and renames it over
// `path`. Missing parent folders are created first. An existing file keeps
// its permission bits. On failure the temporary file is removed, `path` is
// left as it was, and VeltranoError tells what went wrong.
void write_file_atomic(const std::string& path, std::string_view content);

// Moves the file `from` to `to`, replacing a file there (rename on POSIX,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows). On Windows a
// target that another handle holds open without delete sharing (a reader
// of the history, a virus scanner) refuses the move while it is held, so
// the move is tried again for up to two seconds. Returns the error, if any.
std::error_code move_file_replacing(const std::string& from, const std::string& to);

// Removes the temporary siblings of `path` that write_file_atomic made in
// processes that no longer run (a crash between write and rename leaves
// them). Never throws; returns how many were removed.
int remove_stale_temporaries(const std::string& path);

// Reads a whole file. Returns false when it cannot be opened or read.
bool read_file_text(const std::string& path, std::string& content);

// Exclusive advisory lock on `lock_path` for the lifetime of the object,
// held against other processes and against other lock objects of this one
// (flock on POSIX, LockFileEx on Windows). Waits until the lock is free. When
// the lock file cannot be created, locked() is false and nothing is held.
class InterProcessFileLock {
public:
    explicit InterProcessFileLock(const std::string& lock_path);
    ~InterProcessFileLock();
    InterProcessFileLock(const InterProcessFileLock&) = delete;
    InterProcessFileLock& operator=(const InterProcessFileLock&) = delete;

    bool locked() const { return locked_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool locked_ = false;
};

}  // namespace veltrano
