// The Search page's costs with 10,000 results from the demo store:
//   1. filter + sort of 10,000 realistic records on a worker thread;
//   2. a full preload against the store answering after 200 ms, beside the
//      ideal of one round for page 1 plus ceil(66 / 16) rounds of 16 pages,
//      both measured in this run;
//   3. the longest stall of the window's thread during that preload with
//      the page, its table and the art prefetch running (a 2 ms timer whose
//      late fires are the stalls);
//   4. resident memory with the 10,000 results loaded.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <future>
#include <thread>
#include <malloc.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "api/veltrano_api.h"
#include "catalogue.h"
#include "config/config_manager.h"
#include "platform/child_process.h"
#include "gui/search/search_page.h"
#include "gui/search/track_artwork.h"

using namespace veltrano;
using Clock = std::chrono::steady_clock;

namespace {

// The window thread's own CPU time, to tell its work from waits for a core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Times every event the window's thread handles, to name the longest one.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing) return QApplication::notify(receiver, event);
        const int type = event->type();
        const char* receiver_class = receiver->metaObject()->className();
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (took > longest_ms) {
            longest_ms = took;
            longest_type = type;
            longest_receiver = receiver_class;
        }
        return handled;
    }
    bool timing = false;
    double longest_ms = 0;
    int longest_type = 0;
    const char* longest_receiver = "";
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long rss_kb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').front().toLong();
    return -1;
}

