// Platform code where Windows differs: non-ASCII and long paths through the
// file calls, replacing a file another handle holds open, argument quoting
// for CreateProcess, job objects, the wide environment, %LOCALAPPDATA%.
// The file rows run everywhere; the process and folder rows only on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/constants.h"
#include "downloader/output_naming.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "support/file_helpers.h"
#include "support/portable.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace veltrano {
namespace {

namespace fs = std::filesystem;

const std::string kUnicodeName = "\xC3\x85ngstr\xC3\xB6m \xE2\x80\x93 \xC3\x9E\xC3\xB3rr";  // "Ångström – Þórr"

class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override { root = testing::make_temp_folder("veltrano-platform-"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string in_root(const std::string& relative) const {
        return path_to_utf8(root / path_from_utf8(relative));
    }
    fs::path root;
};

TEST_F(PlatformFiles, UnicodeFolderAndNameSurviveWriteReplaceAndRead) {
    const std::string path = in_root(kUnicodeName + "/" + kUnicodeName + ".json");
    write_file_atomic(path, "first");
    write_file_atomic(path, "second");  // replaces the existing file
    std::string text;
    ASSERT_TRUE(read_file_text(path, text));
    EXPECT_EQ(text, "second");
    // The names on disk are the real letters, not a code page's question marks.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / path_from_utf8(kUnicodeName)))
        names.push_back(path_to_utf8(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{kUnicodeName + ".json"});
}

TEST_F(PlatformFiles, ReplacingAFileThatAReaderHoldsOpenSucceeds) {
    // A history or config reader in another thread may hold the file while a
    // write replaces it; on Windows that is a sharing violation unless the
    // rename waits for the reader.
    const std::string path = in_root("held.json");
    write_file_atomic(path, "old");
    std::thread reader;
    {
        auto held = std::make_unique<std::ifstream>(path_from_utf8(path), std::ios::binary);
        ASSERT_TRUE(*held);
        reader = std::thread([held = std::move(held)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.reset();
        });
    }
    EXPECT_NO_THROW(write_file_atomic(path, "new"));
    reader.join();
    std::string text;
    ASSERT_TRUE(read_file_text(path, text));
    EXPECT_EQ(text, "new");
}

TEST_F(PlatformFiles, PathsLongerThanTwoHundredSixtyCharactersWork) {
    std::string relative;
    for (int i = 0; i < 6; ++i) relative += std::string(50, static_cast<char>('a' + i)) + "/";
    const std::string path = in_root(relative + kUnicodeName + ".flac");
    ASSERT_GT(path.size(), 300U);
    write_file_atomic(path, "long");
    std::string text;
    ASSERT_TRUE(read_file_text(path, text));
    EXPECT_EQ(text, "long");
    write_file_atomic(path, "longer");
    ASSERT_TRUE(read_file_text(path, text));
    EXPECT_EQ(text, "longer");
}

TEST_F(PlatformFiles, SanitisedReservedAndDeviceNamesBecomeOrdinaryFiles) {
    // Each name as the naming rules leave it must be a plain file of its own,
    // never a device ("CON") or a truncated name ("a:b" as a stream).
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"CON", "CON_"},           {"nul.flac", "nul_.flac"},        {"Com1 .m4a", "Com1_ .m4a"},
        {"LPT9", "LPT9_"},         {"a:b*c?d\"e<f>g|h", "abcdefgh"}, {"trailing dots...", "trailing dots"},
        {"AUX .", "AUX_"},         {kUnicodeName + "?", kUnicodeName},
    };
    for (const auto& [raw, expected] : rows) {
        const std::string name = _sanitize_component(raw, "x");
        EXPECT_EQ(name, expected) << raw;
        const fs::path file = root / path_from_utf8(name);
        testing::write_all(file, raw);
        EXPECT_TRUE(fs::is_regular_file(file)) << name;
    }
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++count;
    EXPECT_EQ(count, rows.size());
}

#ifdef _WIN32

std::string utf8_of(const wchar_t* text) { return path_to_utf8(fs::path(text)); }

// This test program started again with VELTRANO_WIN_HELPER set is a helper:
// "args" prints each argument it received on a line of its own (as
// CommandLineToArgvW splits them, the way a C runtime does); "tree" starts
// itself as a sleeper, prints the sleeper's process id and sleeps;
// "sleep" sleeps.
const bool g_helper = [] {
    const std::string mode = env_text("VELTRANO_WIN_HELPER");
    if (mode.empty()) return false;
    if (mode == "args") {
        int count = 0;
        wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
        std::string out;
        for (int i = 1; i < count; ++i) out += "[" + utf8_of(args[i]) + "]\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
        ExitProcess(0);
    }
    if (mode == "tree") {
        testing::set_env("VELTRANO_WIN_HELPER", "sleep");
        auto* sleeper = new ChildProcess({executable_path()});  // left running on purpose
        const std::string line = std::to_string(sleeper->pid()) + "\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    Sleep(60000);
    ExitProcess(0);
}();

class WindowsProcesses : public ::testing::Test {
protected:
    void TearDown() override { testing::unset_env("VELTRANO_WIN_HELPER"); }
};

TEST_F(WindowsProcesses, ArgumentsReachTheChildExactly) {
    testing::set_env("VELTRANO_WIN_HELPER", "args");
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "title=Say \"Hi\" now",
        "trailing\\",
        "C:\\Folder With Space\\",
        "C:\\Folder With Space\\\\\"",
        "a\\\\b\\c",
        "\"",
        "tab\there",
        "title=" + kUnicodeName,
        "%PATH% ^& | <x> & echo",
    };
    std::vector<std::string> argv = {executable_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv);
    std::vector<std::string> received;
    while (auto line = child.read_line()) received.push_back(*line);
    EXPECT_EQ(child.wait(), 0);
    std::vector<std::string> expected;
    for (const auto& a : args) expected.push_back("[" + a + "]");
    EXPECT_EQ(received, expected);
}

TEST_F(WindowsProcesses, AProgramInAUnicodeFolderStarts) {
    const fs::path root = testing::make_temp_folder("veltrano-start-");
    const fs::path copy = root / path_from_utf8(kUnicodeName) / "helper.exe";
    fs::create_directories(copy.parent_path());
    fs::copy_file(path_from_utf8(executable_path()), copy);
    testing::set_env("VELTRANO_WIN_HELPER", "args");
    {
        ChildProcess child({path_to_utf8(copy), kUnicodeName});
        EXPECT_EQ(child.read_line(), std::optional<std::string>("[" + kUnicodeName + "]"));
        EXPECT_EQ(child.wait(), 0);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST_F(WindowsProcesses, KillEndsTheChildAndEverythingItStarted) {
    testing::set_env("VELTRANO_WIN_HELPER", "tree");
    ChildProcess child({executable_path()});
    const auto line = child.read_line();
    ASSERT_TRUE(line.has_value());
    const long grandchild = std::stol(*line);
    EXPECT_TRUE(process_is_running(grandchild));
    const auto started = std::chrono::steady_clock::now();
    child.kill();
    child.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = !process_is_running(grandchild);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "the job object ends the grandchild too";
}

TEST_F(WindowsProcesses, AMissingProgramIsAChildProcessError) {
    EXPECT_THROW(ChildProcess({"veltrano-no-such-program-here"}), ChildProcessError);
}

TEST(WindowsFolders, ConfigLivesUnderLocalAppDataAndTheEnvironmentIsRead) {
    const fs::path root = testing::make_temp_folder("veltrano-appdata-");
    const std::string appdata = path_to_utf8(root / path_from_utf8(kUnicodeName) / "Local");
    const std::string saved_home = env_text("VELTRANO_CLI_HOME");
    const std::string saved_appdata = env_text("LOCALAPPDATA");
    testing::unset_env("VELTRANO_CLI_HOME");
    testing::set_env("LOCALAPPDATA", appdata);
    EXPECT_EQ(env_text("LOCALAPPDATA"), appdata);
    EXPECT_EQ(_default_app_dir(), path_to_utf8(path_from_utf8(appdata) / APP_NAME));
    // A folder given with a drive letter and backslashes is taken as written.
    const std::string backslashed = path_to_utf8(root.lexically_normal().make_preferred()) + "\\" + kUnicodeName;
    ASSERT_EQ(backslashed.substr(1, 2), ":\\");
    testing::set_env("VELTRANO_CLI_HOME", backslashed);
    EXPECT_EQ(_default_app_dir(), backslashed);
    testing::set_env("LOCALAPPDATA", saved_appdata);
    if (saved_home.empty()) testing::unset_env("VELTRANO_CLI_HOME");
    else testing::set_env("VELTRANO_CLI_HOME", saved_home);
    std::error_code ec;
    fs::remove_all(root, ec);
}

#endif

}  // namespace
}  // namespace veltrano
