/*
 * Tests ChildProcess, which starts a program from an argument vector, hands back its standard
 * output one line at a time and reports how it ended, along with the process_is_running helper.
 * Each test starts a real /bin/sh or /bin/echo, reads with read_line until it yields no value,
 * then calls wait, wait_for, end, kill or terminate. A normal exit is reported as its exit code,
 * and a death by signal as the negated signal number. When this binary is started again with
 * VELTRANO_ORPHAN_HELPER set, g_orphan_helper turns it into a front end for the orphan test, and
 * ends polls /proc for processes the test cannot reap.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace veltrano {
namespace {

// Collects lines until read_line returns an empty optional, which marks the end of output. A last
// line with no newline still comes back as a line, as the first test shows.
std::vector<std::string> read_all(ChildProcess& child) {
    std::vector<std::string> lines;
    while (auto line = child.read_line()) lines.push_back(*line);
    return lines;
}

// Passes the whole script to /bin/sh -c, so here the shell does interpret quotes, redirections and
// variables.
ChildProcess shell(const std::string& script) { return ChildProcess({"/bin/sh", "-c", script}); }

// This test binary started again with VELTRANO_ORPHAN_HELPER set is a front
// end that starts a long child, reports its pid and waits to be killed.
const bool g_orphan_helper = [] {
    // Runs at static initialisation, before any test. In a normal run the variable is false and
    // nothing happens. In the re-started copy this code takes over and never returns to gtest.
    if (!std::getenv("VELTRANO_ORPHAN_HELPER")) return false;
    // exec replaces the shell, so the pid reported is the sleep itself, which is the process the
    // parent test watches.
    ChildProcess child({"/bin/sh", "-c", "exec sleep 60"});
    const std::string line = std::to_string(child.pid()) + "\n";
    // Writes straight to fd 1 so the pid reaches the parent's pipe without stdio buffering. A
    // failed write exits with 1, and pause then blocks until the parent's SIGKILL arrives.
    if (::write(1, line.data(), line.size()) < 0) ::_exit(1);
    ::pause();
    ::_exit(0);
}();

// True once the process is gone or only a zombie, waiting at most 10 s.
bool ends(pid_t pid) {
    // 1000 polls of 10 ms make the 10 s limit. If the stat file can't be opened or parsed, state
    // stays 0, and that counts as ended, just as 'Z' does.
    for (int i = 0; i < 1000; ++i) {
        char state = 0;
        if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
            // Skips the pid and the next field, then reads the one-letter process state.
            if (std::fscanf(f, "%*d %*s %c", &state) != 1) state = 0;
            std::fclose(f);
        }
        if (state == 0 || state == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Expected: the CRLF line loses its \r, the empty line stays as "", "noise" on stderr never shows
// up by default, and "partial" arrives without a trailing newline.
TEST(ChildProcessTest, ReadsLinesKeepsPartialLastLineAndDropsStderr) {
    auto child = shell("printf 'one\\r\\ntwo\\n\\n'; echo noise >&2; printf 'partial'");
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"one", "two", "", "partial"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, ArgumentsAreNotInterpretedByAShell) {
    // Each element reaches echo as one argument, and echo joins them with single spaces. So the
    // text comes back as written: $HOME and the backticks are not expanded, and the semicolon does
    // not split it into commands.
    ChildProcess child({"/bin/echo", "a b", "$HOME", "; rm -rf /", "`id`"});
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"a b $HOME ; rm -rf / `id`"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, ReportsExitCodes) {
    // Includes 255, the largest status a process can exit with. wait is called twice to show that
    // the reaped result is remembered.
    for (int code : {0, 1, 3, 255}) {
        auto child = shell("exit " + std::to_string(code));
        EXPECT_FALSE(child.read_line().has_value());
        EXPECT_EQ(child.wait(), code);
        EXPECT_EQ(child.wait(), code) << "a second wait answers the same";
    }
}

TEST(ChildProcessTest, InputIsTheNullDevice) {
    // cat reads standard input. With the null device it meets end of file at once and prints
    // nothing, so only "after" arrives. If the input were inherited, cat could block and the test
    // would hang.
    auto child = shell("cat; echo after");
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"after"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, MissingProgramThrowsWithItsName) {
    // Covers a bare name looked up on PATH, a missing absolute path and an existing file that is
    // not executable. Each must throw from the constructor, with the program named in the message.
    // An empty argument vector must throw as well.
    for (const char* program : {"veltrano-no-such-program", "/nonexistent/veltrano-no-such-program", "/etc/hostname"}) {
        try {
            ChildProcess child({program});
            ADD_FAILURE() << "expected ChildProcessError for " << program;
        } catch (const ChildProcessError& e) {
            EXPECT_NE(std::string(e.what()).find(program), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(ChildProcess(std::vector<std::string>{}), ChildProcessError);
}

TEST(ChildProcessTest, TerminateEndsTheWholeProcessGroup) {
    // The shell starts a grandchild and prints its pid; ending the child must end both.
    auto child = shell("sleep 30 & echo $!; wait");
    const auto line = child.read_line();
    ASSERT_TRUE(line.has_value());
    const pid_t grandchild = static_cast<pid_t>(std::stol(*line));
    // Signal 0 only checks that the pid exists, which confirms the grandchild is running before
    // end is called.
    ASSERT_EQ(::kill(grandchild, 0), 0);
    // With a 2 s grace, the shell dies of SIGTERM, so end returns -SIGTERM. The grandchild is
    // expected to get the signal through the shared process group.
    const int code = child.end(std::chrono::milliseconds(2000));
    EXPECT_EQ(code, -SIGTERM);
    // The grandchild is not ours to reap; it is gone or a zombie of init once signalled.
    EXPECT_TRUE(ends(grandchild));
}

TEST(ChildProcessTest, ChildEndsWhenItsStarterIsKilled) {
    // kill -9 of a front end must not leave its children running on.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // self becomes $0 of the script, which execs it with the helper variable set. The front end's
    // first output line is therefore the pid of its own long-running child.
    ChildProcess front_end({"/bin/sh", "-c", "VELTRANO_ORPHAN_HELPER=1 exec \"$0\"", self});
    const auto line = front_end.read_line();
    ASSERT_TRUE(line.has_value());
    const pid_t orphan = static_cast<pid_t>(std::stol(*line));
    ASSERT_EQ(::kill(orphan, 0), 0);
    front_end.kill();  // its own process group only: the child has another
    EXPECT_EQ(front_end.wait(), -SIGKILL);
    // If the orphan is still alive after the wait, it is killed here, so a failing run leaves no
    // sleep 60 behind.
    const bool ended = ends(orphan);
    if (!ended) ::kill(orphan, SIGKILL);
    EXPECT_TRUE(ended);
}

TEST(ChildProcessTest, StderrCanJoinTheOutput) {
    // MergeIntoOutput sends stderr into the same pipe as stdout, so "err" follows "out" in the
    // order the shell wrote them.
    ChildProcess child({"/bin/sh", "-c", "echo out; echo err >&2"}, ChildStderr::MergeIntoOutput);
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"out", "err"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, ProcessIsRunning) {
    // The test's own pid counts as running and pid 0 as not running. Once wait has reaped a child,
    // its pid counts as not running too.
    EXPECT_TRUE(process_is_running(current_process_id()));
    EXPECT_FALSE(process_is_running(0));
    auto child = shell("exit 0");
    const long pid = child.pid();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(process_is_running(pid)) << "reaped";
}

TEST(ChildProcessTest, KillAfterGraceWhenTermIsIgnored) {
    // trap '' TERM makes the shell ignore SIGTERM. Reading "ready" first ensures the trap is set
    // before end signals. After the 200 ms grace, end falls back to SIGKILL.
    auto child = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    ASSERT_EQ(child.read_line(), std::optional<std::string>("ready"));
    EXPECT_EQ(child.end(std::chrono::milliseconds(200)), -SIGKILL);
}

TEST(ChildProcessTest, ReadLineReturnsWhenStopIsRequested) {
    // exec sleep 30 keeps the output pipe open with nothing more to write, so the second read_line
    // blocks until the stop request about 100 ms later.
    auto child = shell("echo first; exec sleep 30");
    std::stop_source stop;
    EXPECT_EQ(child.read_line(stop.get_token()), std::optional<std::string>("first"));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_FALSE(child.read_line(stop.get_token()).has_value());
    stopper.join();
    // A zero timeout polls without blocking, and no value means the child has not ended.
    EXPECT_FALSE(child.wait_for(std::chrono::milliseconds(0)).has_value()) << "still running";
    // The destructor kills and reaps what is left.
}

TEST(ChildProcessTest, SignalsAfterReapDoNothing) {
    // Once wait has reaped the child, terminate and kill do nothing, and end returns the stored
    // exit code 0.
    auto child = shell("exit 0");
    EXPECT_EQ(child.wait(), 0);
    child.terminate();
    child.kill();
    EXPECT_EQ(child.end(std::chrono::milliseconds(10)), 0);
}

}  // namespace
}  // namespace veltrano
