// The Queue page's 400 ms refresh with 1,000 rows: nothing changed (no model
// work at all), one row's percent changed, and every row's percent changed.
// Each over an engine without a change count (its maps are copied and
// compared) and over one with a count, as the window's engine (argument 1).
// Counters: model signals and full rebuilds per refresh.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

#include "qt_bench_main.h"
#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/queue/queue_controller.h"
#include "gui/queue/queue_page.h"
#include "history/history_db.h"

namespace {

using nlohmann::json;
using namespace veltrano;

constexpr int ROWS = 1000;

// The benchmark edits the active map directly to script the engine.
class StaticEngine : public QueueEngine {
public:
    void hand_over(const json&, const std::string&) override {}
    std::map<long long, DownloadStatus> active_downloads() const override { return active; }
    std::map<long long, std::string> completed_paths() const override { return {}; }
    // An id absent from the map gives nullopt.
    std::optional<DownloadStatus> status(long long id) const override {
        const auto found = active.find(id);
        return found == active.end() ? std::nullopt : std::optional<DownloadStatus>(found->second);
    }
    void forget(long long id) override {
        active.erase(id);
        ++changes;
    }
    // When counted is false this returns nullopt whatever changes holds. The benchmarks still bump
    // changes, so one loop serves both arguments.
    std::optional<std::uint64_t> change_count() const override {
        return counted ? std::optional<std::uint64_t>(changes) : std::nullopt;
    }
    // The snapshot carries the same map and changes, with the two other parts left empty.
    DownloadSnapshot snapshot() const override { return {active, {}, {}, changes}; }
    std::map<long long, DownloadStatus> active;
    bool counted = false;
    std::uint64_t changes = 0;
};

struct Fixture {
    QTemporaryDir dir;
    // Members are built in declaration order. The config and history paths need dir first, and the
    // controller, declared last, takes references to everything above it.
    ConfigManager config{dir.filePath(QStringLiteral("config.json")).toStdString()};
    VeltranoAPI api{config, StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    HistoryDB history{dir.filePath(QStringLiteral("history")).toStdString()};
    StaticEngine engine;
    QueuePage page;
    QueueController controller{config, api, history, engine, &page, nullptr};
    int signals_seen = 0;

    explicit Fixture(bool counted) {
        engine.counted = counted;
        JsonList tracks;
        for (int id = 1; id <= ROWS; ++id) {
            tracks.push_back(json{{"id", id},
                                  {"name", "Track " + std::to_string(id)},
                                  {"artists", json::array({{{"name", "Artist"}}})},
                                  {"bpm", 124},
                                  {"genre", {{"name", "Techno"}}}});
            // Each row starts at id % 100 percent, so id 150 starts at 50.
            engine.active[id] = id % 100;
        }
        api._register_tracks(tracks);
        // The first, forced refresh builds the table before the counting handlers are connected,
        // so the setup's rebuild adds no signals.
        controller._refresh_download_status_table(true);
        const auto count = [this] { ++signals_seen; };
        QObject::connect(page.downloads_model, &QAbstractItemModel::dataChanged, count);
        QObject::connect(page.downloads_model, &QAbstractItemModel::modelReset, count);
    }
};

// kAvgIterations divides each total by the iterations, so 500 signals over 500 refreshes reports
// 1. Subtracting full_before leaves out the fixture's own rebuild.
void report(benchmark::State& state, Fixture& f, int full_before) {
    state.counters["model_signals_per_refresh"] =
        benchmark::Counter(f.signals_seen, benchmark::Counter::kAvgIterations);
    state.counters["full_rebuilds_per_refresh"] =
        benchmark::Counter(f.controller.full_refresh_count() - full_before, benchmark::Counter::kAvgIterations);
}

void BM_RefreshUnchanged(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    const int full_before = f.controller.full_refresh_count();
    for (auto _ : state) f.controller._refresh_download_status_table();
    report(state, f, full_before);
}
BENCHMARK(BM_RefreshUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RefreshOneRowChanged(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    const int full_before = f.controller.full_refresh_count();
    int step = 0;
    for (auto _ : state) {
        // ROWS / 2 is row 500. ++step % 100 runs 1 to 99 and then 0, so the value differs from the
        // previous tick every time.
        f.engine.active[ROWS / 2] = ++step % 100;
        // Without this bump, the counted engine would report no change, and the refresh would skip
        // a row whose percent did move.
        ++f.engine.changes;
        f.controller._refresh_download_status_table();
    }
    report(state, f, full_before);
}
BENCHMARK(BM_RefreshOneRowChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RefreshAllRowsChanged(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    const int full_before = f.controller.full_refresh_count();
    int step = 0;
    for (auto _ : state) {
        ++step;
        // Every row moves by one each tick: for example, id 7 at step 3 becomes 10, then 11.
        for (auto& [id, value] : f.engine.active) value = static_cast<int>((id + step) % 100);
        ++f.engine.changes;
        f.controller._refresh_download_status_table();
    }
    report(state, f, full_before);
}
BENCHMARK(BM_RefreshAllRowsChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// This runs the registered benchmarks under an offscreen QApplication.
int main(int argc, char** argv) { return veltrano::bench::run_with_qt(argc, argv); }
