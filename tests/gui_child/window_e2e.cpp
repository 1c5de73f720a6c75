// The window from start to close, as a user drives it: it signs in to a store,
// searches, queues three tracks from the selection, downloads them with the
// real ffmpeg into a folder whose name is not ASCII, shows them on the
// Downloaded page and closes. Checks the files (tags, cover), the history in
// its default folder and the saved queue in the default configuration folder
// (%LOCALAPPDATA% on Windows; on other systems the run gets a home folder of
// its own). The store is VELTRANO_TEST_STORE_URL (password
// VELTRANO_TEST_STORE_PASSWORD) or, where the demo store can run in-process,
// one of its own. VELTRANO_E2E_SCREENSHOT names a PNG to save the window to.
// Exits 0 when everything held; says what did not on stderr otherwise.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include "config/constants.h"
#include "gui/app/shell_navigation.h"
#include "gui/foundation/app_resources.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "history/history_db.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "demo-store/demo_store.h"
#endif

namespace fs = std::filesystem;

namespace {

int failures = 0;

void fail(const std::string& what) {
    std::fprintf(stderr, "window-e2e: %s\n", what.c_str());
    ++failures;
}

template <typename T>
T* find_named(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

std::vector<fs::path> audio_files(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end && !ec; it.increment(ec)) {
        const auto ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".flac" || ext == ".m4a")) found.push_back(it->path());
    }
    return found;
}

// Title and at least one picture, read back with TagLib.
bool tagged_with_cover(const fs::path& file) {
#ifdef _WIN32
    const std::wstring name = file.wstring();
    const wchar_t* path = name.c_str();
#else
    const std::string name = file.string();
    const char* path = name.c_str();
#endif
    if (file.extension() == ".flac") {
        TagLib::FLAC::File flac(path);
        return flac.isValid() && !flac.properties()["TITLE"].isEmpty() && !flac.pictureList().isEmpty();
    }
    TagLib::MP4::File mp4(path);
    return mp4.isValid() && mp4.tag() && !mp4.tag()->title().isEmpty() && mp4.tag()->contains("covr");
}

// Ends the run. On Windows the process ends here, once everything is checked
// and written, without the exit-time teardown, as the window's unit tests do
// (EndWithTheVerdict in tests/gui/gui_test_env.cpp, which says why).
int finish(int code) {
    std::fflush(nullptr);
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
#endif
    return code;
}

