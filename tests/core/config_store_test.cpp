// ConfigManager against real files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_manager.h"
#include "config/constants.h"
#include "platform/paths.h"
#include "errors.h"

#include "support/file_helpers.h"

namespace fs = std::filesystem;
using veltrano::ConfigLocations;
using veltrano::ConfigManager;
using veltrano::ConfigValue;
using veltrano::path_from_utf8;
using veltrano::path_to_utf8;

namespace {

using veltrano::testing::read_all;
using veltrano::testing::write_all;

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Sets name for the object's lifetime. The destructor puts the earlier value back, or unsets
    // the variable when old_ is empty. Only the name pointer is kept, so the name must outlive the
    // object.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        veltrano::testing::set_env(name, value);
    }
    ~ScopedEnv() {
        if (old_.empty()) veltrano::testing::unset_env(name_);
        else veltrano::testing::set_env(name_, old_);
    }

private:
    const char* name_;
    std::string old_;
};

class ConfigStoreTest : public ::testing::Test {
protected:
    // Each test gets its own canonical temporary folder holding separate data, legacy and
    // home/Downloads places, so no test reads or writes a real user config.
    void SetUp() override {
        root = fs::canonical(veltrano::testing::make_temp_folder("config-store-"));
        locations = ConfigLocations{(root / "data" / "config.json").string(), (root / "legacy" / "config.json").string(),
                                    (root / "home" / "Downloads" / "VeltranoCLI").string()};
    }
    void TearDown() override { fs::remove_all(root); }

    // An empty path opens the default location, locations.default_config_path, which is also the
    // only case where the legacy file is read.
    std::unique_ptr<ConfigManager> open(const std::string& path = "") {
        return std::make_unique<ConfigManager>(path, locations);
    }
    fs::path data_file() const { return locations.default_config_path; }
    // A file in the data folder that names a download folder inside root.
    void write_data_file(const std::string& members) {
        // dump turns the path into a quoted, escaped JSON string. members must begin with a comma,
        // for example ", \"key\": 1", or be empty.
        const std::string folder = ConfigValue((root / "dl").string()).dump();
        write_all(data_file(), "{\"download_folder\": " + folder + members + "}");
    }

    fs::path root;
    ConfigLocations locations;
};

TEST_F(ConfigStoreTest, FirstStartUsesDefaultsAndWritesNothingUntilTheFirstChange) {
    auto config = open();
    // On first start the store holds just three defaults. The download folder is created at once,
    // but no config file exists until something is changed.
    EXPECT_EQ(config->get("track_exists"), "duplicate");
    EXPECT_EQ(config->get("download_folder"), locations.default_download_folder);
    EXPECT_EQ(config->get("client_id"), veltrano::CONFIRMED_CLIENT_ID);
    EXPECT_TRUE(fs::is_directory(locations.default_download_folder));
    EXPECT_FALSE(fs::exists(data_file()));

    std::vector<std::string> keys;
    const ConfigValue snapshot = config->snapshot();
    for (const auto& [key, value] : snapshot.items()) keys.push_back(key);
    // snapshot lists keys in insertion order, not alphabetical; the file test below shows the same
    // order on disk.
    EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "download_folder", "track_exists"}));

    config->set("key_system", "camelot");
    ASSERT_TRUE(fs::exists(data_file()));
    // A fresh manager reads the value back, proving that set saved to disk.
    EXPECT_EQ(open()->get("key_system"), "camelot");
}

TEST_F(ConfigStoreTest, FileFormatIsFourSpaceIndentedAsciiWithSessionKeysLeftOut) {
    const std::string folder = path_to_utf8(root / path_from_utf8("Glasba \xC4\x8C\xC5\xBE"));  // "Glasba Čž"
    auto config = open();
    config->set("download_folder", folder);
    config->set("show_queue_toasts", false);
    config->set("password", "secret");
    config->set("download_quality_level", "3");
    config->set("key_system", nullptr);

    // The expected text shows four-space indent, the three defaults first and then the other keys
    // in the order they were set. password is left out, a null stays null, and non-ASCII in the
    // folder is written as escapes (dump with ensure_ascii true).
    const std::string expected = std::string("{\n") +
                                 "    \"client_id\": \"" + veltrano::CONFIRMED_CLIENT_ID + "\",\n" +
                                 "    \"download_folder\": " + ConfigValue(folder).dump(-1, ' ', true) + ",\n" +
                                 "    \"track_exists\": \"duplicate\",\n" +
                                 "    \"show_queue_toasts\": false,\n" +
                                 "    \"download_quality_level\": \"3\",\n" +
                                 "    \"key_system\": null\n" +
                                 "}";
    EXPECT_EQ(read_all(data_file()), expected);
    EXPECT_EQ(open()->get("download_folder"), folder);
    // Setting the download folder also creates it on disk.
    EXPECT_TRUE(fs::is_directory(path_from_utf8(folder)));
}

