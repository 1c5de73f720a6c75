#pragma once
// ChildProcess: a program started from an argument vector (never a shell)
// with its standard output piped to us, its standard input on the null
// device, its standard error on the null device or merged into the output,
// and its own process group (a job object on Windows) so the whole child can
// be ended at once.
//
// A child never outlives us: on Linux it gets SIGKILL when the thread that
// started it ends (parent-death signal), so a ChildProcess must not outlive
// the thread that made it; on Windows the job object ends it with us.
//
// One thread reads lines and waits; terminate() and kill() may be called from
// any other thread at the same time. The destructor kills and reaps a child
// that is still running, so no zombie outlives the object.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "errors.h"

namespace veltrano {

// Starting the child failed (program missing, no permission, no resources).
class ChildProcessError : public VeltranoError {
public:
    explicit ChildProcessError(const std::string& message, bool program_missing = false)
        : VeltranoError(message), program_missing_(program_missing) {}
    // The program is not there (or not a program we may run), as the
    // system's error code said; false for a lack of resources.
    bool program_missing() const noexcept { return program_missing_; }

private:
    bool program_missing_;
};

// Start-up options that keep a child's console window hidden. Only Windows
// has any; elsewhere the struct is empty and nothing is applied.
struct HiddenWindowOptions {
#ifdef _WIN32
    unsigned long startup_flags = 0;   // STARTF_USESHOWWINDOW
    unsigned short show_window = 0;    // SW_HIDE
    unsigned long creation_flags = 0;  // CREATE_NO_WINDOW
#endif
};
HiddenWindowOptions _hidden_window_options();

// Whether a process with this id runs on this machine (false for ids <= 0).
bool process_is_running(long pid);
// Our own process id.
long current_process_id();

enum class ChildStderr { Discard, MergeIntoOutput };

class ChildProcess {
public:
    // Starts argv[0], searched on PATH when it holds no slash. Throws ChildProcessError.
    explicit ChildProcess(const std::vector<std::string>& argv, ChildStderr stderr_mode = ChildStderr::Discard);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line break ("\r\n" too).
    // A last line without a break is returned as it is. nullopt at the end of
    // output, or as soon as `stop` is requested (the caller tells which).
    std::optional<std::string> read_line(std::stop_token stop = {});

    // SIGTERM / SIGKILL to the child's process group; no-op once reaped.
    // On Windows both end the child's job object (a windowless console
    // program has no gentler signal).
    void terminate();
    void kill();

    // Exit code, or minus the signal number when a signal ended the child.
    int wait();
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // Ends a child that is still running: terminate, wait up to `grace`, kill, reap.
    int end(std::chrono::milliseconds grace);

    long pid() const { return static_cast<long>(pid_); }

private:
    bool try_reap_locked();
    void close_output();

    int pid_ = -1;
    int out_fd_ = -1;
#ifdef _WIN32
    void* process_ = nullptr;   // HANDLE of the child
    void* job_ = nullptr;       // job object holding the child and everything it starts
    void* out_pipe_ = nullptr;  // read end of the child's standard output
#endif
    std::string buffer_;
    bool eof_ = false;
    mutable std::mutex mutex_;  // guards reaped_ / exit_code_ against signalling a reused pid
    bool reaped_ = false;
    int exit_code_ = 0;
};

}  // namespace veltrano
