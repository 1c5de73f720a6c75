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

namespace {
// The stop request is polled at this interval while no output arrives.
constexpr int kPollSliceMs = 50;

// The next whole line of `buffer` without its line break ("\r\n" too); at
// the end of output also a last line without a break.
std::optional<std::string> take_line(std::string& buffer, bool at_end) {
    std::string line;
    const auto nl = buffer.find('\n');
    if (nl != std::string::npos) {
        line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
    } else if (at_end && !buffer.empty()) {
        line = std::move(buffer);
        buffer.clear();
    } else {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
}  // namespace

#ifndef _WIN32

namespace {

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
        const bool at_end = eof_ || out_fd_ < 0;
        if (auto line = take_line(buffer_, at_end)) return line;
        if (at_end) return std::nullopt;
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

#else  // _WIN32

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string last_error_text() {
    const DWORD code = GetLastError();
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer ? std::string(buffer, n) : "napaka " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// One argument quoted so that the child's CommandLineToArgvW gives it back
// unchanged: no shell ever sees it.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) throw ChildProcessError("Prazen ukaz za zagon programa");
    const std::string& program = argv.front();
    const auto fail = [&program](const std::string& why) {
        return ChildProcessError("Programa " + program + " ni mogoče zagnati: " + why);
    };

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw fail(last_error_text());
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
    HANDLE null_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
    const auto close_ends = [&] {
        CloseHandle(write_end);
        if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
        if (null_err != INVALID_HANDLE_VALUE) CloseHandle(null_err);
    };
    if (null_in == INVALID_HANDLE_VALUE || null_err == INVALID_HANDLE_VALUE) {
        const std::string why = last_error_text();
        close_ends();
        CloseHandle(read_end);
        throw fail(why);
    }

    // Only these three handles reach the child: workers start children at the
    // same time, and an inherited pipe end of another transfer would keep
    // that transfer's output open after its own child ended.
    HANDLE inherited[3] = {null_in, write_end, null_err};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_storage(attr_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attr_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
        const std::string why = last_error_text();
        close_ends();
        CloseHandle(read_end);
        throw fail(why);
    }

    const HiddenWindowOptions hidden = _hidden_window_options();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | hidden.startup_flags;
    startup.StartupInfo.wShowWindow = hidden.show_window;
    startup.StartupInfo.hStdInput = null_in;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = null_err;
    startup.lpAttributeList = attributes;

    std::wstring command_line;
    for (const auto& arg : argv) append_quoted(command_line, widen(arg));

    PROCESS_INFORMATION info{};
    // Suspended until it sits in its job, so nothing it starts escapes the job.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        hidden.creation_flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
    const std::string start_error = started ? std::string() : last_error_text();
    DeleteProcThreadAttributeList(attributes);
    close_ends();
    if (!started) {
        CloseHandle(read_end);
        throw fail(start_error);
    }

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (!AssignProcessToJobObject(job, info.hProcess)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    process_ = info.hProcess;
    job_ = job;
    out_pipe_ = read_end;
    pid_ = static_cast<int>(info.dwProcessId);
}

ChildProcess::~ChildProcess() {
    bool running;
    {
        std::lock_guard lock(mutex_);
        running = !reaped_ && process_ != nullptr;
    }
    if (running) {
        kill();
        wait();
    }
    close_output();
    if (job_ != nullptr) CloseHandle(as_handle(job_));
    if (process_ != nullptr) CloseHandle(as_handle(process_));
}

void ChildProcess::close_output() {
    if (out_pipe_ != nullptr) {
        CloseHandle(as_handle(out_pipe_));
        out_pipe_ = nullptr;
    }
}

std::optional<std::string> ChildProcess::read_line(std::stop_token stop) {
    for (;;) {
        const bool at_end = eof_ || out_pipe_ == nullptr;
        if (auto line = take_line(buffer_, at_end)) return line;
        if (at_end) return std::nullopt;
        if (stop.stop_requested()) return std::nullopt;

        if (stop.stop_possible()) {
            // Anonymous pipes cannot be waited on with a time-out: peek, then nap.
            DWORD available = 0;
            if (!PeekNamedPipe(as_handle(out_pipe_), nullptr, 0, nullptr, &available, nullptr)) {
                eof_ = true;
                continue;
            }
            if (available == 0) {
                Sleep(kPollSliceMs);
                continue;
            }
        }
        char chunk[4096];
        DWORD n = 0;
        if (ReadFile(as_handle(out_pipe_), chunk, sizeof chunk, &n, nullptr) && n > 0)
            buffer_.append(chunk, n);
        else
            eof_ = true;
    }
}

void ChildProcess::terminate() { kill(); }

void ChildProcess::kill() {
    std::lock_guard lock(mutex_);
    if (reaped_ || process_ == nullptr) return;
    if (job_ != nullptr)
        TerminateJobObject(as_handle(job_), 1);
    else
        TerminateProcess(as_handle(process_), 1);
}

bool ChildProcess::try_reap_locked() {
    if (reaped_) return true;
    if (WaitForSingleObject(as_handle(process_), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    exit_code_ = GetExitCodeProcess(as_handle(process_), &code) ? static_cast<int>(code) : -1;
    reaped_ = true;
    return true;
}

int ChildProcess::wait() {
    WaitForSingleObject(as_handle(process_), INFINITE);
    std::lock_guard lock(mutex_);
    try_reap_locked();
    return exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(as_handle(process_), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    try_reap_locked();
    return exit_code_;
}

#endif  // _WIN32

int ChildProcess::end(std::chrono::milliseconds grace) {
    terminate();
    if (auto code = wait_for(grace)) return *code;
    kill();
    return wait();
}

}  // namespace veltrano