TEST_F(ConfigStoreTest, LegacyFileIsCopiedOnlyForTheDefaultPath) {
    const std::string legacy =
        ConfigValue{{"download_folder", (root / "dl").string()}, {"key_system", "openkey"}, {"password", "pw"}}.dump();
    write_all(locations.legacy_config_path, legacy);

    // An explicit path ignores the legacy file entirely: the value is absent and no default file
    // is made.
    auto explicit_path = open((root / "other" / "config.json").string());
    EXPECT_EQ(explicit_path->get("key_system"), nullptr);
    EXPECT_FALSE(fs::exists(data_file()));

    auto config = open();
    // The default path takes the legacy settings and copies them into the data folder without
    // session keys. The legacy file is left byte-for-byte unchanged.
    EXPECT_EQ(config->get("key_system"), "openkey");
    ASSERT_TRUE(fs::exists(data_file()));
    const auto stored = ConfigValue::parse(read_all(data_file()));
    EXPECT_EQ(stored.value("key_system", ""), "openkey");
    EXPECT_FALSE(stored.contains("password"));
    EXPECT_EQ(read_all(locations.legacy_config_path), legacy);
}

TEST_F(ConfigStoreTest, SessionOnlyKeysNeverStayInMemoryOrOnDisk) {
    // password and access_token are dropped at load, and the file is rewritten right away without
    // them, since no set runs before the check. Ordinary keys stay.
    write_data_file(", \"password\": \"pw\", \"access_token\": \"tok\", \"key_system\": \"camelot\"");
    auto config = open();
    EXPECT_FALSE(config->snapshot().contains("password"));
    EXPECT_FALSE(config->snapshot().contains("access_token"));
    const auto stored = ConfigValue::parse(read_all(data_file()));
    EXPECT_FALSE(stored.contains("password"));
    EXPECT_FALSE(stored.contains("access_token"));
    EXPECT_EQ(stored.value("key_system", ""), "camelot");

    // Session keys read as absent, so get returns the fallback. set on one of them is ignored both
    // in memory and on disk.
    EXPECT_EQ(config->get("password", "fallback"), "fallback");
    EXPECT_FALSE(config->get_bool("refresh_token", false));
    config->set("username", "bob");
    EXPECT_FALSE(config->snapshot().contains("username"));
    EXPECT_EQ(read_all(data_file()).find("bob"), std::string::npos);
}

TEST_F(ConfigStoreTest, DownloadFolderIsNormalised) {
    fs::create_directories(root / "data" / "real");
#ifndef _WIN32  // Wine makes no symbolic links
    fs::create_directory_symlink(root / "data" / "real", root / "data" / "link");
#endif
    auto config = open();
#ifdef _WIN32
    // The variable is set after open, so the test relies on ~ being expanded from it when set
    // runs, not at construction.
    ScopedEnv home("USERPROFILE", (root / "home").string());
#else
    ScopedEnv home("HOME", (root / "home").string());
#endif

    struct Case {
        ConfigValue value;
        std::string stored;
    };
    // A relative name is taken against the config file's folder root/data. ~ expands from the home
    // variable, and both the empty string and null fall back to the default folder. Each set also
    // saves, and the file is checked as well.
    const std::vector<Case> cases{
        {"music", (root / "data" / "music").string()},
#ifndef _WIN32
        {"link/sub", (root / "data" / "real" / "sub").string()},               // relative: links resolved
        {(root / "data" / "link").string(), (root / "data" / "link").string()},  // absolute: kept
#endif
        {"~/Music", (root / "home" / "Music").string()},
        {"", locations.default_download_folder},
        {nullptr, locations.default_download_folder},
    };
    for (const auto& c : cases) {
        config->set("download_folder", c.value);
        EXPECT_EQ(config->get("download_folder"), c.stored) << c.value.dump();
        EXPECT_EQ(ConfigValue::parse(read_all(data_file()))["download_folder"], c.stored);
    }
}

