// The download engine against bare ffmpeg: the same tracks fetched from a
// local store by the engine with 8 workers, and by 8 `ffmpeg -c copy`
// commands run side by side. Prints the time ratio and the peak RSS of this
// process and of its children.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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

constexpr int kTracks = 16;
constexpr int kWorkers = 8;

struct Bench {
    fs::path root;
    std::string flac;
    veltrano::testing::LocalServer store;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<VeltranoAPI> api;

    Bench() {
        root = fs::temp_directory_path() / ("veltrano-engine-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "dl");
        veltrano::testing::generate_audio((root / "x.flac").string(), 30.0);
        flac = veltrano::testing::read_all((root / "x.flac").string());
        std::ofstream(root / "config.json")
            << json{{"client_id", "bench"}, {"download_folder", (root / "dl").string()}}.dump();
        config = std::make_unique<ConfigManager>((root / "config.json").string());
        store.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
        store.server().Get(R"(/v4/catalog/tracks/(\d+)/download/)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(json{{"location", store.base_url() + "/media/x.flac"}}.dump(), "application/json");
        });
        store.server().Get("/media/x.flac", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(flac, "audio/flac");
        });
        store.start();
        api = std::make_unique<VeltranoAPI>(*config, StoreAddresses{store.base_url() + "/v4", "bench.test"});
    }
    ~Bench() {
        api.reset();
        store.stop();
        fs::remove_all(root);
    }
    void clear_output() {
        fs::remove_all(root / "dl");
        fs::create_directories(root / "dl");
    }
};

Bench* g_bench = nullptr;
double g_engine_seconds = 0;
double g_bare_seconds = 0;

void BM_Engine(benchmark::State& state) {
    for (auto _ : state) {
        g_bench->clear_output();
        const auto start = std::chrono::steady_clock::now();
        Downloader engine(*g_bench->api, *g_bench->config);
        engine.start(kWorkers);
        for (int i = 0; i < kTracks; ++i) engine.enqueue(json{{"id", 1000 + i}, {"name", "T"}, {"length_ms", 30000}}, "lossless");
        for (;;) {
            int done = 0;
            for (const auto& [id, status] : engine.active_downloads())
                if (std::holds_alternative<std::string>(status)) ++done;
            if (done == kTracks) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        g_engine_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        engine.stop(std::chrono::milliseconds(1000));
    }
}

void BM_BareFfmpeg(benchmark::State& state) {
    const std::string url = g_bench->store.base_url() + "/media/x.flac";
    for (auto _ : state) {
        g_bench->clear_output();
        const auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < kTracks; first += kWorkers) {
            std::vector<std::unique_ptr<ChildProcess>> children;
            for (int i = first; i < std::min(kTracks, first + kWorkers); ++i)
                children.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
                    "ffmpeg", "-n", "-i", url, "-map", "0:0", "-c", "copy", "-progress", "pipe:1", "-nostats",
                    (g_bench->root / "dl" / ("bare" + std::to_string(i) + ".flac")).string()}));
            for (auto& c : children) {
                while (c->read_line()) {
                }
                c->wait();
            }
        }
        g_bare_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

BENCHMARK(BM_Engine)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFfmpeg)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_bench = &bench;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    if (g_bare_seconds > 0)
        std::printf("engine/bare time ratio (last run, %d tracks, %d workers): %.2f\n", kTracks, kWorkers,
                    g_engine_seconds / g_bare_seconds);
    std::printf("peak RSS: this process %ld KiB, largest child %ld KiB\n", self.ru_maxrss, children.ru_maxrss);
    g_bench = nullptr;
    return 0;
}