void filter_sort(const demo::Catalogue& catalogue) {
    std::vector<nlohmann::json> tracks;
    for (const auto& t : catalogue.tracks()) {
        if (tracks.size() == 10000) break;
        tracks.push_back(catalogue.track_json(t, "http://127.0.0.1:1"));
    }
    {
        std::size_t text = 0, cbor = 0;
        for (const auto& t : tracks) { text += t.dump().size(); cbor += nlohmann::json::to_cbor(t).size(); }
        struct mallinfo2 a = mallinfo2();
        std::printf("DIAG records: json text %zu B/record, cbor %zu B/record; in-use with parsed records %zu MB\n", text / tracks.size(), cbor / tracks.size(), a.uordblks >> 20);
    }
    struct mallinfo2 before_rows = mallinfo2();
    const RowList rows = build_search_rows(tracks);
    {
        struct mallinfo2 a = mallinfo2();
        std::size_t packed = 0;
        for (const auto& r : rows) packed += r->packed.packed_size();
        std::printf("DIAG rows: %zu B/row in-use, packed record %zu B/row\n", (a.uordblks - before_rows.uordblks) / rows.size(), packed / rows.size());
    }
    FilterState state;
    state.bpm_min = 90;
    state.bpm_max = 180;
    state.now_ms = QDateTime::currentMSecsSinceEpoch();
    state.header_sort_col = SortKey::Artist;
    std::vector<double> times;
    std::size_t kept = 0;
    for (int i = 0; i < 30; ++i) {
        state.header_sort_desc = i % 2;
        const auto start = Clock::now();
        // Handed to a worker and back, as the page does.
        kept = std::async(std::launch::async, [&] { return _compute_filtered_tracks(rows, state); }).get().size();
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("filter+sort 10000 records on a worker: median %.2f ms, max %.2f ms (%zu kept)\n",
                times[times.size() / 2], times.back(), kept);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VELTRANO_CLI_HOME", home.path().toUtf8());
    TimedApplication app(argc, argv);

    // One part per run when named ("filter", "preload", "window"), so the
    // memory figure is not inflated by the other parts' freed heap.
    const std::string part = argc > 1 ? argv[1] : "";
    const auto runs = [&part](const char* name) { return part.empty() || part == name; };
    if (runs("filter")) {
        demo::CatalogueOptions catalogue_options;
        catalogue_options.tracks = 12000;
        filter_sort(demo::Catalogue(catalogue_options));
    }
    if (part == "filter") return 0;

    // The store in a process of its own, so this process holds only the window's side.
    // The store stands in for a remote machine: at the lowest priority it takes
    // only the CPU this process leaves, as a store elsewhere would take none.
    ChildProcess store({"nice", "-n", "19", VELTRANO_DEMO_STORE_PATH, "--port", "0", "--latency-ms", "200"});
    const std::string base_url = store.read_line().value_or("");
    const std::string web_domain = base_url.substr(base_url.find("//") + 2);
    ConfigManager config(QDir(home.path()).filePath(QStringLiteral("config.json")).toStdString());
    VeltranoAPI api(config, StoreAddresses{base_url + "/v4", web_domain});
    api.auth("demo", "demo");

    auto start = Clock::now();
    if (runs("preload")) {
    // The ideal: page 1 alone, then five rounds of 16 pages at once.
    start = Clock::now();
    api.fetch_search_tracks_page("", 1, 150);
    const double first_round = ms_since(start);
    start = Clock::now();
    {
        std::vector<std::jthread> round;
        for (int page = 2; page <= 17; ++page)
            round.emplace_back([&api, page] { api.fetch_search_tracks_page("", page, 150); });
    }
    const double round16 = ms_since(start);
    const double ideal = first_round + 5 * round16;

    start = Clock::now();
    SharedRows rows = _preload_all_search_results(search_source_of(api), "", 25, 1, {});
    const double preload = ms_since(start);
    const std::size_t preloaded = rows->size();
    std::printf("preload of %zu results at 200 ms latency: %.0f ms; ideal %.0f ms (page 1 %.0f + 5 x %.0f); ratio %.3f\n",
                preloaded, preload, ideal, first_round, round16, preload / ideal);

    }

    if (part == "preload") {
        store.terminate();
        store.wait();
        return 0;
    }

    // The page in a window-like loop: drain every 400 ms, probe every 2 ms.
    QTemporaryDir art;
    BackgroundWork work;
    TrackArtwork artwork(art.path(), &work, base_url, web_domain);
    SearchPage page;
    page.attach_services({&api, &work, &artwork, [](const QString&) {}, {}, {}, {}});
    work.on_search_snapshot = [&page](const std::any& payload) { page._apply_search_snapshot(payload); };
    page.resize(1400, 900);
    page.show();
    QTimer pump;
    // Our own work on the window's thread, apart from waits for a CPU.
    qint64 longest_drain = 0;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        QElapsedTimer drain;
        drain.start();
        work.drain_ui_events();
        longest_drain = std::max(longest_drain, drain.elapsed());
    });
    pump.start(400);
    qint64 longest = 0;
    double longest_gap_cpu = 0;  // the window thread's CPU time within the longest gap
    double cpu_at_last_probe = thread_cpu_ms();
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double cpu = thread_cpu_ms();
        if (since.elapsed() - 2 > longest) {
            longest = since.elapsed() - 2;
            longest_gap_cpu = cpu - cpu_at_last_probe;
        }
        cpu_at_last_probe = cpu;
        since.restart();
    });
    const qint64 rss_before = rss_kb("VmRSS:");
    start = Clock::now();
    // The page refuses an empty query; one letter matches most of the catalogue.
    page.search_input->setText(QStringLiteral("a"));
    since.start();
    probe.start(2);
    app.timing = true;
    page.on_search();
    QTimer done;
    bool diag_done_printed = false;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!page.search_in_progress() && !diag_done_printed) {
            diag_done_printed = true;
            struct mallinfo2 mi = mallinfo2();
            std::printf("DIAG at search done rss %ld MB in-use %zu MB arena %zu free %zu\n", rss_kb("VmRSS:") / 1024, mi.uordblks >> 20, mi.arena >> 20, mi.fordblks >> 20);
            if (qEnvironmentVariableIsSet("DIAG_MINFO")) { FILE* f = std::fopen("/tmp/minfo.xml", "w"); malloc_info(0, f); std::fclose(f); }
            if (qEnvironmentVariableIsSet("DIAG_TRIM_DONE")) { malloc_trim(0); std::printf("DIAG trimmed at done: rss %ld MB\n", rss_kb("VmRSS:") / 1024); }
        }
        if (!page.search_in_progress() && page.art_gated_page().size() == page.current_page_tracks().size() &&
            work.pending_ui_events() == 0)
            app.quit();
    });
    done.start(50);
    app.exec();
    app.timing = false;
    std::printf("window thread during the preload with art prefetch: longest event-loop gap %lld ms (%.0f ms of it "
                "on the thread's CPU), longest drain %lld ms, longest single event %.0f ms (type %d to %s) "
                "(%zu results, %.0f ms)\n",
                static_cast<long long>(longest), longest_gap_cpu, static_cast<long long>(longest_drain),
                app.longest_ms, app.longest_type, app.longest_receiver, page.all_results().size(), ms_since(start));
    std::printf("resident memory: %ld MB with %zu results loaded (before the search %lld MB, peak %ld MB)\n",
                rss_kb("VmRSS:") / 1024, page.all_results().size(), static_cast<long long>(rss_before / 1024),
                rss_kb("VmHWM:") / 1024);
    {
        struct mallinfo2 mi = mallinfo2();
        std::printf("DIAG in-use %zu MB, arena(sbrk) %zu MB, mmap %zu MB, free %zu MB\n", mi.uordblks >> 20, mi.arena >> 20, mi.hblkhd >> 20, mi.fordblks >> 20);
        malloc_trim(0);
        std::printf("DIAG after trim rss %ld MB\n", rss_kb("VmRSS:") / 1024);
        if (qEnvironmentVariableIsSet("DIAG_SMAPS")) { if (std::system(("cat /proc/" + std::to_string(getpid()) + "/smaps > " + qgetenv("DIAG_SMAPS").toStdString() + ".loaded").c_str())) {} }
        SharedRows none;
        page._show_tracks_in_search_results({});
        for (int i = 0; i < 10; ++i) { QCoreApplication::processEvents(); work.drain_ui_events(); QThread::msleep(50); }
        mi = mallinfo2();
        malloc_trim(0);
        if (qEnvironmentVariableIsSet("DIAG_SMAPS")) { if (std::system(("cat /proc/" + std::to_string(getpid()) + "/smaps > " + qgetenv("DIAG_SMAPS").toStdString()).c_str())) {} }
        std::printf("DIAG after dropping results in-use %zu MB rss %ld MB\n", mi.uordblks >> 20, rss_kb("VmRSS:") / 1024);
    }
    pump.stop();
    probe.stop();
    work.shutdown();
    work.wait_for_pool(30000);
    store.terminate();
    store.wait();
    return 0;
}