TEST_F(ConfigStoreTest, RelativeStoredFolderIsFixedAtStart) {
    // A relative folder already in the file is made absolute at load, the folder is created, and
    // the file is rewritten. download_folder stays the first member.
    write_all(data_file(), R"({"download_folder": "songs", "key_system": "camelot"})");
    auto config = open();
    const std::string expected = (root / "data" / "songs").string();
    EXPECT_EQ(config->get("download_folder"), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    const auto stored = ConfigValue::parse(read_all(data_file()));
    EXPECT_EQ(stored["download_folder"], expected);
    EXPECT_EQ(stored.begin().key(), "download_folder");  // order kept
}

// A damaged file gives the defaults and is moved aside, byte for byte, by the
// first save (an empty one is no loss and just replaced).
TEST_F(ConfigStoreTest, DamagedFileGivesDefaultsAndIsKeptAsideByTheFirstSave) {
    // 200000 unmatched-depth brackets must be reported as nesting too deep rather than overflowing
    // the parser.
    const std::string deep = "{\"key_system\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    // Each case pairs content with its damaged_reason. The empty file has no reason, so nothing is
    // kept aside and the first save simply replaces it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[1, 2]", "it holds no settings object"}, {"not json {", "it is not JSON"},
        {"\"text\"", "it holds no settings object"}, {"", ""},
        {"{\"a\": 1", "it is not JSON"},         {"\xEF\xBB", "it is not JSON"},
        {deep, "it is nested too deeply"},
    };
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(content.substr(0, 40));
        fs::remove(data_file());
        write_all(data_file(), content);
        auto config = open();
        // Whatever the damage, the loaded settings are exactly the defaults.
        EXPECT_EQ(config->snapshot(), config->default_data());
        EXPECT_EQ(config->damaged_reason(), reason);
        EXPECT_TRUE(read_all(data_file()) == content) << "untouched until the first save";
        config->set("key_system", "camelot");
        const auto stored = ConfigValue::parse(read_all(data_file()));
        EXPECT_EQ(stored.value("key_system", ""), "camelot");
        EXPECT_EQ(stored.value("track_exists", ""), "duplicate");
        const std::string kept = config->damaged_kept_as();
        EXPECT_EQ(kept.empty(), reason.empty());
        if (!kept.empty()) {
            EXPECT_TRUE(read_all(kept) == content) << "kept byte for byte";
            // The kept copy's file name contains "config.json.damaged-" followed by a suffix. It
            // is removed here so the next case starts clean.
            EXPECT_NE(fs::path(kept).filename().string().find("config.json.damaged-"), std::string::npos) << kept;
            fs::remove(kept);
        }
        config->set("key_system", "open_key");
        // The second save moves nothing again, and damaged_kept_as still reports the first copy.
        EXPECT_EQ(config->damaged_kept_as(), kept) << "kept once";
    }
}

// A folder where config.json should be: every save failed on it, and the
// store did not say why. It is damaged like any unreadable file and moved
// aside, whole, by the first save.
TEST_F(ConfigStoreTest, FolderInPlaceOfTheFileIsKeptAsideByTheFirstSave) {
    // A folder holding a file stands where config.json belongs. The save must move the whole
    // folder aside, with its contents intact, before writing the new file.
    fs::create_directories(root / "data" / "config.json");
    write_all(root / "data" / "config.json" / "inside.txt", "kept");
    auto config = open();
    EXPECT_EQ(config->snapshot(), config->default_data());
    EXPECT_EQ(config->damaged_reason(), "it is a folder, not a file");

    config->set("key_system", "camelot");
    EXPECT_EQ(ConfigValue::parse(read_all(data_file())).value("key_system", ""), "camelot");
    const std::string kept = config->damaged_kept_as();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(read_all(fs::path(kept) / "inside.txt"), "kept");
}

// A download folder of another type than text was taken as a folder name
// ("5", "true", "[\"a\"]") beside config.json; it reads as the default.
TEST_F(ConfigStoreTest, DownloadFolderThatIsNoTextReadsAsTheDefault) {
    // Number, boolean, array and object values of download_folder all read as the default.
    for (const std::string stored : {"5", "true", "[\"music\"]", "{\"path\": \"music\"}"}) {
        SCOPED_TRACE(stored);
        write_all(data_file(), "{\"download_folder\": " + stored + ", \"key_system\": \"camelot\"}");
        auto config = open();
        EXPECT_EQ(config->get("download_folder"), locations.default_download_folder);
        EXPECT_EQ(config->get("key_system"), "camelot") << "the other settings stay";
        // root/data holds only config.json, so no folder named after the value was created.
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "data"), fs::directory_iterator()), 1)
            << "no folder made beside config.json";
    }
}

