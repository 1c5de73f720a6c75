#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace veltrano {
namespace {

std::vector<std::string> read_all(ChildProcess& child) {
    std::vector<std::string> lines;
    while (auto line = child.read_line()) lines.push_back(*line);
    return lines;
}

ChildProcess shell(const std::string& script) { return ChildProcess({"/bin/sh", "-c", script}); }

TEST(ChildProcessTest, ReadsLinesKeepsPartialLastLineAndDropsStderr) {
    auto child = shell("printf 'one\\r\\ntwo\\n\\n'; echo noise >&2; printf 'partial'");
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"one", "two", "", "partial"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, ArgumentsAreNotInterpretedByAShell) {
    ChildProcess child({"/bin/echo", "a b", "$HOME", "; rm -rf /", "`id`"});
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"a b $HOME ; rm -rf / `id`"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, ReportsExitCodes) {
    for (int code : {0, 1, 3, 255}) {
        auto child = shell("exit " + std::to_string(code));
        EXPECT_FALSE(child.read_line().has_value());
        EXPECT_EQ(child.wait(), code);
        EXPECT_EQ(child.wait(), code) << "a second wait answers the same";
    }
}

TEST(ChildProcessTest, InputIsTheNullDevice) {
    auto child = shell("cat; echo after");
    EXPECT_EQ(read_all(child), (std::vector<std::string>{"after"}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcessTest, MissingProgramThrowsWithItsName) {
    try {
        ChildProcess child({"veltrano-no-such-program"});
        FAIL() << "expected ChildProcessError";
    } catch (const ChildProcessError& e) {
        EXPECT_NE(std::string(e.what()).find("veltrano-no-such-program"), std::string::npos);
    }
    EXPECT_THROW(ChildProcess(std::vector<std::string>{}), ChildProcessError);
}

TEST(ChildProcessTest, TerminateEndsTheWholeProcessGroup) {
    // The shell starts a grandchild and prints its pid; ending the child must end both.
    auto child = shell("sleep 30 & echo $!; wait");
    const auto line = child.read_line();
    ASSERT_TRUE(line.has_value());
    const pid_t grandchild = static_cast<pid_t>(std::stol(*line));
    ASSERT_EQ(::kill(grandchild, 0), 0);
    const int code = child.end(std::chrono::milliseconds(2000));
    EXPECT_EQ(code, -SIGTERM);
    // The grandchild is not ours to reap; it is gone or a zombie of init once signalled.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        char state = 0;
        if (FILE* f = std::fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r")) {
            if (std::fscanf(f, "%*d %*s %c", &state) != 1) state = 0;
            std::fclose(f);
        }
        gone = state == 0 || state == 'Z';
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(ChildProcessTest, KillAfterGraceWhenTermIsIgnored) {
    auto child = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    ASSERT_EQ(child.read_line(), std::optional<std::string>("ready"));
    EXPECT_EQ(child.end(std::chrono::milliseconds(200)), -SIGKILL);
}

TEST(ChildProcessTest, ReadLineReturnsWhenStopIsRequested) {
    auto child = shell("echo first; exec sleep 30");
    std::stop_source stop;
    EXPECT_EQ(child.read_line(stop.get_token()), std::optional<std::string>("first"));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_FALSE(child.read_line(stop.get_token()).has_value());
    stopper.join();
    EXPECT_FALSE(child.wait_for(std::chrono::milliseconds(0)).has_value()) << "still running";
    // The destructor kills and reaps what is left.
}

TEST(ChildProcessTest, SignalsAfterReapDoNothing) {
    auto child = shell("exit 0");
    EXPECT_EQ(child.wait(), 0);
    child.terminate();
    child.kill();
    EXPECT_EQ(child.end(std::chrono::milliseconds(10)), 0);
}

}  // namespace
}  // namespace veltrano
