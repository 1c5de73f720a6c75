// The Search page's costs with 10,000 results from the demo store:
//   filter   filter + sort of 10,000 realistic records on a worker thread, and
//            what a row costs;
//   preload  a full preload against the store answering after 200 ms, beside
//            bare curl fetching the same pages in the same run;
//   window   the real window (VeltranoReactDesignQtGUI), signed in to the
//            store, searching as a user would: the longest events and
//            event-loop gaps of the window's thread during the search, and
//            the process's resident memory before, at its peak and after;
//   page     the same search on a SearchPage alone (its share of the memory).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/veltrano_api.h"
#include "catalogue.h"
#include "config/config_manager.h"
#include "gui/search/search_page.h"
#include "gui/services/track_artwork.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "platform/child_process.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace veltrano;
using Clock = std::chrono::steady_clock;

namespace {

// The calling thread's own CPU time, to tell its work from waits for a core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct EventTime {
    double wall_ms = 0;
    double cpu_ms = 0;
    int type = 0;
    std::string receiver;
    // Times the thread gave up its core waiting (a lock, a read) and was taken off it.
    long waits = 0;
    long preempted = 0;
};

// Context switches of the calling thread so far: (voluntary, involuntary).
std::pair<long, long> thread_switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// A timer is named by its interval and owner: the window has several.
std::string receiver_name(QObject* receiver) {
    std::string name = receiver->metaObject()->className();
    if (auto* timer = qobject_cast<QTimer*>(receiver)) {
        name += " (" + std::to_string(timer->interval()) + " ms";
        if (QObject* owner = timer->parent()) name += std::string(" of ") + owner->metaObject()->className();
        name += ")";
    }
    return name;
}

// Times every outermost event the window's thread handles (wall and the
// thread's CPU), to name the longest ones.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || depth_ > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const int type = event->type();
        const std::string receiver_class = receiver_name(receiver);
        const auto switches_start = thread_switches();
        const double cpu_start = thread_cpu_ms();
        const auto start = Clock::now();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const auto switches_end = thread_switches();
        const EventTime took{ms_since(start), thread_cpu_ms() - cpu_start, type, receiver_class,
                             switches_end.first - switches_start.first, switches_end.second - switches_start.second};
        keep(by_wall, took, [](const EventTime& a, const EventTime& b) { return a.wall_ms > b.wall_ms; });
        keep(by_cpu, took, [](const EventTime& a, const EventTime& b) { return a.cpu_ms > b.cpu_ms; });
        return handled;
    }
    bool timing = false;
    std::vector<EventTime> by_wall;  // the longest three
    std::vector<EventTime> by_cpu;

private:
    template <typename Longer>
    static void keep(std::vector<EventTime>& list, const EventTime& event, Longer longer) {
        if (list.size() == 3 && !longer(event, list.back())) return;
        list.push_back(event);
        std::sort(list.begin(), list.end(), longer);
        if (list.size() > 3) list.pop_back();
    }
    int depth_ = 0;
};

long status_kb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').front().toLong();
    return -1;
}
long rss_mb() { return status_kb("VmRSS:") / 1024; }

// Resets the peak (VmHWM) so that it counts from now.
void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

std::size_t heap_in_use() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void filter_sort(const demo::Catalogue& catalogue) {
    std::vector<nlohmann::json> tracks;
    for (const auto& t : catalogue.tracks()) {
        if (tracks.size() == 10000) break;
        tracks.push_back(catalogue.track_json(t, "http://127.0.0.1:1"));
    }
    std::size_t cbor = 0;
    for (const auto& t : tracks) cbor += nlohmann::json::to_cbor(t).size();
    const std::size_t before_rows = heap_in_use();
    const auto build_start = Clock::now();
    const RowList rows = build_search_rows(tracks);
    const double build_ms = ms_since(build_start);
    std::size_t packed = 0;
    for (const auto& row : rows) packed += row->packed.packed_size();
    std::printf("rows of 10000 records: %zu B a row on the heap (record %zu B as CBOR, %zu B packed), built in %.0f ms\n",
                (heap_in_use() - before_rows) / rows.size(), cbor / rows.size(), packed / rows.size(), build_ms);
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

// What the window's thread went through during a search.
struct LoopProbe {
    qint64 longest_gap = 0;
    double longest_gap_cpu = 0;  // the window thread's CPU time within the longest gap
    double cpu_at_last_probe = 0;
    QElapsedTimer since;
    QTimer timer;

    void start() {
        cpu_at_last_probe = thread_cpu_ms();
        since.start();
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double cpu = thread_cpu_ms();
            if (since.elapsed() - 2 > longest_gap) {
                longest_gap = since.elapsed() - 2;
                longest_gap_cpu = cpu - cpu_at_last_probe;
            }
            cpu_at_last_probe = cpu;
            since.restart();
        });
        timer.start(2);
    }
};