TEST_F(ConfigStoreTest, BooleanReading) {
    struct Case {
        ConfigValue value;
        bool expected;
    };
    const std::vector<Case> cases{
        {true, true},     {false, false},      {1, true},        {0, false},      {-3, true},
        {0.0, false},     {0.5, true},         {"yes", true},    {" ON ", true},  {"\tEnabled\n", true},
        {"True", true},   {"1", true},         {"no", false},    {"0", false},    {"off", false},
        {"", false},      {"maybe", false},    {nullptr, false}, {ConfigValue::array(), false},
    };
    // Numbers count as true when nonzero. Strings are trimmed and case-folded, and "yes", "on",
    // "enabled", "true" and "1" are true. Everything else, including the empty string, null and
    // arrays, is false. Both default arguments give the same result, so the default is not used
    // for values that are present.
    for (const auto& c : cases) {
        EXPECT_EQ(veltrano::_config_bool(c.value), c.expected) << c.value.dump();
        EXPECT_EQ(veltrano::_config_bool(c.value, true), c.expected) << c.value.dump();
    }

    auto config = open();
    config->set("show_queue_toasts", "no");
    EXPECT_FALSE(config->get_bool(veltrano::settings::SHOW_QUEUE_TOASTS));
    // An absent key takes its own default from the settings table: true for this one, false for
    // AUTO_START_QUEUE_ON_ADDED.
    EXPECT_TRUE(config->get_bool(veltrano::settings::CONFIRM_QUEUE_DESTRUCTIVE_ACTIONS));  // absent
    EXPECT_FALSE(config->get_bool(veltrano::settings::AUTO_START_QUEUE_ON_ADDED));
}

TEST_F(ConfigStoreTest, NullEmptyAndAbsentValuesAreDistinguished) {
    auto config = open();
    config->set("shortcut_nav_queue", nullptr);
    config->set("shortcut_nav_search", "");
    config->set("shortcut_url_input", "  Ctrl+K ");
    config->set("track_filename_template", nullptr);

    // A stored null is returned as null, not replaced by the fallback. Only a key that is absent
    // gets the fallback.
    EXPECT_EQ(config->get("track_filename_template", "fallback"), nullptr);
    EXPECT_EQ(config->get("missing", "fallback"), "fallback");
    // get_string on an unset key gives its table default. get_shortcut turns both null and "" into
    // "", trims whitespace, and gives the table default only for a key that was never set.
    EXPECT_EQ(config->get_string(veltrano::settings::RELEASE_DIRECTORY_TEMPLATE), "{label}/{name} ({year})");
    EXPECT_EQ(config->get_shortcut(veltrano::settings::SHORTCUT_NAV_QUEUE), "");
    EXPECT_EQ(config->get_shortcut(veltrano::settings::SHORTCUT_NAV_SEARCH), "");
    EXPECT_EQ(config->get_shortcut(veltrano::settings::SHORTCUT_URL_INPUT), "Ctrl+K");
    EXPECT_EQ(config->get_shortcut(veltrano::settings::SHORTCUT_QUEUE_ALL), "Ctrl+Shift+Return");
}

TEST_F(ConfigStoreTest, RemoveSavesOnlyWhenTheKeyWasPresent) {
    auto config = open();
    // Removing an absent key saves nothing, so the file still doesn't exist. Removing a present
    // key saves, and the key is gone on disk and in memory.
    config->remove("key_system");
    EXPECT_FALSE(fs::exists(data_file()));
    config->set("key_system", "camelot");
    config->remove("key_system");
    EXPECT_FALSE(ConfigValue::parse(read_all(data_file())).contains("key_system"));
    EXPECT_FALSE(config->snapshot().contains("key_system"));
}

TEST_F(ConfigStoreTest, WriteFailuresReachTheCaller) {
    // A plain file sits where a parent folder is needed, so writing below it must fail.
    write_all(root / "blocker", "a file, not a folder");
    auto config = open((root / "blocker" / "config.json").string());  // nothing written yet
    // For an explicit path the constructor writes nothing and succeeds. The failure shows up on
    // the first set, as a VeltranoError.
    EXPECT_THROW(config->set("key_system", "camelot"), veltrano::VeltranoError);

    locations.default_download_folder = (root / "blocker" / "dl").string();
    // The constructor creates the download folder, so a folder it cannot create makes construction
    // itself throw.
    EXPECT_THROW(open(), veltrano::VeltranoError);
}

TEST_F(ConfigStoreTest, SavesKeepAPrivateFilePrivate) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits; the profile folder's access list keeps them private";
#endif
    write_data_file("");
    // The file is made owner read and write only before opening. After a save, its mode must be
    // exactly that, so the file that replaces it keeps the mode.
    fs::permissions(data_file(), fs::perms::owner_read | fs::perms::owner_write);
    auto config = open();
    config->set("key_system", "camelot");
    EXPECT_EQ(fs::status(data_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigStoreTest, ParallelWritersAndReadersLoseNothing) {
    auto config = open();
    std::vector<std::thread> threads;
    // Four threads each set their own key 25 times while also reading. Every thread's last write
    // is 24, so the file must end with all four at 24: no key lost and no older value written
    // last.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&config, t] {
            for (int i = 0; i < 25; ++i) {
                config->set("writer_" + std::to_string(t), i);
                (void)config->get_bool("writer_0", false);
                (void)config->snapshot();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto stored = ConfigValue::parse(read_all(data_file()));
    for (int t = 0; t < 4; ++t) EXPECT_EQ(stored["writer_" + std::to_string(t)], 24);
}

}  // namespace
