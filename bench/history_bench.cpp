// The Downloaded page's listing of a 10,000-record history: read the file,
// sort, filter and make the table rows, as the background job does, and the
// model reset that the window's thread then performs.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qt_bench_main.h"
#include "gui/history/history_table_model.h"
#include "history/history_db.h"

using namespace veltrano;

namespace {

constexpr int RECORDS = 10000;

const char* const GENRES[] = {"Techno", "Tech House", "Électronica", "Deep House", "Drum & Bass", "Trance"};
const char* const KEYS[] = {"8A", "9A", "A min", "F# min", "11B", "1d"};

struct History {
    QTemporaryDir dir;
    std::unique_ptr<HistoryDB> db;
    History() {
        db = std::make_unique<HistoryDB>(dir.filePath(QStringLiteral("store")).toStdString());
        std::vector<HistoryRow> rows;
        rows.reserve(RECORDS);
        for (int i = 0; i < RECORDS; ++i) {
            const std::string n = std::to_string(i);
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "2026-%02d-%02dT%02d:%02d:%02d.%06d+00:00", 1 + i % 12, 1 + i % 28,
                          i % 24, i % 60, (i * 7) % 60, i);
            rows.push_back(HistoryRow{
                {"track_id", 100000 + i},
                {"title", "Track " + n + " (Original Mix)"},
                {"artist", "Artist " + std::to_string(i % 700) + ", Guest " + std::to_string(i % 90)},
                {"file_size_bytes", 8'000'000 + i * 1000},
                {"download_timestamp", stamp},
                {"genre", GENRES[i % 6]},
                {"bpm", 110 + i % 40},
                {"track_key", KEYS[i % 6]},
                {"label", "Label " + std::to_string(i % 300)},
                {"file_path", "/home/user/Music/Veltrano/Artist " + std::to_string(i % 700) + " - Track " + n + ".flac"},
                {"art_url", "https://img.example/image_size/180x180/" + n + ".jpg"},
                {"source_url", "https://www.example/track/track-" + n + "/" + std::to_string(100000 + i)},
            });
        }
        db->_save_all_local_rows(rows);
    }
};

History& history() {
    static History h;
    return h;
}

// The background job of one page refresh.
void BM_ListHistory(benchmark::State& state, const char* sort_key, const char* query) {
    const HistoryDB& db = *history().db;
    std::size_t listed = 0;
    for (auto _ : state) {
        auto rows = list_history_table_rows(db, sort_key, query);
        listed = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(listed);
}
BENCHMARK_CAPTURE(BM_ListHistory, date, "date", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListHistory, bpm, "bpm", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListHistory, title, "title", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListHistory, label_filtered, "label", "électronica")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListHistory, date_no_match, "date", "nothing like this")->Unit(benchmark::kMillisecond);

// The first listing after a download: the file changed, so it is read and
// its rows are made again.
void BM_ListHistoryAfterWrite(benchmark::State& state) {
    HistoryDB& db = *history().db;
    long long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.insert_download(HistoryRow{{"track_id", 900000 + n},
                                      {"title", "Written " + std::to_string(n)},
                                      {"download_timestamp", "2026-12-31T00:00:00+00:00"}});
        db.remove_downloads({HistoryRow{{"track_id", 900000 + n},
                                        {"title", "Written " + std::to_string(n)},
                                        {"download_timestamp", "2026-12-31T00:00:00+00:00"}}});
        ++n;
        state.ResumeTiming();
        benchmark::DoNotOptimize(list_history_table_rows(db, "date", ""));
    }
}
BENCHMARK(BM_ListHistoryAfterWrite)->Unit(benchmark::kMillisecond);

// The store's own listing of an unchanged file: a copy of the kept records, sorted.
void BM_StoreListRows(benchmark::State& state) {
    const HistoryDB& db = *history().db;
    for (auto _ : state) benchmark::DoNotOptimize(db.list_rows("date", ""));
}
BENCHMARK(BM_StoreListRows)->Unit(benchmark::kMillisecond);

// Display texts of the rows.
void BM_MakeRows(benchmark::State& state) {
    const auto records = history().db->list_rows("date", "");
    for (auto _ : state)
        for (const auto& record : records) benchmark::DoNotOptimize(make_history_table_row(record, true));
}
BENCHMARK(BM_MakeRows)->Unit(benchmark::kMillisecond);

// What the window's thread does with a listing: the first one into an empty
// table (inserted rows), the same listing again (nothing changes), the listing
// after one more download (one row inserted), and the table sorted by title
// (one layout change).
void BM_ApplyRows(benchmark::State& state) {
    const auto rows = list_history_table_rows(*history().db, "date", "");
    auto one_more = rows;
    HistoryTableRow added = rows.front();
    added.uid += "-new";
    one_more.insert(one_more.begin(), added);
    const auto by_title = list_history_table_rows(*history().db, "title", "");
    const int variant = static_cast<int>(state.range(0));
    HistoryTableModel model;
    for (auto _ : state) {
        state.PauseTiming();
        if (variant == 0) model.set_rows(std::vector<HistoryTableRow>{});
        if (variant != 0) model.set_rows(rows);
        state.ResumeTiming();
        model.set_rows(variant == 2 ? one_more : variant == 3 ? by_title : rows);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ApplyRows)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_with_qt(argc, argv); }
