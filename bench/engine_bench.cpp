// The download engine against bare ffmpeg: the same tracks fetched from a
// local store by the engine with 8 workers, and by a pool of 8 bare
// `ffmpeg -c copy` commands kept busy (the next starts as soon as one ends,
// as `xargs -P8` does). Both with fast media and with media the store sends
// slowly (a throttled connection). The bare commands use the engine's own
// output options (log level, muxer), so the ratio is what the engine adds. Prints the time ratios and the peak RSS
// of this process and of its children.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "downloader/downloader.h"
#include "platform/child_process.h"
#include "support/file_helpers.h"
#include "support/generated_media.h"
#include "support/local_server.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace veltrano;

// Each run enqueues 24 tracks with ids from first_id up, so the fast run uses 1000 to 1023 and the
// slow run uses 2000 to 2023. Both ranges stay on their own side of the 2000 split that the
// store's handler checks.
constexpr int kTracks = 24;
constexpr int kWorkers = 8;
// Slow media: this many bytes every 20 ms (about 400 KB/s per transfer).
constexpr std::size_t kSlowChunk = 8192;

// Both paths serve the same generated bytes. Only the slow path sends them through a throttled
// content provider.
const char* media_path(bool slow) { return slow ? "/media/slow.flac" : "/media/x.flac"; }

struct Bench {
    fs::path root;
    std::string flac;
    veltrano::testing::LocalServer store;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<VeltranoAPI> api;

    Bench() {
        // The process id in the folder name keeps two runs at once from sharing or deleting each
        // other's files.
        root = fs::temp_directory_path() / ("veltrano-engine-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "dl");
        veltrano::testing::generate_audio((root / "x.flac").string(), 30.0);
        flac = veltrano::testing::read_all((root / "x.flac").string());
        std::ofstream(root / "config.json")
            << json{{"client_id", "bench"}, {"download_folder", (root / "dl").string()}}.dump();
        config = std::make_unique<ConfigManager>((root / "config.json").string());
        // 32 handler threads is more than the 8 transfers plus their download-link requests, so a
        // slow transfer sleeping in its provider does not keep another request waiting for a
        // thread.
        store.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
        // Track ids from 2000 on get the slow media.
        store.server().Get(R"(/v4/catalog/tracks/(\d+)/download/)", [this](const httplib::Request& req, httplib::Response& res) {
            // For example, id 2005 gets the slow path and id 1005 gets the fast one.
            const bool slow = std::stoll(req.matches[1].str()) >= 2000;
            res.set_content(json{{"location", store.base_url() + media_path(slow)}}.dump(), "application/json");
        });
        store.server().Get("/media/slow.flac", [this](const httplib::Request&, httplib::Response& res) {
            // Each call sleeps 20 ms and then writes from offset at most 8192 bytes, with the last
            // chunk clamped to what is left. That gives 8192 bytes per 20 ms, about 409,600 bytes
            // a second for each transfer.
            res.set_content_provider(flac.size(), "audio/flac", [this](size_t offset, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::size_t n = std::min(kSlowChunk, flac.size() - offset);
                return sink.write(flac.data() + offset, n);
            });
        });
        store.server().Get("/media/x.flac", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(flac, "audio/flac");
        });
        store.start();
        api = std::make_unique<VeltranoAPI>(*config, StoreAddresses{store.base_url() + "/v4", "bench.test"});
    }
    ~Bench() {
        // The engine's client is released before the store stops, and the folder is removed last.
        api.reset();
        store.stop();
        fs::remove_all(root);
    }
    // The bare commands pass -n, which refuses to overwrite, so without clearing, a second
    // iteration would find its outputs already there.
    void clear_output() {
        fs::remove_all(root / "dl");
        fs::create_directories(root / "dl");
    }
};

// g_bench is set in main before any benchmark runs. The arrays are indexed by slow (0 fast, 1
// slow) and keep the last iteration's seconds.
Bench* g_bench = nullptr;
double g_engine_seconds[2] = {0, 0};
double g_bare_seconds[2] = {0, 0};

