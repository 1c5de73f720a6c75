// The window killed with SIGKILL during a 50-track run against the demo
// store and started again, until the run completes: every track ends on disk
// exactly once, no temporary is left, each file has one history record, and
// each restart restores exactly the tracks whose files are missing.
#ifdef VELTRANO_QUEUE_CRASH_CHILD
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "config/constants.h"
#include "platform/child_process.h"
#include "support/file_helpers.h"
#include "support/portable.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Each of these tracks must end with exactly one complete file and one history record.
constexpr int TRACKS = 50;

// The child's output, read on a thread of its own.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) : process_(argv) {
        // Appends each line the child prints to lines_ under mutex_ until read_line returns
        // nothing; the jthread's stop token lets destruction end a blocked read.
        reader_ = std::jthread([this](std::stop_token stop) {
            while (auto line = process_.read_line(stop)) {
                std::lock_guard lock(mutex_);
                lines_.push_back(*line);
            }
        });
    }
    // Kills and reaps the child first; reader_, declared last, is then destroyed before the
    // members it uses, which stops and joins the thread.
    ~Child() {
        process_.kill();
        process_.wait();
    }
    // The first line starting with `prefix`, waiting up to `timeout`.
    std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                // Scans every line from the start, so a line read before this call still matches,
                // even one an earlier call already returned.
                for (const auto& line : lines_)
                    if (line.rfind(prefix, 0) == 0) return line;
            }
            // Once the child has exited, the reader gets 100 ms to store the last output, the
            // lines are scanned once more, and the wait ends without running on to the deadline.
            if (process_.wait_for(0ms)) {
                std::this_thread::sleep_for(100ms);
                std::lock_guard lock(mutex_);
                for (const auto& line : lines_)
                    if (line.rfind(prefix, 0) == 0) return line;
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    void kill() { process_.kill(); }
    std::optional<int> wait_for(std::chrono::milliseconds timeout) { return process_.wait_for(timeout); }
    // Everything read so far, one line per row, for assertion messages.
    std::string output() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all;
    }

private:
    veltrano::ChildProcess process_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::jthread reader_;
};

// Track id -> the complete files named with it (".flac", temporaries excluded).
std::map<long long, std::vector<fs::path>> files_by_id(const fs::path& folder, const std::set<long long>& ids) {
    std::map<long long, std::vector<fs::path>> found;
    std::error_code ec;
    // The error code only goes to the constructor: a missing folder gives an end iterator and an
    // empty result.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        if (it->path().extension() != ".flac") continue;
        // An id matches by its bracketed form, so "[5]" is not found in a name holding "[15]"; a
        // name holding several ids is listed under each of them.
        for (long long id : ids)
            if (name.find("[" + std::to_string(id) + "]") != std::string::npos) found[id].push_back(it->path());
    }
    return found;
}

// Names, not paths, of every entry at any depth whose name starts with ".veltrano-" or ends with
// ".part".
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".veltrano-", 0) == 0 || name.ends_with(".part")) out.push_back(name);
    }
    return out;
}

std::set<long long> parse_ids(const std::string& line) {
    std::set<long long> ids;
    // Expects the line to start with "restored "; the rest is split on commas with empty items
    // skipped, so "restored 3,7," gives {3, 7} and "restored " alone gives an empty set. A
    // non-numeric item makes std::stoll throw.
    std::stringstream rest(line.substr(std::string("restored ").size()));
    std::string item;
    while (std::getline(rest, item, ','))
        if (!item.empty()) ids.insert(std::stoll(item));
    return ids;
}