void print_events(const TimedApplication& app) {
    for (const EventTime& e : app.by_wall)
        std::printf("  longest events by wall time: %.1f ms (%.1f ms CPU; %ld waits, %ld preempted), type %d to %s\n",
                    e.wall_ms, e.cpu_ms, e.waits, e.preempted, e.type, e.receiver.c_str());
    for (const EventTime& e : app.by_cpu)
        std::printf("  longest events by the thread's CPU: %.1f ms (%.1f ms wall), type %d to %s\n", e.cpu_ms,
                    e.wall_ms, e.type, e.receiver.c_str());
}

// Runs the event loop until `done` holds (checked every 50 ms) or `limit_ms` passes.
// A loop of its own: QApplication::quit() would close the window.
bool run_until(const std::function<bool()>& done, int limit_ms) {
    QEventLoop loop;
    QTimer check;
    QElapsedTimer waited;
    waited.start();
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) met = true;
        if (met || waited.elapsed() > limit_ms) loop.quit();
    });
    check.start(50);
    loop.exec();
    return met;
}

// The bare side: curl fetching page 1, then the other pages 16 at once,
// asking for a compressed answer as the store client does (libcurl offers
// every encoding it decodes; the store then compresses each page).
double bare_curl_ms(const std::string& base_url, const std::string& token, const std::string& query, int pages) {
    const auto page_url = [&](int page) {
        return base_url + "/v4/catalog/search/?q=" + query + "&type=tracks&per_page=150&page=" + std::to_string(page);
    };
    const std::string auth = "Authorization: Bearer " + token;
    const auto start = Clock::now();
    {
        ChildProcess first({"curl", "-s", "--compressed", "-o", "/dev/null", "-H", auth, page_url(1)});
        first.wait();
    }
    std::vector<std::string> args{"curl", "-s", "--compressed", "--parallel", "--parallel-max", "16", "-H", auth};
    for (int page = 2; page <= pages; ++page) {
        args.push_back("-o");
        args.push_back("/dev/null");
        args.push_back(page_url(page));
    }
    ChildProcess rest(args);
    rest.wait();
    return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Offscreen unless told otherwise (QT_QPA_PLATFORM=xcb under Xvfb paints as a desktop would).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VELTRANO_CLI_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    TimedApplication app(argc, argv);

    // One part per run when named ("filter", "preload", "window", "page"), so
    // the memory figures are not inflated by the other parts' freed heap.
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
    ChildProcess store({"nice", "-n", "19", VELTRANO_DEMO_STORE_PATH, "--port", "0", "--latency-ms", "200",
                        "--tracks", "12000"});
    const std::string base_url = store.read_line().value_or("");
    const std::string web_domain = base_url.substr(base_url.find("//") + 2);
    ConfigManager config(QDir(home.path()).filePath(QStringLiteral("config.json")).toStdString());
    VeltranoAPI api(config, StoreAddresses{base_url + "/v4", web_domain});
    api.auth("demo", "demo");

    if (runs("preload")) {
        // The empty query: 12,000 matches, capped at the result window (66
        // pages; the store refuses page 67 as the preload learns).
        // Two rounds, the second in the other order, so that a change of the
        // machine's load during a round does not favour one side.
        for (int round = 1; round <= 2; ++round) {
            double bare = 0;
            if (round == 1) bare = bare_curl_ms(base_url, api.access_token().value_or(""), "", 66);
            const auto start = Clock::now();
            SharedRows rows = _preload_all_search_results(search_source_of(api), "", 25, {});
            const double preload = ms_since(start);
            if (round == 2) bare = bare_curl_ms(base_url, api.access_token().value_or(""), "", 66);
            std::printf("preload of %zu results at 200 ms latency: %.0f ms; bare curl (page 1, then 16 at once) "
                        "%.0f ms; ratio %.3f\n",
                        rows->size(), preload, bare, preload / bare);
        }
    }

    if (runs("window")) {
        qputenv("VELTRANO_API_BASE_URL", (base_url + "/v4").c_str());
        qputenv("VELTRANO_WEB_BASE_URL", base_url.c_str());
        const long rss_start = rss_mb();
        auto window = std::make_unique<VeltranoReactDesignQtGUI>(
            QDir(home.path()).filePath(QStringLiteral("window-config.json")));
        window->_begin_session(QStringLiteral("demo"), QStringLiteral("demo"));
        window->show();
        SearchPage* page = window->search_page;
        BackgroundWork* work = window->background.get();
        // Signed in, the first pages painted and the start-up work done.
        run_until([&] { return window->signed_in() && work->pending_ui_events() == 0; }, 30000);
        run_until([] { return false; }, 2000);
        const long rss_idle = rss_mb();
        reset_peak();

        LoopProbe probe;
        const auto start = Clock::now();
        page->search_input->setText(QStringLiteral("a"));
        probe.start();
        app.timing = true;
        emit page->search_input->returnPressed();
        const bool finished = run_until(
            [&] {
                return !page->search_in_progress() && !page->all_results().empty() &&
                       page->art_gated_page().size() == page->current_page_tracks().size() &&
                       work->pending_ui_events() == 0;
            },
            120000);
        const double search_ms = ms_since(start);
        app.timing = false;
        probe.timer.stop();
        std::printf("window: search for \"a\" %s: %zu results in %.0f ms, the first page's covers in\n",
                    finished ? "done" : "NOT DONE", page->all_results().size(), search_ms);
        std::printf("window thread: longest event-loop gap %lld ms (%.0f ms of it on the thread's CPU)\n",
                    static_cast<long long>(probe.longest_gap), probe.longest_gap_cpu);
        print_events(app);
        const long peak = status_kb("VmHWM:") / 1024;
        run_until([] { return false; }, 3000);
        std::printf("window resident memory: %ld MB after the search (peak during it %ld MB; signed in and idle "
                    "%ld MB; %ld MB before the window)\n",
                    rss_mb(), peak, rss_idle, rss_start);
        window->close();
        window.reset();
    }

    if (part == "page") {
        QTemporaryDir art;
        BackgroundWork work;
        TrackArtwork artwork(art.path(), &work, base_url, web_domain);
        SearchPage page;
        page.attach_services({&api, &work, &artwork, [](const QString&) {}, {}, {}, {}});
        page.resize(1400, 900);
        page.show();
        QTimer pump;
        QObject::connect(&pump, &QTimer::timeout, [&] { work.drain_ui_events(); });
        pump.start(400);
        run_until([] { return false; }, 1000);
        const long rss_before = rss_mb();
        reset_peak();
        LoopProbe probe;
        page.search_input->setText(QStringLiteral("a"));
        probe.start();
        app.timing = true;
        page.on_search();
        run_until(
            [&] {
                return !page.search_in_progress() && page.art_gated_page().size() == page.current_page_tracks().size() &&
                       work.pending_ui_events() == 0;
            },
            120000);
        app.timing = false;
        probe.timer.stop();
        std::printf("page: longest event-loop gap %lld ms (%.0f ms of it on the thread's CPU)\n",
                    static_cast<long long>(probe.longest_gap), probe.longest_gap_cpu);
        print_events(app);
        std::printf("page resident memory: %ld MB with %zu results loaded (before the search %ld MB, peak %ld MB)\n",
                    rss_mb(), page.all_results().size(), rss_before, status_kb("VmHWM:") / 1024);
        pump.stop();
        work.shutdown();
        work.wait_for_pool(30000);
    }
    store.terminate();
    store.wait();
    return 0;
}
