// The console's command-line options answer without signing in or reading input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "config/constants.h"

namespace {

struct CliRun {
    int status = -1;
    std::string output;
};

CliRun run_cli(const std::string& args) {
    // No store address and no input: an option that started the console would fail or wait.
    const std::string command = std::string("env -u VELTRANO_API_BASE_URL VELTRANO_CLI_HOME=/nonexistent/x ") +
                                VELTRANO_CLI_PATH + " " + args + " </dev/null 2>&1";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(CliOptions, HelpVersionAndUsageErrors) {
    struct Case {
        const char* args;
        int status;
        std::string output_start;
    };
    const Case cases[] = {
        {"--version", 0, std::string("veltrano-cli ") + veltrano::APP_VERSION + "\n"},
        {"--help", 0, "Uporaba: veltrano-cli [--color=auto|always|never]\n"},
        {"-h", 0, "Uporaba: veltrano-cli"},
        {"--colour", 2, "Uporaba: veltrano-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output.substr(0, c.output_start.size()), c.output_start) << run.output;
    }
}

}  // namespace
