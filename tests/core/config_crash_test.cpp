// A process killed while saving never leaves a torn config.json.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "config/config_manager.h"

namespace fs = std::filesystem;
using veltrano::ConfigLocations;
using veltrano::ConfigManager;
using veltrano::ConfigValue;

namespace {

// A forked child saves a large setting over and over and is killed with SIGKILL at a random
// moment. After each kill, config.json must still parse as a whole object. The first set writes n
// = 0 with a 200000-byte blob.
TEST(ConfigCrash, KilledWhileSavingLeavesAWholeFile) {
    std::string pattern = (fs::temp_directory_path() / "config-crash-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = fs::canonical(pattern);
    const ConfigLocations locations{(root / "config.json").string(), "", (root / "dl").string()};
    ConfigManager(locations.default_config_path, locations).set("state", ConfigValue{{"n", 0}, {"blob", std::string(200000, 'a')}});

    // A fixed seed makes the random delays the same on every run.
    std::mt19937 rng(12345);
    long long last_n = 0;
    for (int round = 0; round < 20; ++round) {
        // The pipe tells the parent that the first save has finished, so the kill lands during
        // later saves, not while the child is still loading.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            ConfigManager config(locations.default_config_path, locations);
            long long n = config.get("state")["n"].get<long long>();
            bool told = false;
            // Bounded, so a child whose parent died still ends.
            for (int i = 0; i < 20000; ++i) {
                ++n;
                // Big enough that a plain rewrite would often be caught half done.
                config.set("state", ConfigValue{{"n", n}, {"blob", std::string(200000 + n % 997, 'a' + n % 26)}});
                if (!told) {
                    (void)!write(ready[1], "x", 1);
                    told = true;
                }
            }
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);
        close(ready[0]);
        // Waits a random 0 to 20 ms before the kill. If the child never reported, it is killed at
        // once and the round fails below.
        if (got == 1) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(got, 1) << "the saving child did not start";

        std::ifstream in(root / "config.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const ConfigValue stored = ConfigValue::parse(text.str(), nullptr, false);
        ASSERT_TRUE(stored.is_object()) << "round " << round << ": torn file";
        const long long n = stored["state"]["n"].get<long long>();
        const std::string blob = stored["state"]["blob"].get<std::string>();
        // Each child resumes from the stored n, so the value must never go backwards from one
        // round to the next.
        ASSERT_GE(n, last_n);
        ASSERT_EQ(blob, std::string(200000 + n % 997, 'a' + n % 26));
        // The default track_exists is still in the file, which shows each save writes the full
        // settings, defaults included.
        EXPECT_EQ(stored["track_exists"], "duplicate");
        last_n = n;
    }
    EXPECT_GT(last_n, 0);
    fs::remove_all(root);
}

}  // namespace