TEST(QueueCrash, KilledWindowFinishesEveryTrackExactlyOnceAfterRestarts) {
    const fs::path root = veltrano::testing::make_temp_folder("queue-crash-");
    const fs::path dl = root / "dl";
    const fs::path home = root / "home";
    fs::create_directories(dl);
    fs::create_directories(home);

    veltrano::demo::DemoStoreOptions options;
    // 400 catalogue tracks leave room for fifty that pass the filter below, and the short clips
    // keep each download brief.
    options.tracks = 400;
    options.clips = 3;
    options.clip_min_seconds = 3.0;
    options.clip_max_seconds = 5.0;
    options.media_dir = root / "media";
    veltrano::demo::DemoStore store(options);
    store.start();

    // Fifty plain tracks: a release that is no pre-order, names of ordinary length.
    const auto& catalogue = store.catalogue();
    json chosen = json::array();
    std::set<long long> ids;
    for (const auto& t : catalogue.tracks()) {
        if (static_cast<int>(chosen.size()) == TRACKS) break;
        // Skips any track with a quirk, and tracks whose name or mix name is long.
        if (t.quirks != 0 || t.name.size() > 60 || t.mix_name.size() > 40) continue;
        const auto* release = catalogue.release(t.release_id);
        if (release == nullptr || release->is_preorder) continue;
        chosen.push_back(catalogue.track_json(t, store.base_url()));
        ids.insert(t.id);
    }
    // Fails at once if the catalogue held fewer than fifty suitable tracks.
    ASSERT_EQ(static_cast<int>(chosen.size()), TRACKS);
    veltrano::testing::write_all(root / "tracks.json", chosen.dump());
    const fs::path config = home / "config.json";
    veltrano::testing::write_all(config, json{{"download_folder", dl.string()},
                                              {"client_id", veltrano::CONFIRMED_CLIENT_ID},
                                              {"auto_start_queue_on_added", true},
                                              {"allow_os_notifications", false},
                                              {"confirm_queue_destructive_actions", false}}
                                             .dump());

    // Runs the child through env so its home, configuration folders and store addresses all point
    // into root, with no display; mode is "first" for the initial run and "resume" for each
    // restart.
    const auto start = [&](const std::string& mode) {
        return std::make_unique<Child>(std::vector<std::string>{
            "env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "VELTRANO_CLI_HOME=" + home.string(), "VELTRANO_API_BASE_URL=" + store.api_url(),
            "VELTRANO_WEB_BASE_URL=" + store.base_url(), "QT_QPA_PLATFORM=offscreen", VELTRANO_QUEUE_CRASH_CHILD,
            config.string(), (root / "tracks.json").string(), mode});
    };
    // Counts tracks with at least one complete file, not files.
    const auto complete_count = [&] { return static_cast<int>(files_by_id(dl, ids).size()); };
    // Kills once `target` tracks are on disk (or the run ends), after a random extra wait.
    std::mt19937 rng(20260301);
    // Polls every 5 ms until target tracks are complete, the child exits or 120 s pass, then waits
    // 0 to 399 ms more so the kill lands at varying points of a download; the fixed seed repeats
    // the same waits on each run.
    const auto kill_at = [&](Child& child, int target) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (complete_count() < target && std::chrono::steady_clock::now() < deadline && !child.wait_for(0ms))
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
        child.kill();
        // Waits up to 10 s for the exit; the result is not checked.
        child.wait_for(10s);
    };

    {
        auto child = start("first");
        ASSERT_TRUE(child->wait_line("started", 60s)) << child->output();
        // Killed after eight complete tracks, leaving a partly finished run.
        kill_at(*child, 8);
    }
    const int after_first = complete_count();
    // If all fifty were already on disk, the restarts would test nothing.
    EXPECT_LT(after_first, TRACKS) << "the first run ended before the kill";

    // Restart and kill again twice, then let the last run end.
    for (int round = 0; round < 3; ++round) {
        // Computed before the child starts, so this is the disk state the restart finds.
        std::set<long long> missing;
        const auto present = files_by_id(dl, ids);
        const std::vector<std::string> leftovers = temporaries(dl);
        for (long long id : ids)
            if (!present.count(id)) missing.insert(id);
        auto child = start("resume");
        const auto restored_line = child->wait_line("restored", 60s);
        ASSERT_TRUE(restored_line) << child->output();
        // The restore must bring back exactly the tracks without a complete file, no more and no
        // fewer.
        EXPECT_EQ(parse_ids(*restored_line), missing) << "round " << round;
        std::printf("[queue crash] restart %d: %zu of %d on disk, %zu restored, %zu temporaries before the restart\n",
                    round + 1, present.size(), TRACKS, parse_ids(*restored_line).size(), leftovers.size());
        if (missing.empty()) {
            // Nothing to resume: the restore writes the emptied queue off the
            // window's thread; wait for that write before the child goes.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < deadline) {
                // Parsed without exceptions: a missing or half-written file gives a discarded
                // value that fails the check, and polling goes on for up to 30 s.
                const json saved = json::parse(veltrano::testing::read_all(home / "queue.json"), nullptr, false);
                if (saved.is_object() && saved.contains("entries") && saved["entries"].empty()) break;
                std::this_thread::sleep_for(50ms);
            }
            // Nothing is left to run, so the remaining rounds are skipped.
            break;
        }
        // Rounds 0 and 1 kill after six more tracks; round 2 must print "complete" within 180 s
        // and then exit on its own.
        if (round < 2) {
            kill_at(*child, complete_count() + 6);
        } else {
            ASSERT_TRUE(child->wait_line("complete", 180s)) << child->output();
            ASSERT_TRUE(child->wait_for(30s).has_value());
        }
    }

    // Every track on disk exactly once, no temporaries left.
    const auto present = files_by_id(dl, ids);
    for (long long id : ids) {
        const auto found = present.find(id);
        ASSERT_NE(found, present.end()) << "track " << id << " is missing";
        // A second file for an id means the track was downloaded again after a restart.
        EXPECT_EQ(found->second.size(), 1u) << "track " << id << " is on disk more than once";
    }
    EXPECT_EQ(temporaries(dl), std::vector<std::string>{});
    // One history record per file.
    const json history = json::parse(veltrano::testing::read_all(home / ".veltrano_downloader_pro" / "history_cache.json"));
    std::map<long long, int> records;
    for (const json& row : history["downloads"]) {
        // A row without track_id is counted under 0, which is not in ids, so it escapes the count
        // check below.
        const long long id = row.value("track_id", 0LL);
        ++records[id];
        EXPECT_TRUE(fs::exists(row.value("file_path", std::string()))) << id;
    }
    // records[id] is 0 for an id with no row, which fails here as a missing record.
    for (long long id : ids) EXPECT_EQ(records[id], 1) << "track " << id;
    // The last run left an empty queue behind.
    const json queue = json::parse(veltrano::testing::read_all(home / "queue.json"));
    EXPECT_TRUE(queue["entries"].empty());

    store.stop();
    std::error_code ec;
    // Clean-up errors are ignored through the error code.
    fs::remove_all(root, ec);
}

}  // namespace
#endif