void BM_Engine(benchmark::State& state) {
    const bool slow = state.range(0) != 0;
    const long long first_id = slow ? 2000 : 1000;
    for (auto _ : state) {
        g_bench->clear_output();
        const auto start = std::chrono::steady_clock::now();
        // The engine is built inside the timed span, so its start-up counts toward the ratio.
        Downloader engine(*g_bench->api, *g_bench->config);
        engine.start(kWorkers);
        for (int i = 0; i < kTracks; ++i)
            engine.enqueue(json{{"id", first_id + i}, {"name", "T"}, {"length_ms", 30000}}, "lossless");
        // This polls every 2 ms. A track counts as finished once its status holds a string; any
        // string other than "Done" marks the run as failed but still counts, so the loop ends.
        for (;;) {
            int done = 0;
            for (const auto& [id, status] : engine.active_downloads())
                if (const auto* text = std::get_if<std::string>(&status)) {
                    if (*text != "Done") state.SkipWithError(text->c_str());
                    ++done;
                }
            if (done == kTracks) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        g_engine_seconds[slow] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Stopping happens after the time is taken, so the up to 1000 ms of shutdown is not
        // counted.
        engine.stop(std::chrono::milliseconds(1000));
    }
}

void BM_BareFfmpegPool(benchmark::State& state) {
    const bool slow = state.range(0) != 0;
    // Every command fetches the media URL directly, with no download-link request.
    const std::string url = g_bench->store.base_url() + media_path(slow);
    for (auto _ : state) {
        g_bench->clear_output();
        const auto start = std::chrono::steady_clock::now();
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int w = 0; w < kWorkers; ++w) {
            pool.emplace_back([&] {
                // The shared counter hands out each index from 0 to 23 exactly once. The 8 threads
                // take 0 to 7, and whichever command ends first takes 8. A worker leaves once the
                // index it draws reaches 24.
                for (int i = next++; i < kTracks; i = next++) {
                    ChildProcess c(std::vector<std::string>{
                        "ffmpeg", "-n", "-hide_banner", "-loglevel", "error", "-i", url, "-map", "0:0", "-c", "copy",
                        "-progress", "pipe:1", "-nostats", "-f", "flac",
                        (g_bench->root / "dl" / ("bare" + std::to_string(i) + ".flac")).string()},
                        ChildStderr::MergeIntoOutput);
                    // Reading the merged output to its end keeps the child from blocking on a full
                    // pipe before wait.
                    while (c.read_line()) {
                    }
                    c.wait();
                }
            });
        }
        for (auto& t : pool) t.join();
        g_bare_seconds[slow] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

// Real time is used because the work runs on other threads and in child processes, not on the
// benchmark's thread.
BENCHMARK(BM_Engine)->ArgName("slow")->Arg(0)->Arg(1)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFfmpegPool)->ArgName("slow")->Arg(0)->Arg(1)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_bench = &bench;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    // On Linux, ru_maxrss is in KiB, and for RUSAGE_CHILDREN it is the single largest waited-for
    // child's peak, not a sum.
    getrusage(RUSAGE_CHILDREN, &children);
    // The ratio is printed only for a speed whose bare pool ran. For example, an engine run of 3.0
    // s against 2.5 s bare prints 1.20.
    for (int slow = 0; slow < 2; ++slow)
        if (g_bare_seconds[slow] > 0)
            std::printf("engine / pool of %d bare ffmpeg, %s media (last run, %d tracks): %.2f\n", kWorkers,
                        slow ? "slow" : "fast", kTracks, g_engine_seconds[slow] / g_bare_seconds[slow]);
    std::printf("peak RSS: this process %ld KiB, largest child %ld KiB\n", self.ru_maxrss, children.ru_maxrss);
    g_bench = nullptr;
    return 0;
}
