// The saved queue's cost with 2,000 and 10,000 waiting entries (QueueDispatcher
// over a scripted engine, queue.json in a temporary folder, writes inline):
//   - an idle 400 ms tick (nothing changed): its time, and the share of the
//     window's thread it takes (counter idle_cpu_percent);
//   - a tick during a run (one status changed, the save signature checked);
//   - one write of queue.json (text and atomic replace): the save lag beyond the
//     300 ms coalescing delay, and the close's last write;
//   - the memory the queued entries hold (counter heap_mb, heap growth).
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <malloc.h>

#include "qt_bench_main.h"
#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/queue/queue_dispatcher.h"
#include "history/history_db.h"

namespace {

using nlohmann::json;
using namespace veltrano;

class StaticEngine : public QueueEngine {
public:
    void hand_over(const json&, const std::string&) override {}
    std::map<long long, DownloadStatus> active_downloads() const override { return active; }
    std::map<long long, std::string> completed_paths() const override { return {}; }
    std::optional<DownloadStatus> status(long long id) const override {
        const auto found = active.find(id);
        return found == active.end() ? std::nullopt : std::optional<DownloadStatus>(found->second);
    }
    void forget(long long id) override { active.erase(id); }
    std::map<long long, DownloadStatus> active;
};

// Heap in use: unlike the resident set, not hidden by memory a fixture before this one freed.
double heap_mb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// A store record of the usual size (about 1.5 KB as JSON).
json record(int id) {
    return json{{"id", id},
                {"name", "Track " + std::to_string(id)},
                {"mix_name", "Extended Mix"},
                {"artists", json::array({{{"id", id % 97}, {"name", "Artist " + std::to_string(id % 97)}}})},
                {"remixers", json::array()},
                {"bpm", 124},
                {"key", {{"name", "A min"}, {"camelot_number", 8}, {"camelot_letter", "A"}}},
                {"genre", {{"id", 6}, {"name", "Techno (Peak Time / Driving)"}}},
                {"release",
                 {{"id", 100000 + id},
                  {"name", "Release " + std::to_string(id)},
                  {"label", {{"id", 7}, {"name", "A Label"}}},
                  {"image", {{"uri", "https://img.example/" + std::to_string(id) + "/500x500.jpg"}}}}},
                {"publish_date", "2026-03-01"},
                {"length_ms", 412000},
                {"isrc", "GBXXX2600" + std::to_string(id)},
                {"sample_url", "https://samples.example/" + std::to_string(id) + ".mp3"}};
}

struct Fixture {
    explicit Fixture(int entries) {
        const double before = heap_mb();
        std::vector<json> tracks;
        tracks.reserve(static_cast<std::size_t>(entries));
        for (int id = 1; id <= entries; ++id) tracks.push_back(record(id));
        dispatcher.set_queue_file(dir.filePath(QStringLiteral("queue.json")).toStdString());
        dispatcher._restore_saved_queue();
        dispatcher._queue_tracks(tracks);
        tracks.clear();
        tracks.shrink_to_fit();
        dispatcher._save_queue_now();
        memory_mb = heap_mb() - before;
    }
    QTemporaryDir dir;
    ConfigManager config{dir.filePath(QStringLiteral("config.json")).toStdString()};
    VeltranoAPI api{config, StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    HistoryDB history{dir.filePath(QStringLiteral("history")).toStdString()};
    StaticEngine engine;
    QueueDispatcher dispatcher{config, api, history, engine};
    double memory_mb = 0;
};

void BM_IdleTick(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.dispatcher._refresh_download_status_table();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One tick every 400 ms.
    state.counters["idle_cpu_percent"] = seconds / static_cast<double>(state.iterations()) / 0.4 * 100.0;
    state.counters["heap_mb"] = f.memory_mb;
}
BENCHMARK(BM_IdleTick)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RunningTick(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    // Eight running, the rest waiting; one percent moves per tick.
    f.dispatcher.on_start_queue();
    for (long long id = 1; id <= 8; ++id) f.engine.active[id] = 0;
    f.dispatcher._refresh_download_status_table();
    int step = 0;
    for (auto _ : state) {
        f.engine.active[1] = ++step % 100;
        f.dispatcher._refresh_download_status_table();
    }
}
BENCHMARK(BM_RunningTick)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SaveQueueFile(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) f.dispatcher._save_queue_now(true);
}
BENCHMARK(BM_SaveQueueFile)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_with_qt(argc, argv); }
