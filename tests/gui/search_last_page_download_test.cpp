// A search of 9,900 results against the demo store: the rows keep their
// records packed, and a row of the last page still reads back as the store's
// record, is queued from the selection and downloads with its tags.
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/tpropertymap.h>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "downloader/downloader.h"
#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "gui/foundation/background_work.h"
#include "gui/widgets/row_hover_table_view.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives the tag's values joined into one UTF-8 string, or an empty string when the tag is absent,
// so a missing tag compares equal to an empty field.
std::string prop(const TagLib::PropertyMap& map, const char* key) {
    return map.contains(key) ? map[key].toString().to8Bit(true) : "";
}

TEST(SearchLastPage, ARowOfTheLastPageIsTheStoresRecordAndDownloadsWithItsTags) {
    // The temporary directory holds the config and the download folder and is removed when the
    // test ends.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    veltrano::demo::DemoStoreOptions options;
    // 12,000 tracks is more than the 9,900 rows the search is later required to reach.
    options.tracks = 12000;
    options.clips = 2;
    options.clip_min_seconds = 2.0;
    options.clip_max_seconds = 3.0;
    // The media folder has a fixed name under the system temp directory, not the per-test
    // directory, so it outlives the test.
    options.media_dir = fs::temp_directory_path() / "veltrano-demo-store-tests";
    veltrano::demo::DemoStore store(options);
    store.start();

    // This test's store, not the suite's stub (restored at the end).
    struct StoreEnvironment {
        QByteArray api = qgetenv("VELTRANO_API_BASE_URL");
        QByteArray web = qgetenv("VELTRANO_WEB_BASE_URL");
        ~StoreEnvironment() {
            qputenv("VELTRANO_API_BASE_URL", api);
            qputenv("VELTRANO_WEB_BASE_URL", web);
        }
    } restore;
    qputenv("VELTRANO_API_BASE_URL", store.api_url().c_str());
    qputenv("VELTRANO_WEB_BASE_URL", store.base_url().c_str());

    const fs::path folder = root.path().toStdString();
    // The config names a download folder inside the temporary directory, so the download lands
    // where the test can find it.
    std::ofstream(folder / "config.json")
        << json{{"download_folder", (folder / "dl").string()}, {"client_id", veltrano::CONFIRMED_CLIENT_ID}}.dump();
    veltrano::ConfigManager config((folder / "config.json").string());
    const std::string domain = store.base_url().substr(store.base_url().find("//") + 2);
    veltrano::VeltranoAPI api(config, veltrano::StoreAddresses{store.api_url(), domain});
    ASSERT_TRUE(api.auth("demo", "demo"));

    veltrano::BackgroundWork work;
    veltrano::SearchPage page;
    // Unlike the scripted-store tests, this page searches through the real API client against the
    // demo store; the status callback discards its text.
    page.attach_services({&api, &work, nullptr, [](const QString&) {}, {}, {}, {}});
    QTimer pump;
    // The timer stands in for the window's tick: every 20 ms it drains the work's UI events.
    // qWaitFor runs the event loop, so the timer fires while the test waits.
    QObject::connect(&pump, &QTimer::timeout, [&work] { work.drain_ui_events(); });
    pump.start(20);
    page.search_input->setText(QStringLiteral("a"));
    page.on_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.search_in_progress(); }, 120000));
    // The search may report done before its last UI events reach the page, so the test also waits
    // for an empty queue and a filled result list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return work.pending_ui_events() == 0 && !page.filtered_results().empty(); },
                                10000));
    const std::size_t total = page.all_results().size();
    ASSERT_GE(total, 9900u);

    // The last page, by the pager.
    const int per_page = page.results_per_page();
    // Rounds up, e.g. 9,900 rows at 25 per page give 396 pages.
    const int pages = static_cast<int>((page.filtered_results().size() + per_page - 1) / per_page);
    page.current_page = pages;
    page._refresh_current_results_page();
    // The page keeps the number, so the refresh did not clamp it to an earlier page.
    ASSERT_EQ(page.current_page, pages);
    const std::vector<json> shown = page.current_page_tracks();
    ASSERT_FALSE(shown.empty());
    // Every row of the page reads back as the record the store sent.
    for (const json& track : shown) {
        const auto id = veltrano::track::id(track);
        ASSERT_TRUE(id);
        EXPECT_EQ(track, store.catalogue().track_json(store.catalogue().track_ref(static_cast<int>(*id)),
                                                        store.base_url()));
    }

    // Its last row selected, as a user would before "Queue Selected".
    const int last_row = static_cast<int>(shown.size()) - 1;
    // ClearAndSelect with Rows leaves exactly the last row selected, the state "Queue Selected"
    // works on.
    page.results_table->selectionModel()->select(
        page.results_model()->index(last_row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::vector<json> selected = page.selected_tracks();
    ASSERT_EQ(selected.size(), 1u);
    const json& track = selected.front();
    // The selection yields the same record the page shows in that row.
    EXPECT_EQ(track, shown.back());

    veltrano::Downloader engine(api, config);
    engine.start(1);
    // Safe to dereference: every shown row was asserted to have an id above.
    const long long id = *veltrano::track::id(track);
    engine.enqueue(track, "lossless");
    std::string outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Polls every 20 ms for up to 90 seconds and keeps the first status that holds text; other
    // status kinds are skipped.
    while (outcome.empty() && std::chrono::steady_clock::now() < deadline) {
        if (const auto status = engine.status(id))
            if (const auto* text = std::get_if<std::string>(&*status)) outcome = *text;
        QTest::qWait(20);
    }
    ASSERT_EQ(outcome, "Done");
    // at() throws if the engine recorded no path for this id.
    const std::string path = engine.completed_paths().at(id);
    // Stops the engine before the file is read.
    engine.stop(std::chrono::milliseconds(5000));

    TagLib::FLAC::File file(path.c_str());
    ASSERT_TRUE(file.isValid()) << path;
    const auto props = file.properties();
    // Each tag is compared with the field the record gives, read through the same track helpers.
    EXPECT_EQ(prop(props, "TITLE"), veltrano::track::text(track, "name"));
    EXPECT_EQ(prop(props, "ARTIST"), veltrano::track::artists_text(track));
    // FLAC's default mapping writes the subgenre where there is one.
    const std::string subgenre = veltrano::track::subgenre_name(track);
    EXPECT_EQ(prop(props, "GENRE"), subgenre.empty() ? veltrano::track::genre_name(track) : subgenre);
    EXPECT_EQ(prop(props, "ISRC"), veltrano::track::text(track, "isrc"));
    EXPECT_EQ(prop(props, "LABEL"), veltrano::track::label_text(track));
    // BPM is checked only when the record has one, and the key only when it is an object.
    if (track.contains("bpm")) {
        EXPECT_EQ(prop(props, "BPM"), veltrano::track::text(track, "bpm"));
    }
    if (track.contains("key") && track["key"].is_object()) {
        EXPECT_EQ(prop(props, "KEY"), veltrano::track::key_name(track));
    }

    // Stops the pump before the work shuts down, and the store last, after the pool has finished
    // with it.
    pump.stop();
    work.shutdown();
    work.wait_for_pool(30000);
    store.stop();
}

}  // namespace
