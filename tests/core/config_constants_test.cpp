// Module constants: store addresses, data folder rule, quality and settings tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "config/config_manager.h"
#include "config/constants.h"
#include "config/settings_keys.h"
#include "errors.h"

namespace fs = std::filesystem;

namespace {

// Records each listed variable at construction and puts it back on destruction: it is restored to
// its old value if it was set, or removed if it was not. The was_set flag tells an unset variable
// apart from one set to the empty string.
class EnvRestorer {
public:
    explicit EnvRestorer(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // Only the name pointer is stored, so the names must outlive the restorer, as string
            // literals do.
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
        }
    }
    ~EnvRestorer() {
        for (const auto& s : saved_) {
            if (s.was_set) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

TEST(ConfigConstants, StoreAddressesAreParsed) {
    struct Case {
        std::string url, base_url, host, origin;
    };
    const std::vector<Case> cases{
        {"https://api.veltrano.com/v4", "https://api.veltrano.com/v4", "api.veltrano.com", "https://api.veltrano.com"},
        {"http://127.0.0.1:5000/v4/", "http://127.0.0.1:5000/v4", "127.0.0.1:5000", "http://127.0.0.1:5000"},
        {"https://API.Example.com:443/v4", "https://API.Example.com:443/v4", "api.example.com",
         "https://api.example.com"},
        {"http://localhost:80", "http://localhost:80", "localhost", "http://localhost"},
        {"http://[::1]:8080/a/b//", "http://[::1]:8080/a/b", "[::1]:8080", "http://[::1]:8080"},
    };
    // Each case traces one rule. Trailing slashes are dropped from base_url ("/v4/" becomes "/v4",
    // "/a/b//" becomes "/a/b"). host and origin are lower-cased while base_url keeps its case. A
    // default port, 443 for https or 80 for http, is left out of host and origin but stays in
    // base_url.
    for (const auto& c : cases) {
        const auto address = veltrano::_parse_store_address(c.url, "TEST_VAR");
        EXPECT_EQ(address.base_url, c.base_url) << c.url;
        EXPECT_EQ(address.host, c.host) << c.url;
        EXPECT_EQ(address.origin, c.origin) << c.url;
    }
    // The parser must reject: a scheme other than http or https, a missing scheme, a missing host,
    // port 0, a port above 65535, user info, a query, and a port that is not a number.
    for (const std::string bad : {"ftp://host/v4", "127.0.0.1:5000/v4", "http://", "http://host:0/", "http://host:99999",
                                  "http://user@host/v4", "http://host/v4?x=1", "http://host:abc"}) {
        try {
            veltrano::_parse_store_address(bad, "VELTRANO_API_BASE_URL");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const veltrano::VeltranoError& error) {
            // The message must name the variable passed in, so the user knows which setting holds
            // the bad value.
            EXPECT_NE(std::string(error.what()).find("VELTRANO_API_BASE_URL"), std::string::npos);
        }
    }
}

// Constants are computed once per process, so the overrides are checked in a
// fresh copy of this test binary.
TEST(ConfigConstantsDeathTest, EnvironmentOverridesTheStoreAndDataFolder) {
    // The threadsafe style starts this binary afresh for the death test instead of forking the
    // running process. The fresh copy computes the constants from the variables set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnvRestorer restore({"VELTRANO_API_BASE_URL", "VELTRANO_WEB_BASE_URL", "VELTRANO_CLI_HOME"});
    setenv("VELTRANO_API_BASE_URL", "http://127.0.0.1:5000/v4/", 1);
    setenv("VELTRANO_WEB_BASE_URL", "http://www.127.0.0.1.nip:5001/", 1);
    // The "/../" path must come back as the plain folder, so the data folder is normalised before
    // use.
    setenv("VELTRANO_CLI_HOME", "/tmp/veltrano-home-test/../veltrano-home-test", 1);
    // Mismatches are collected, printed to stderr and turned into exit code 1. The empty stderr
    // pattern accepts any output, so the exit code alone decides the result.
    EXPECT_EXIT(
        {
            std::string problems;
            auto check = [&](const std::string& got, const std::string& want) {
                if (got != want) problems += "got '" + got + "' want '" + want + "'\n";
            };
            check(veltrano::API_BASE_URL(), "http://127.0.0.1:5000/v4");
            check(veltrano::API_HOST(), "127.0.0.1:5000");
            check(veltrano::API_ORIGIN(), "http://127.0.0.1:5000");
            check(veltrano::WEB_BASE_URL(), "http://www.127.0.0.1.nip:5001");
            check(veltrano::WEB_DOMAIN(), "127.0.0.1.nip:5001");
            check(veltrano::APP_DATA_DIR(), "/tmp/veltrano-home-test");
            check(veltrano::DEFAULT_CONFIG_PATH(), "/tmp/veltrano-home-test/config.json");
            std::cerr << problems;
            std::exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Checks which setting wins. VELTRANO_CLI_HOME comes first, with ~ expanded from HOME and symbolic
// links resolved. When it is empty or unset, XDG_CONFIG_HOME plus "veltrano-cli" is used. With
// neither, the folder is HOME/.config/veltrano-cli.
TEST(ConfigConstants, DataFolderRule) {
    EnvRestorer restore({"VELTRANO_CLI_HOME", "XDG_CONFIG_HOME", "HOME"});
    std::string pattern = (fs::temp_directory_path() / "config-home-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // canonical resolves any link in the temporary path itself, so the expected values match an
    // answer whose links have been resolved.
    const fs::path home = fs::canonical(pattern);
    fs::create_directories(home / "real");
    fs::create_directory_symlink(home / "real", home / "link");
    setenv("HOME", home.c_str(), 1);

    setenv("VELTRANO_CLI_HOME", "~/link/app", 1);
    EXPECT_EQ(veltrano::_default_app_dir(), (home / "real" / "app").string());

    // Set but empty counts the same as unset, so the XDG rule applies.
    setenv("VELTRANO_CLI_HOME", "", 1);
    setenv("XDG_CONFIG_HOME", "~/xdg", 1);
    EXPECT_EQ(veltrano::_default_app_dir(), (home / "xdg" / "veltrano-cli").string());

    unsetenv("VELTRANO_CLI_HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(veltrano::_default_app_dir(), (home / ".config" / "veltrano-cli").string());
    fs::remove_all(home);
}

TEST(ConfigConstants, QualityAndSettingsTables) {
    EXPECT_EQ(veltrano::quality_row("low").dl, "96k-aac");
    EXPECT_EQ(veltrano::quality_row("medium").dl, "128k-aac");
    EXPECT_EQ(veltrano::quality_row("lossless").ext, ".flac");
    EXPECT_EQ(veltrano::quality_row("ultra").dl, "256k-aac");
    EXPECT_EQ(veltrano::quality_row("ultra").ext, ".m4a");

    // Level strings are trimmed. "0", "1" and "2" map to low, medium and high, while 3, any higher
    // number and the empty string all map to lossless.
    const std::vector<std::pair<std::string, std::string>> levels{
        {"0", "low"}, {"1", "medium"}, {" 2 ", "high"}, {"3", "lossless"}, {"4", "lossless"}, {"7", "lossless"},
        {"", "lossless"}};
    for (const auto& [level, quality] : levels) EXPECT_EQ(veltrano::quality_for_download_level(level), quality);

    // Values are trimmed and case-folded. "error" is read as "duplicate", and the unknown window
    // mode "full" falls back to "adaptive".
    EXPECT_EQ(veltrano::track_exists_policy(" ERROR "), "duplicate");
    EXPECT_EQ(veltrano::track_exists_policy("Skip"), "skip");
    EXPECT_EQ(veltrano::startup_window_mode(" Maximized"), "maximized");
    EXPECT_EQ(veltrano::startup_window_mode("full"), "adaptive");

    // Each key must start with "shortcut_": rfind at position 0 is a prefix test. The set drops
    // repeats, so a size of 16 means 16 distinct keys.
    std::set<std::string> keys;
    for (const auto& shortcut : veltrano::settings::SHORTCUTS) {
        EXPECT_EQ(std::string(shortcut.key).rfind("shortcut_", 0), 0u);
        keys.insert(shortcut.key);
    }
    EXPECT_EQ(keys.size(), 16u);
    // Checks only the length and that every character is a letter or digit; the value itself is
    // not compared.
    const std::string client_id = veltrano::CONFIRMED_CLIENT_ID;
    EXPECT_EQ(client_id.size(), 40u);
    for (char c : client_id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
}

}  // namespace
