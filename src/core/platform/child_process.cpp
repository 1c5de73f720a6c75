#include "platform/child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <thread>

#ifndef _WIN32
extern char** environ;
#endif

namespace veltrano {

HiddenWindowOptions _hidden_window_options() {
    HiddenWindowOptions options;
#ifdef _WIN32
    options.startup_flags = STARTF_USESHOWWINDOW;
    options.show_window = SW_HIDE;
    options.creation_flags = CREATE_NO_WINDOW;
#endif
    return options;
}

#ifndef _WIN32

namespace {

// The stop request is polled at this interval while no output arrives.
constexpr int kPollSliceMs = 50;

std::string errno_text(int error) { return std::strerror(error); }

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) throw ChildProcessError("Prazen ukaz za zagon programa");
    const std::string& program = argv.front();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ChildProcessError("Programa " + program + " ni mogoče zagnati: " + errno_text(errno));

    SpawnAttributes sa;
    // Own process group: ending the child reaches everything it started.
    posix_spawnattr_setpgroup(&sa.attr_, 0);
    // Default signal handling in the child, whatever the parent ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&sa.attr_, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&sa.attr_, &empty);
    posix_spawnattr_setflags(&sa.attr_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Input from the null device: the child must never read our terminal.
    posix_spawn_file_actions_addopen(&sa.actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sa.actions_, fds[1], 1);
    posix_spawn_file_actions_addopen(&sa.actions_, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &sa.actions_, &sa.attr_, args.data(), environ);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw ChildProcessError("Programa " + program + " ni mogoče zagnati: " + errno_text(rc));
    }
    pid_ = pid;
    out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
    bool running;
    {
        std::lock_guard lock(mutex_);
        running = !reaped_ && pid_ > 0;
    }
    if (running) {
        kill();
        wait();
    }
    close_output();
}

void ChildProcess::close_output() {
    if (out_fd_ >= 0) {
        ::close(out_fd_);
        out_fd_ = -1;
    }
}

std::optional<std::string> ChildProcess::read_line(std::stop_token stop) {
    for (;;) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (eof_ || out_fd_ < 0) {
            if (buffer_.empty()) return std::nullopt;
            std::string line = std::move(buffer_);
            buffer_.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (stop.stop_requested()) return std::nullopt;

        pollfd pfd{out_fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, stop.stop_possible() ? kPollSliceMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            eof_ = true;
            continue;
        }
        if (ready == 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            eof_ = true;
        }
    }
}

void ChildProcess::terminate() {
    std::lock_guard lock(mutex_);
    if (!reaped_ && pid_ > 0) ::kill(-pid_, SIGTERM);
}

void ChildProcess::kill() {
    std::lock_guard lock(mutex_);
    if (!reaped_ && pid_ > 0) ::kill(-pid_, SIGKILL);
}

bool ChildProcess::try_reap_locked() {
    if (reaped_) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
        return true;
    }
    if (r < 0 && errno != EINTR) {  // not our child any more (someone else reaped it)
        reaped_ = true;
        exit_code_ = -1;
        return true;
    }
    return false;
}

int ChildProcess::wait() {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return exit_code_;
    }
    // Block until it has ended without reaping, so signals sent meanwhile
    // still address our child and never a reused process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    while (!try_reap_locked()) {
    }
    return exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (try_reap_locked()) return exit_code_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::end(std::chrono::milliseconds grace) {
    terminate();
    if (auto code = wait_for(grace)) return *code;
    kill();
    return wait();
}

#endif  // !_WIN32

}  // namespace veltrano
