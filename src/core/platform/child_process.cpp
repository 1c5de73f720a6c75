/*
 * Starts an external program as a child whose input comes from the null device and whose output,
 * optionally with its error stream merged in, arrives on a pipe. The object then hands that output
 * out line by line, and ends and reaps the child. On POSIX the child leads its own process group,
 * a report pipe carries a failed exec back to the constructor, and signals reach the whole group.
 * On Windows the child starts suspended inside a job object. read_line alone uses buffer_ and
 * eof_, while mutex_ guards the reaped state that terminate, kill, the waits and the destructor
 * share.
 */
#include "platform/child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef _WIN32
extern char** environ;
#endif

namespace veltrano {

// Off Windows the options keep their defaults; on Windows they hide any console window the child
// would open.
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
    // Example: buffer "a\r\nb" gives "a" and leaves "b". That "b" waits for more data and is
    // returned as the last line only at the end of output. An empty buffer at the end gives
    // nothing.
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

// The file execvp would run for `program`: itself when it holds a slash,
// else the first executable regular file of that name on PATH. Looked up
// before fork, because the child may only make async-signal-safe calls.
// Empty with `error` set when there is none.
std::string resolve_program(const std::string& program, int& error) {
    // Example: with PATH "/usr/bin::/bin" and program "tool", it tries /usr/bin/tool, then ./tool
    // for the empty entry, then /bin/tool. An unset or empty PATH uses the default list. A regular
    // file without execute permission sets EACCES, but the search goes on, so a later executable
    // match still wins.
    if (program.find('/') != std::string::npos) return program;
    const char* env = std::getenv("PATH");
    const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    error = ENOENT;
    std::size_t from = 0;
    for (;;) {
        const auto colon = path.find(':', from);
        std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            error = EACCES;
        }
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return {};
}

}  // namespace

bool process_is_running(long pid) {
    if (pid <= 0) return false;
    // Signal 0 only probes. Success, or EPERM for a process that exists but may not be signalled,
    // both mean the id is in use.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long current_process_id() { return static_cast<long>(::getpid()); }

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildStderr stderr_mode) {
    if (argv.empty() || argv.front().empty()) throw ChildProcessError("Prazen ukaz za zagon programa");
    const std::string& program = argv.front();
    // The second argument marks errors where the program cannot be run at all (absent, a bad path
    // component, no permission, not executable) apart from other start failures.
    const auto fail = [&program](int error) {
        const bool missing = error == ENOENT || error == ENOTDIR || error == EACCES || error == ENOEXEC;
        return ChildProcessError("Programa " + program + " ni mogoče zagnati: " + errno_text(error), missing);
    };
    int lookup_error = 0;
    // The lookup happens in the parent because the child only calls execve, which does not search
    // PATH.
    const std::string file = resolve_program(program, lookup_error);
    if (file.empty()) throw fail(lookup_error);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execve needs the argument array to end with a null pointer.
    args.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps these pipe ends out of programs that other threads start. In this child,
    // dup2 copies out[1] to descriptors 1 and 2 without the flag, so only those copies survive the
    // exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw fail(errno);
    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    // The report pipe's write end is close-on-exec. A successful exec closes it and the parent's
    // read returns 0; a failure writes errno into it first.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        throw fail(error);
    }
    // Taken before fork so the child can tell whether the parent had already ended before the
    // death signal was armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Child: async-signal-safe calls only until exec.
        ::setpgid(0, 0);  // own process group: ending the child reaches everything it started
#ifdef __linux__
        // Ends with the thread that started it, also when we are killed; if
        // the parent died before this line, the signal would never come.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
#else
        (void)parent;
