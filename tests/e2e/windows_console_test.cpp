// The console as a Windows program against a running demo store: the store
// is named by VELTRANO_TEST_STORE_URL (scripts/check-windows starts the
// Linux-built store on 127.0.0.1 with VELTRANO_TEST_STORE_TRACKS tracks and
// the password in VELTRANO_TEST_STORE_PASSWORD), the transfers use the
// ffmpeg.exe found on PATH.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/tag.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/constants.h"
#include "demo-store/catalogue.h"
#include "platform/paths.h"
#include "support/file_helpers.h"
#include "support/portable.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kFolderName = "Glasba \xC3\x85ngstr\xC3\xB6m \xE2\x80\x93 \xC3\x9E\xC3\xB3rr";  // "Glasba Ångström – Þórr"

struct ConsoleRun {
    int status = -1;
    std::string output;
};

// Runs veltrano-cli.exe with `input` as its standard input (a file) and its
// output and errors in a file; our environment is its environment.
ConsoleRun run_console(const fs::path& work, const std::string& input) {
    const fs::path in_path = work / "input.txt";
    const fs::path out_path = work / "output.txt";
    testing::write_all(in_path, input);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = CreateFileW(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ConsoleRun run;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    const fs::path exe = fs::absolute(fs::path(VELTRANO_CLI_PATH)).make_preferred();
    std::wstring command = L"\"" + exe.native() + L"\"";
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    CloseHandle(in);
    CloseHandle(out);
    if (!started) return run;
    if (WaitForSingleObject(info.hProcess, 240000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    run.status = static_cast<int>(code);
    run.output = testing::read_all(out_path);
    // A console program's text output ends its lines with CR LF on Windows.
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    return run;
}

class WindowsConsole : public ::testing::Test {
protected:
    void SetUp() override {
        store = env_text("VELTRANO_TEST_STORE_URL");
        if (store.empty()) GTEST_SKIP() << "VELTRANO_TEST_STORE_URL names no running demo store";
        root = testing::make_temp_folder("veltrano-win-console-");
        saved_appdata = env_text("LOCALAPPDATA");
        appdata = root / path_from_utf8("AppData \xC3\x98") / "Local";
        testing::set_env("LOCALAPPDATA", path_to_utf8(appdata));
        testing::unset_env("VELTRANO_CLI_HOME");
        testing::set_env("VELTRANO_API_BASE_URL", store + "/v4");
        testing::set_env("VELTRANO_WEB_BASE_URL", store);
        testing::set_env("VELTRANO_USERNAME", "demo");
        const std::string password = env_text("VELTRANO_TEST_STORE_PASSWORD");
        testing::set_env("VELTRANO_PASSWORD", password.empty() ? "demo" : password);
        testing::set_env("VELTRANO_DISABLE_VLC", "1");
        testing::unset_env("NO_COLOR");
    }
    void TearDown() override {
        if (store.empty()) return;
        testing::set_env("LOCALAPPDATA", saved_appdata);
        for (const char* name : {"VELTRANO_API_BASE_URL", "VELTRANO_WEB_BASE_URL", "VELTRANO_USERNAME",
                                 "VELTRANO_PASSWORD", "VELTRANO_DISABLE_VLC"})
            testing::unset_env(name);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The same catalogue the store serves (same size and seed).
    static const demo::Catalogue& catalogue() {
        static const demo::Catalogue cat([] {
            demo::CatalogueOptions options;
            const std::string tracks = env_text("VELTRANO_TEST_STORE_TRACKS");
            options.tracks = tracks.empty() ? 12000 : std::stoi(tracks);
            options.audio_clips = 2;
            return options;
        }());
        return cat;
    }

    // A track of a release with a JPEG cover, preferring a name with
    // non-ASCII letters.
    static const demo::TrackRec& covered_track() {
        const demo::TrackRec* plain = nullptr;
        for (const auto& release : catalogue().releases()) {
            if (release.cover != demo::CoverKind::Jpeg || release.track_ids.empty()) continue;
            const auto& track = catalogue().track_ref(release.track_ids.front());
            if (track.quirks & (demo::QUIRK_NO_RELEASE | demo::QUIRK_NO_IMAGE)) continue;
            const bool wide = std::any_of(track.name.begin(), track.name.end(),
                                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (wide) return track;
            if (!plain) plain = &track;
        }
        if (!plain) throw std::runtime_error("no covered track in the demo catalogue");
        return *plain;
    }

    std::string store;
    fs::path root;
    fs::path appdata;
    std::string saved_appdata;
};

TEST_F(WindowsConsole, DownloadsAFlacWithTagsAndCoverIntoAUnicodeFolderAndKeepsConfigInLocalAppData) {
    // The download folder is given as a Windows user writes it: drive letter,
    // backslashes, non-ASCII letters.
    const std::string folder = path_to_utf8(root.lexically_normal().make_preferred()) + "\\" + kFolderName;
    ASSERT_EQ(folder.substr(1, 2), ":\\");
    const fs::path config_path = appdata / APP_NAME / "config.json";
    testing::write_all(config_path, json{{"download_folder", folder}, {"client_id", CONFIRMED_CLIENT_ID}}.dump());

    const auto& track = covered_track();
    const std::string link = store + "/track/" + track.slug + "/" + std::to_string(track.id);
    const ConsoleRun run = run_console(root, "dl url " + link + "\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Pripravljeno! Prenosi se shranjujejo v: " + folder + "\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Trenutno ni aktivnih prenosov. Vse je končano!"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no colours into a file";

    std::vector<fs::path> flacs;
    std::vector<fs::path> others;
    for (const auto& entry : fs::recursive_directory_iterator(path_from_utf8(folder))) {
        if (!entry.is_regular_file()) continue;
        (entry.path().extension() == ".flac" ? flacs : others).push_back(entry.path());
    }
    ASSERT_EQ(flacs.size(), 1U) << run.output;
    EXPECT_TRUE(others.empty()) << "no temporary or cover file is left: " << path_to_utf8(others.front());
    TagLib::FLAC::File file(flacs.front().c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.tag()->title().to8Bit(true), track.name);
    EXPECT_FALSE(file.tag()->artist().isEmpty());
    EXPECT_EQ(file.pictureList().size(), 1U);
    // The file's name carries the title's letters, not a code page's question marks.
    const std::string name = path_to_utf8(flacs.front().filename());
    EXPECT_EQ(name.find('?'), std::string::npos) << name;

    // config.json stays in %LOCALAPPDATA%\VeltranoCLI, nowhere else.
    ASSERT_TRUE(fs::exists(config_path));
    const json saved = json::parse(testing::read_all(config_path));
    EXPECT_EQ(saved.value("download_folder", ""), folder);
    EXPECT_FALSE(fs::exists(path_from_utf8(folder) / "config.json"));
}

// The configuration is written only when something in it changes: a relative
// download folder is made absolute beside the file, and the file written back
// where it was found.
TEST_F(WindowsConsole, ARelativeFolderIsResolvedAndSavedUnderLocalAppData) {
    const fs::path config_path = appdata / APP_NAME / "config.json";
    const std::string relative = "Glasba \xC3\x98";  // "Glasba Ø"
    testing::write_all(config_path, json{{"download_folder", relative}, {"client_id", CONFIRMED_CLIENT_ID}}.dump());
    const ConsoleRun run = run_console(root, "exit\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string expected = path_to_utf8(appdata / APP_NAME / path_from_utf8(relative));
    EXPECT_EQ(json::parse(testing::read_all(config_path)).value("download_folder", ""), expected);
    EXPECT_TRUE(fs::is_directory(path_from_utf8(expected))) << run.output;
}

}  // namespace
}  // namespace veltrano
#endif
