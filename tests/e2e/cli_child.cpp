/*
 * Runs the console program as a child process connected by two pipes: send writes to its standard
 * input, and _read_some appends whatever has arrived on its standard output to output_. wait_for
 * polls until a marker shows up. finish closes the input, drains the output until end of file and
 * reaps the child. The destructor kills and reaps a child that finish never reaped.
 */
#include "cli_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace veltrano::cli_e2e {

namespace {
// Generous: only a hung program reaches it; tests never depend on it.
constexpr auto SAFETY_LIMIT = std::chrono::seconds(240);
}  // namespace

// Inherited variables named in env are dropped first and then re-added only when they have a
// value, so a nullopt override removes a variable and a set override replaces it.
CliChild::CliChild(const std::map<std::string, std::optional<std::string>>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!env.count(name)) entries.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value) entries.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in_pipe[2];
    int out_pipe[2];
    // O_CLOEXEC keeps the spare pipe ends out of the child. dup2 onto 0 and 1 clears the flag only
    // on the copies the child uses. Without it, the child would hold its own input's write end and
    // never see end of file.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::string program = VELTRANO_CLI_PATH;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that reading out_fd_ returns 0 once the child exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
}

CliChild::~CliChild() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
}

void CliChild::send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n <= 0) throw std::runtime_error("write to the console failed");
        done += static_cast<std::size_t>(n);
    }
}

void CliChild::close_input() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

bool CliChild::_read_some(std::chrono::milliseconds wait) {
    pollfd fd{out_fd_, POLLIN, 0};
    // A timeout or a poll error counts as "nothing yet" and returns true. Only a read of 0 bytes
    // or an error, meaning end of file, returns false.
    if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool CliChild::wait_for(const std::string& marker, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + SAFETY_LIMIT;
    while (output_.find(marker, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Once the output has ended, the marker can only already be in output_, so the search is
        // repeated once instead of waiting further.
        if (!_read_some(std::chrono::milliseconds(200))) return output_.find(marker, from) != std::string::npos;
    }
    return true;
}

void CliChild::interrupt() { kill(pid_, SIGINT); }

int CliChild::finish() {
    close_input();
    const auto deadline = std::chrono::steady_clock::now() + SAFETY_LIMIT;
    while (std::chrono::steady_clock::now() < deadline && _read_some(std::chrono::milliseconds(200))) {
    }
    int status = 0;
    // Only a child still running when the safety limit passes is killed, so that waitpid cannot
    // block for good.
    if (std::chrono::steady_clock::now() >= deadline) kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    ended_ = true;
    // A child ended by a signal, including the SIGKILL above, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace veltrano::cli_e2e