#endif
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Ignored signal dispositions and the blocked mask survive exec. Both are reset so the
        // program reacts to these signals as if freshly started.
        for (int sig : {SIGPIPE, SIGTERM, SIGINT}) ::sigaction(sig, &dfl, nullptr);
        sigset_t empty;
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        // Input from the null device: the child must never read our terminal.
        const int null_in = ::open("/dev/null", O_RDONLY);
        // In Discard mode the error stream goes to the null device; otherwise it shares the output
        // pipe.
        const int null_out = stderr_mode == ChildStderr::Discard ? ::open("/dev/null", O_WRONLY) : out[1];
        // A failure to set up the standard descriptors is reported the same way as a failed exec:
        // errno through the report pipe, then exit code 127.
        if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out[1], 1) < 0 ||
            ::dup2(null_out, 2) < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execve(file.c_str(), args.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    // errno is read before the close calls can change it. Closing the parent's write ends lets the
    // report read see end of file once the exec succeeds, and lets read_line see end of output
    // once the child's side closes.
    const int fork_error = errno;
    ::close(out[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(report[0]);
        throw fail(fork_error);
    }
    ::setpgid(pid, pid);  // also from here, so a signal sent at once reaches the group
    int child_error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A positive count carries the child's errno. The failed child is reaped before the throw so
    // it does not remain as a zombie.
    if (n > 0) {
        ::close(out[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw fail(child_error);
    }
    pid_ = pid;
    out_fd_ = out[0];
}

ChildProcess::~ChildProcess() {
    bool running;
    {
        std::lock_guard lock(mutex_);
        running = !reaped_ && pid_ > 0;
    }
    // A child that was never reaped is killed and waited for, so it does not outlive the object
    // unreaped.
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
        // After end of output, or after close_output(), the buffer is still drained line by line,
        // and its remainder counts as a last line.
        const bool at_end = eof_ || out_fd_ < 0;
        if (auto line = take_line(buffer_, at_end)) return line;
        if (at_end) return std::nullopt;
        if (stop.stop_requested()) return std::nullopt;

        pollfd pfd{out_fd_, POLLIN, 0};
        // When the token can be stopped, poll wakes every 50 ms to check it; otherwise it blocks
        // until data arrives or the pipe hangs up.
        const int ready = ::poll(&pfd, 1, stop.stop_possible() ? kPollSliceMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // A poll error other than an interruption ends the output.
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
    // The negative id addresses the whole process group made at start. Checking reaped_ under the
    // lock keeps the signal from reaching an unrelated process that reused the id after the reap.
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
        // Example: exit(3) gives 3, death by SIGKILL gives -9, and any other status gives -1.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
        return true;
    }
    if (r < 0 && errno != EINTR) {  // not our child any more (someone else reaped it)
        reaped_ = true;
        exit_code_ = -1;
        return true;
    }
    // waitpid returned 0 (still running) or was interrupted: not reaped yet.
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
    // After waitid has seen the exit, the non-blocking reap finds the child; the loop repeats only
    // while it reports not done.
    while (!try_reap_locked()) {
    }
    return exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    // Polls every 5 ms until the deadline. A zero timeout still checks once before giving up.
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
    // The first call measures the UTF-16 length; the second converts into a string of exactly that
    // size.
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
    // The system message ends in a line break, so trailing CR, LF and spaces are cut. When no
    // message is found, a fallback text with the numeric code is used.
    std::string text = n > 0 && buffer ? std::string(buffer, n) : "napaka " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// One argument quoted so that the child's CommandLineToArgvW gives it back
// unchanged: no shell ever sees it.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An argument without space, tab, newline, vertical tab or quote goes in bare. An empty one
    // must be quoted so it still arrives as an empty argument.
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
        // Backslashes matter only before a quote: each is doubled and one more escapes the quote.
        // Example: a\"b becomes "a\\\"b".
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

bool process_is_running(long pid) {
    if (pid <= 0) return false;
    // An open refused with access denied means a process exists that may not be opened. An open
    // handle that has not signalled means the process has not ended.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildStderr stderr_mode) {
    if (argv.empty() || argv.front().empty()) throw ChildProcessError("Prazen ukaz za zagon programa");
    const std::string& program = argv.front();
    const auto fail = [&program](const std::string& why) {
        return ChildProcessError("Programa " + program + " ni mogoče zagnati: " + why);
    };

    // Handles made with this inherit flag can pass to the child. The read end is then made
    // uninheritable, since only the parent reads it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw fail(last_error_text());
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
    HANDLE null_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
    // Closes the parent's copies of the child's ends. read_end is closed separately because on
    // success the object keeps it.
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
    if (stderr_mode == ChildStderr::MergeIntoOutput) {
        CloseHandle(null_err);
        null_err = INVALID_HANDLE_VALUE;
    }
    HANDLE child_err = stderr_mode == ChildStderr::MergeIntoOutput ? write_end : null_err;
    HANDLE inherited[3] = {null_in, write_end, child_err};
    // With merged errors, write_end serves as both output and error handle, so it appears only
    // once in the inherit list.
    const DWORD inherited_count = child_err == write_end ? 2 : 3;
    SIZE_T attr_size = 0;
    // The first call only reports the size the one-attribute list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_storage(attr_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attr_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof(HANDLE),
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
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = attributes;

    std::wstring command_line;
    for (const auto& arg : argv) append_quoted(command_line, widen(arg));

    PROCESS_INFORMATION info{};
    // Suspended until it sits in its job, so nothing it starts escapes the job.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        hidden.creation_flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
    // The error code and text are taken before the calls below can change the last error.
    const DWORD start_code = started ? 0 : GetLastError();
    const std::string start_error = started ? std::string() : last_error_text();
    DeleteProcThreadAttributeList(attributes);
    // Closing the parent's write end lets ReadFile report end of output once the child side
    // closes.
    close_ends();
    if (!started) {
        CloseHandle(read_end);
        const bool missing = start_code == ERROR_FILE_NOT_FOUND || start_code == ERROR_PATH_NOT_FOUND ||
                             start_code == ERROR_ACCESS_DENIED || start_code == ERROR_BAD_EXE_FORMAT;
        throw ChildProcessError("Programa " + program + " ni mogoče zagnati: " + start_error, missing);
    }

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // Closing the job's last handle ends every process in it, which the destructor does. If
        // the process cannot join the job, job_ stays null and kill() ends the child alone.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (!AssignProcessToJobObject(job, info.hProcess)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    // The child resumes only after the job assignment.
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
            // A failing peek ends the output. Without a stoppable token this step is skipped and
            // ReadFile below simply blocks.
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

// On Windows, terminate() ends the job or process at once, the same as kill().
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
    // A failed GetExitCodeProcess gives -1.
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
    // A wait that times out or fails gives no code.
    if (WaitForSingleObject(as_handle(process_), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    try_reap_locked();
    return exit_code_;
}

#endif  // _WIN32

// Asks the child to stop, gives it `grace` to exit, then kills it and waits. Example with 2000 ms:
// a POSIX child that leaves 300 ms after SIGTERM returns its own code, while one that ignores
// SIGTERM is killed at 2 s. On Windows the first step already ends it.
int ChildProcess::end(std::chrono::milliseconds grace) {
    terminate();
    if (auto code = wait_for(grace)) return *code;
    kill();
    return wait();
}

}  // namespace veltrano
