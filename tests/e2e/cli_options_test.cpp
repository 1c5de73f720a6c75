// The console's command-line options answer without signing in or reading input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/constants.h"
#include "support/file_helpers.h"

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

// A download folder that cannot be made ends the start; the English text of
// the store's settings was all the console said, with no word of the setting.
TEST(CliOptions, ADownloadFolderThatCannotBeMadeNamesTheSettingInSlovenian) {
    const std::filesystem::path home = veltrano::testing::make_temp_folder("cli-folder-");
    std::ofstream(home / "blocker") << "a file, not a folder";
    const std::string folder = (home / "blocker" / "dl").string();
    std::ofstream(home / "config.json") << "{\"download_folder\": \"" << folder << "\"}";
    const std::string command = "env VELTRANO_API_BASE_URL=http://127.0.0.1:9/v4 VELTRANO_CLI_HOME=" + home.string() +
                                " " + VELTRANO_CLI_PATH + " --color=never </dev/null 2>&1";
    CliRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
        const int raw = pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Napaka: mape za prenose " + folder + " ni mogoče ustvariti (Not a directory). Popravi " +
                              "download_folder v " + (home / "config.json").string() + ".\n");
    std::filesystem::remove_all(home);
}

}  // namespace