// Every row of `view` as its cells' texts, for the failure report.
void dump_rows(const char* title, QAbstractItemView* view) {
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) return;
    std::fprintf(stderr, "window-e2e: %s:\n", title);
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            cells << model->index(row, column).data().toString();
        }
        std::fprintf(stderr, "  %s\n", qPrintable(cells.join(QStringLiteral(" | "))));
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    const fs::path own_home = fs::temp_directory_path() / ("veltrano-e2e-home-" + std::to_string(::getpid()));
    fs::create_directories(own_home);
    setenv("HOME", own_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (own_home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (own_home / ".local/share").c_str(), 1);
#endif
    std::string store_url = veltrano::env_text("VELTRANO_TEST_STORE_URL");
    std::string password = veltrano::env_text("VELTRANO_TEST_STORE_PASSWORD");
#ifndef _WIN32
    std::unique_ptr<veltrano::demo::DemoStore> own_store;
    if (store_url.empty()) {
        veltrano::demo::DemoStoreOptions options;
        options.tracks = 600;
        options.clips = 2;
        options.clip_min_seconds = 2.0;
        options.clip_max_seconds = 3.0;
        options.media_dir = fs::temp_directory_path() / "veltrano-demo-store-tests";
        own_store = std::make_unique<veltrano::demo::DemoStore>(options);
        own_store->start();
        store_url = own_store->base_url();
        password = options.password;
    }
#endif
    if (store_url.empty()) {
        fail("no store: set VELTRANO_TEST_STORE_URL");
        return 2;
    }
    if (password.empty()) password = "demo";
    qputenv("VELTRANO_API_BASE_URL", (store_url + "/v4").c_str());
    qputenv("VELTRANO_WEB_BASE_URL", store_url.c_str());

    // The default configuration folder, emptied of an earlier run's files;
    // the downloads go to a folder whose name is not ASCII.
    const fs::path config_path = veltrano::path_from_utf8(veltrano::DEFAULT_CONFIG_PATH());
    const fs::path config_dir = config_path.parent_path();
    const fs::path downloads = fs::temp_directory_path() / veltrano::path_from_utf8("veltrano-e2e") /
                               veltrano::path_from_utf8("Glasba \xc3\x85ngstr\xc3\xb6m \xe2\x80\x93 \xc3\x9e\xc3\xb3rr");
    std::error_code ec;
    fs::remove_all(downloads, ec);
    fs::create_directories(config_dir, ec);
    const fs::path history_file = veltrano::path_from_utf8(veltrano::HistoryDB().cache_path());
    for (const char* stale : {"config.json", "queue.json"}) fs::remove(config_dir / stale, ec);
    fs::remove(history_file, ec);
    {
        std::ofstream out(config_path, std::ios::binary);
        out << nlohmann::json{{"download_folder", veltrano::path_to_utf8(downloads)},
                              {"client_id", veltrano::CONFIRMED_CLIENT_ID},
                              {"quality", "lossless"}}
                   .dump();
    }

    veltrano::set_qt_runtime_options();  // as the window does
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));  // as the window does
    QApplication::setOrganizationName(QStringLiteral("VeltranoDownloaderPRO"));
    QApplication::setApplicationName(QStringLiteral("VeltranoDownloaderPRO-e2e"));
    auto window = std::make_unique<veltrano::VeltranoReactDesignQtGUI>();
    window->_begin_session(QStringLiteral("demo"), QString::fromStdString(password));
    window->resize(1280, 800);
    window->show();

    auto* search_input = qobject_cast<QLineEdit*>(window->_widget_by_member(QStringLiteral("search_input")));
    auto* search_button = qobject_cast<QPushButton*>(window->_widget_by_member(QStringLiteral("search_btn")));
    auto* queue_selected = qobject_cast<QPushButton*>(window->_widget_by_member(QStringLiteral("queue_sel_btn")));
    auto* start_queue = qobject_cast<QPushButton*>(window->_widget_by_member(QStringLiteral("dl_start_queue_btn")));
    auto* results = find_named<QAbstractItemView>(window.get(), "results_table");
    auto* queue_table = find_named<QAbstractItemView>(window.get(), "downloads_table");
    auto* history_table = find_named<QAbstractItemView>(window.get(), "history_table");
    if (!search_input || !search_button || !queue_selected || !start_queue || !results || !queue_table || !history_table) {
        fail("a control of the window was not found by its name");
        return finish(1);
    }

    // Search once signed in (the button is enabled then), until rows show.
    const bool searched = QTest::qWaitFor(
        [&] {
            if (results->model() && results->model()->rowCount() >= 3) return true;
            if (search_button->isEnabled() && search_input->text().isEmpty()) {
                search_input->setText(QStringLiteral("a"));
                search_button->click();
            }
            return false;
        },
        120000);
    if (!searched) {
        fail("the search showed no results");
        return finish(1);
    }
    QTest::qWait(500);

    // Three tracks from the selection. Pre-orders (marked in the title) cannot
    // be downloaded yet and the queue leaves them out: they are not chosen.
    const auto is_preorder = [&](int row) {
        for (int column = 0; column < results->model()->columnCount(); ++column)
            if (results->model()->index(row, column).data().toString().startsWith(QStringLiteral("Pre-order")))
                return true;
        return false;
    };
    auto* next_page = qobject_cast<QPushButton*>(window->_widget_by_member(QStringLiteral("next_btn")));
    int next_row = 0;
    const bool queued = QTest::qWaitFor(
        [&] {
            const int queued_rows = queue_table->model() ? queue_table->model()->rowCount() : 0;
            if (queued_rows >= 3) return true;
            auto* selection = results->selectionModel();
            selection->clearSelection();
            int chosen = 0;
            for (; next_row < results->model()->rowCount() && chosen < 3 - queued_rows; ++next_row) {
                if (is_preorder(next_row)) continue;
                selection->select(results->model()->index(next_row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
                ++chosen;
            }
            if (chosen > 0) {
                queue_selected->click();
            } else if (next_page && next_page->isEnabled()) {
                next_page->click();  // a page of pre-orders only
                next_row = 0;
            }
            QTest::qWait(1500);
            return false;
        },
        90000);
    if (!queued) {
        fail("three tracks did not reach the queue");
        dump_rows("the results", results);
        dump_rows("the queue", queue_table);
        return finish(1);
    }

    // Started from the Queue page, as the queue waits for it.
    window->_set_nav_index(veltrano::ShellNavigation::PAGE_QUEUE);
    QTest::qWait(300);
    start_queue->click();

    // Downloaded: three files on disk, three rows on the Downloaded page.
    const int wait_ms = qEnvironmentVariableIntValue("VELTRANO_E2E_WAIT_S") > 0
                            ? qEnvironmentVariableIntValue("VELTRANO_E2E_WAIT_S") * 1000
                            : 300000;
    const bool downloaded = QTest::qWaitFor([&] { return audio_files(downloads).size() >= 3; }, wait_ms);
    if (!downloaded) {
        fail("three files did not arrive in " + veltrano::path_to_utf8(downloads));
        dump_rows("the queue", queue_table);
    }
    window->_set_nav_index(veltrano::ShellNavigation::PAGE_DOWNLOADED);
    if (!QTest::qWaitFor([&] { return history_table->model() && history_table->model()->rowCount() >= 3; }, 30000)) {
        fail("the Downloaded page does not show three tracks");
    }
    QTest::qWait(500);
    const QString screenshot = qEnvironmentVariable("VELTRANO_E2E_SCREENSHOT");
    if (!screenshot.isEmpty() && !window->grab().save(screenshot)) fail("the screenshot could not be saved");

    for (const fs::path& file : audio_files(downloads)) {
        if (!tagged_with_cover(file)) fail("no title or no cover in " + veltrano::path_to_utf8(file));
    }

    window->close();
    window.reset();

    // What stays on disk: the history with three records, a saved queue.
    std::ifstream history_in(history_file, std::ios::binary);
    const auto history = nlohmann::json::parse(history_in, nullptr, false);
    std::size_t records = 0;
    if (history.is_object() && history.contains(veltrano::HistoryDB::ROWS_KEY)) {
        records = history[veltrano::HistoryDB::ROWS_KEY].size();
    }
    if (records < 3) fail("the history holds " + std::to_string(records) + " records, not 3");
    if (!fs::exists(config_dir / "queue.json")) fail("no saved queue beside the configuration");

#ifndef _WIN32
    if (own_store) own_store->stop();
    fs::remove_all(own_home, ec);
#endif
    if (failures == 0) std::printf("window-e2e: passed (%s)\n", veltrano::path_to_utf8(config_dir).c_str());
    return finish(failures == 0 ? 0 : 1);
}
