// The download engine against a local store on 127.0.0.1 and the real ffmpeg.
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "downloader/cover_art.h"
#include "downloader/downloader.h"
#include "downloader/output_naming.h"
#include "platform/paths.h"
#include "support/file_helpers.h"
#include "support/generated_media.h"
#include "support/local_server.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_all;

// Generated once for the whole suite: ffmpeg is slow enough to share its output.
struct Media {
    // Folder that holds the generated files for the whole suite; TearDownTestSuite removes it with
    // everything in it.
    fs::path dir;
    // Whole contents of the generated FLAC, M4A and JPEG files, kept in memory so the store's
    // handlers answer from these strings and never read the disk during a test.
    std::string flac, m4a, jpeg;
};
// Reached through a global because the media handlers capture nothing and the suite's static setup
// has no fixture object; it is set before the first test and is null again after the last.
Media* g_media = nullptr;

// Each test gets its own root folder, config, local store, API and Downloader, built in the
// constructor and taken down in the destructor; per-id answers of the download address route are
// steered through status_for and location_for under mutex.
class DownloaderE2ETest : public ::testing::Test {
protected:
    // Runs once before the first test: makes 4-second FLAC and M4A files and a picture with the
    // test helpers, then keeps their bytes in g_media.
    static void SetUpTestSuite() {
        g_media = new Media;
        // The process id in the folder name keeps suites running in separate processes out of each
        // other's files.
        g_media->dir = fs::temp_directory_path() / ("veltrano-e2e-media-" + std::to_string(veltrano::testing::test_process_id()));
        fs::create_directories(g_media->dir);
        testing::generate_audio((g_media->dir / "x.flac").string(), 4.0);
        testing::generate_audio((g_media->dir / "x.m4a").string(), 4.0);
        testing::generate_picture((g_media->dir / "c.jpg").string(), "green", 64);
        g_media->flac = read_all((g_media->dir / "x.flac").string());
        g_media->m4a = read_all((g_media->dir / "x.m4a").string());
        g_media->jpeg = read_all((g_media->dir / "c.jpg").string());
    }
    // Runs once after the last test; g_media is set to null after the delete so nothing reaches
    // freed memory.
    static void TearDownTestSuite() {
        fs::remove_all(g_media->dir);
        delete g_media;
        g_media = nullptr;
    }

    // The order matters: the config file is written before ConfigManager reads it, every route is
    // added before store.start(), and the API and engine are made only after the store has
    // started.
    DownloaderE2ETest() {
        // The folder name joins the process id and the test's name, so each test works in its own
        // folder; remove_all first clears whatever an earlier run with the same id and name left.
        root = fs::temp_directory_path() / ("veltrano-e2e-" + std::to_string(veltrano::testing::test_process_id()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "dl");
        // The config names a client id and points the download folder at root/dl, the folder that
        // files() lists.
        std::ofstream(root / "config.json")
            << json{{"client_id", "test-client"}, {"download_folder", (root / "dl").string()}}.dump();
        // Tests change settings through this object with config->set before or while the engine
        // runs.
        config = std::make_unique<ConfigManager>((root / "config.json").string());

        auto& s = store.server();
        // Sixteen server threads, so the gate handler, which holds two requests open until both
        // have come, and the slow handler, which keeps its connection open, do not leave other
        // requests without a thread.
        s.new_task_queue = [] { return new httplib::ThreadPool(16); };
        // Download address route: the id comes from the path; an id in status_for gets that HTTP
        // status and a Forbidden body, any other gets a JSON location.
        s.Get(R"(/v4/catalog/tracks/(\d+)/download/)", [this](const httplib::Request& req, httplib::Response& res) {
            const long long id = std::stoll(req.matches[1].str());
            std::lock_guard lock(mutex);
            // Checked before location_for, so an id in both maps is refused.
            if (const auto it = status_for.find(id); it != status_for.end()) {
                res.status = it->second;
                res.set_content(R"({"detail":"Forbidden"})", "application/json");
                return;
            }
            // Quality "lossless" points at x.flac and any other quality at x.m4a; for example
            // track 102 enqueued as "high" is sent to /media/x.m4a unless location_for names
            // another address.
            std::string location = store.base_url() + "/media/x." + (req.get_param_value("quality") == "lossless" ? "flac" : "m4a");
            // An override may be any text: AddressErrorsWriteNothing puts a file: address and an
            // empty string here.
            if (const auto it = location_for.find(id); it != location_for.end()) location = it->second;
            res.set_content(json{{"location", location}}.dump(), "application/json");
        });
        s.Get("/media/x.flac", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(g_media->flac, "audio/flac");
        });
        s.Get("/media/x.m4a", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(g_media->m4a, "audio/mp4");
        });
        s.Get("/media/garbage.flac", [](const httplib::Request&, httplib::Response& res) {
            // 4096 bytes of 'z' under a FLAC content type, which ffmpeg cannot decode, so
            // FfmpegFailureLeavesNothing sees ffmpeg fail.
            res.set_content(std::string(4096, 'z'), "audio/flac");
        });
        // Sends the first part of the file, then nothing until released.
        s.Get("/media/slow.flac", [this](const httplib::Request&, httplib::Response& res) {
            // Called again with the offset reached so far; only the first call sends data, 16384
            // bytes of the real FLAC.
            res.set_chunked_content_provider("audio/flac", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(g_media->flac.data(), 16384);
                    // The stop test polls this flag to know the engine's transfer has begun and
                    // ffmpeg is running before it stops the engine.
                    slow_started = true;
                    return true;
                }
                while (!released && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
        });
        // A public track page naming its cover, as the store's pages do.
        s.Get(R"(/track/([^/]+)/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            // The page names a 500x500 cover and track() a 250x250 one, yet only 1400x1400 cover
            // addresses are served and counted, so the engine fetches every cover at 1400x1400
            // whatever size the record or page names.
            res.set_content("<html><head><meta property=\"og:image\" content=\"" + store.base_url() +
                                "/cover/image_size/500x500/c.jpg\"></head></html>",
                            "text/html");
        });
        // The one real cover; tests count requests to this path to learn how often a cover was
        // fetched.
        s.Get(R"(/cover/image_size/1400x1400/c\.jpg)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(g_media->jpeg, "image/jpeg");
        });
        s.Get(R"(/cover/image_size/1400x1400/broken\.jpg)", [](const httplib::Request&, httplib::Response& res) {
            // Text with an image content type: the engine must finish the transfer and embed no
            // picture.
            res.set_content("this is no image", "image/jpeg");
        });
        // A web page where the image should be, as a store's error page comes.
        s.Get(R"(/cover/image_size/1400x1400/page\.jpg)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><body>Image not available</body></html>", "text/html");
        });
        // The JPEG signature, then garbage: ffmpeg fails on it ("No JPEG data found in image").
        s.Get(R"(/cover/image_size/1400x1400/garbage\.jpg)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\xFF\xD8\xFF") + std::string(600, 'g'), "image/jpeg");
        });
        // Answers only once two transfers are waiting on it, so both have chosen their path.
        s.Get("/media/gate.flac", [this](const httplib::Request&, httplib::Response& res) {
            // Each arrival counts itself and wakes the others; wait_for drops the lock while
            // waiting, so a second request can enter and count, and both return once gate_arrivals
            // reaches 2.
            std::unique_lock lock(mutex);
            ++gate_arrivals;
            gate_cv.notify_all();
            // The 30-second limit and the released flag keep a lone request from blocking forever,
            // for example when only one transfer ever reaches the gate.
            gate_cv.wait_for(lock, std::chrono::seconds(30), [this] { return gate_arrivals >= 2 || released; });
            res.set_content(g_media->flac, "audio/flac");
        });
        store.start();
        // ATrackWithoutAReleaseGetsItsPagesCoverEmbedded builds a second API whose second address
        // is the local server's own host, so that test's page lookups reach the /track route.
        api = std::make_unique<VeltranoAPI>(*config, StoreAddresses{store.base_url() + "/v4", "store.test"});
        engine = std::make_unique<Downloader>(*api, *config);
        // The callback runs on a worker thread, so it appends under mutex; value("id", 0LL)
        // records 0 for a record with no id.
        engine->set_completion_callback([this](const json& track, const std::string& path) {
            std::lock_guard lock(mutex);
            callbacks.emplace_back(track.value("id", 0LL), path);
        });
    }

    // Teardown order: release the blocking handlers, stop the engine so its workers end, drop
    // engine and API, then stop the server, so no worker still talks to the server while it stops.
    ~DownloaderE2ETest() override {
        {
            std::lock_guard lock(mutex);
            // Set under mutex so the gate handler's wait predicate cannot miss it between its
            // check and its sleep.
            released = true;
        }
        gate_cv.notify_all();
        // Gives running transfers up to 5 s to end; engine may be null if the constructor threw
        // before making it.
        if (engine) engine->stop(std::chrono::milliseconds(5000));
        engine.reset();
        api.reset();
        store.stop();
        fs::remove_all(root);
    }

    // The record gives two artists, so files are named "A, B - <name> (Original Mix) [<id>]", a
    // release label for the {label} subfolder, and a 250x250 cover address.
    json track(long long id, const std::string& name = "Song") {
        return json{{"id", id},
                    {"name", name},
                    {"artists", {{{"name", "A"}}, {{"name", "B"}}}},
                    {"bpm", 126},
                    {"length_ms", 4000},
                    {"key", {{"name", "F Minor"}}},
                    {"genre", {{"name", "Techno"}}},
                    {"release", {{"name", "Album"},
                                 {"label", {{"name", "Label"}}},
                                 {"image", {{"uri", store.base_url() + "/cover/image_size/250x250/c.jpg"}}}}}};
    }

    // Waits for a finished (text) status; records every status seen on the way.
    std::string finish(long long id, std::vector<DownloadStatus>* seen = nullptr) {
        // Polls every 5 ms for up to 60 s; DownloadStatus holds an int percent while the transfer
        // runs and a text once it has ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto s = engine->status(id)) {
                // A status is appended only when it differs from the last one recorded, so a
                // percent polled many times is recorded once.
                if (seen && (seen->empty() || seen->back() != *s)) seen->push_back(*s);
                if (const auto* text = std::get_if<std::string>(&*s)) return *text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A placeholder text instead of a hang, so the EXPECT_EQ that called finish shows the
        // timeout.
        return "<no finished status>";
    }

    // Copies under the lock, so callers can look at the list while a worker may still append to
    // it.
    std::vector<std::pair<long long, std::string>> callbacks_copy() {
        std::lock_guard lock(mutex);
        return callbacks;
    }
    // The completion callback comes just after the finished status: wait for
    // `count` calls (or a generous deadline) before looking at them.
    std::vector<std::pair<long long, std::string>> callbacks_when(std::size_t count) {
        // Polls every 2 ms for up to 10 s and then returns whatever has come, so a size check
        // fails instead of waiting forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (callbacks_copy().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return callbacks_copy();
    }

    // Files in the download folder, relative, sorted.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root / "dl"))
            if (e.is_regular_file()) {
                // Converted with path_to_utf8, so names with non-ASCII letters compare as UTF-8
                // text.
                std::string name = path_to_utf8(fs::relative(e.path(), root / "dl"));
                std::replace(name.begin(), name.end(), '\\', '/');  // one spelling on every system
                out.push_back(name);
            }
        // Sorted so the expected lists do not depend on directory order; for example "Intro
        // (2).flac" sorts before "Intro.flac" because a space comes before a dot.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root;
    testing::LocalServer store;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<VeltranoAPI> api;
    std::unique_ptr<Downloader> engine;
    std::mutex mutex;
    // Track id to the HTTP status the download address route answers with; guarded by mutex.
    std::map<long long, int> status_for;
    // Track id to the location the download address route gives instead of x.flac or x.m4a;
    // guarded by mutex.
    std::map<long long, std::string> location_for;
    // One (id, path) pair per completion callback, in call order; guarded by mutex.
    std::vector<std::pair<long long, std::string>> callbacks;
    // Set by a server thread and read by the test thread, hence atomic.
    std::atomic<bool> slow_started{false};
    // Set only by the destructor; ends the slow stream and the gate's wait.
    std::atomic<bool> released{false};
    std::condition_variable gate_cv;
    // Requests that have reached /media/gate.flac in this test; guarded by mutex and never reset,
    // since each test has its own fixture.
    int gate_arrivals = 0;
};

// Gives "" for a missing key, so a missing tag and an empty one compare alike; to8Bit(true)
// returns UTF-8.
std::string prop(const TagLib::PropertyMap& map, const char* key) {
    return map.contains(key) ? map[key].toString().to8Bit(true) : "";
}

TEST_F(DownloaderE2ETest, FlacAndM4aArriveNamedTaggedWithOneCover) {
    // Keeps the default mapping and adds one line that writes the track id into the M4A file; the
    // iTunes TrackId item checked below comes from it.
    config->set("tag_mappings_text", _default_tag_mappings_text() + "m4a.track_id = TrackId_raw\n");
    // Files go into a folder named after the release label, "Label" here.
    config->set("download_subfolder_template", "{label}");
    // Four workers, so both transfers may run at the same time.
    engine->start(4);
    engine->enqueue(track(101), "lossless");
    engine->enqueue(track(102, "Other"), "high");
    std::vector<DownloadStatus> seen;
    EXPECT_EQ(finish(101, &seen), "Done");
    EXPECT_EQ(finish(102), "Done");

    // Integers only rise, then the outcome text.
    int last = -1;
    // Every entry but the last must be an int; ASSERT_NE stops at a text in the middle. Percents
    // may repeat across entries only if a text came between, which the ASSERT forbids, so they
    // never fall and stay at most 100.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        const int* percent = std::get_if<int>(&seen[i]);
        ASSERT_NE(percent, nullptr);
        EXPECT_GE(*percent, last);
        EXPECT_LE(*percent, 100);
        last = *percent;
    }

    // "(Original Mix)" appears though track() gives no mix, and the extension follows the quality:
    // lossless gives .flac, high gives .m4a.
    const fs::path flac = root / "dl" / "Label" / "A, B - Song (Original Mix) [101].flac";
    const fs::path m4a = root / "dl" / "Label" / "A, B - Other (Original Mix) [102].m4a";
    EXPECT_EQ(files(), (std::vector<std::string>{"Label/A, B - Other (Original Mix) [102].m4a",
                                                 "Label/A, B - Song (Original Mix) [101].flac"}))
        << "no temporary output or cover file is left";
    // completed_paths maps each finished id to the full path of its file.
    const auto completed = engine->completed_paths();
    EXPECT_EQ(completed.at(101), flac.string());
    EXPECT_EQ(completed.at(102), m4a.string());
    // Sorted because the two workers may call back in either order.
    auto cbs = callbacks_when(2);
    std::sort(cbs.begin(), cbs.end());
    EXPECT_EQ(cbs, (std::vector<std::pair<long long, std::string>>{{101, flac.string()}, {102, m4a.string()}}));

    {
        // ALBUMARTIST must be absent because track() gives the release no artists;
        // lengthInMilliseconds above 3500 for a 4-second source shows the audio was not cut short.
        TagLib::FLAC::File file(flac.c_str());
        ASSERT_TRUE(file.isValid());
        const auto props = file.properties();
        EXPECT_EQ(prop(props, "TITLE"), "Song");
        EXPECT_EQ(prop(props, "ARTIST"), "A, B");
        EXPECT_EQ(prop(props, "BPM"), "126");
        EXPECT_EQ(prop(props, "KEY"), "F Minor");
        EXPECT_EQ(prop(props, "GENRE"), "Techno");
        EXPECT_EQ(prop(props, "LABEL"), "Label");
        EXPECT_EQ(prop(props, "ALBUM"), "Album");
        EXPECT_FALSE(props.contains("ALBUMARTIST"));
        ASSERT_EQ(file.pictureList().size(), 1u);
        EXPECT_EQ(file.pictureList().front()->type(), TagLib::FLAC::Picture::FrontCover);
        EXPECT_EQ(file.pictureList().front()->mimeType(), "image/jpeg");
        EXPECT_GT(file.audioProperties()->lengthInMilliseconds(), 3500);
    }
    {
        // TagLib reads the M4A's standard atoms through properties() and the freeform iTunes items
        // through item().
        TagLib::MP4::File file(m4a.c_str());
        ASSERT_TRUE(file.isValid());
        const auto props = file.properties();
        EXPECT_EQ(prop(props, "TITLE"), "Other");
        EXPECT_EQ(prop(props, "ARTIST"), "A, B");
        EXPECT_EQ(prop(props, "ALBUM"), "Album");
        // Mapped tags ffmpeg's MP4 muxer drops arrive all the same.
        EXPECT_EQ(prop(props, "BPM"), "126");
        EXPECT_EQ(prop(props, "LABEL"), "Label");
        EXPECT_EQ(prop(props, "GENRE"), "Techno");
        EXPECT_EQ(file.tag()->item("----:com.apple.iTunes:KEY").toStringList().toString().to8Bit(true), "F Minor");
        EXPECT_EQ(file.tag()->item("----:com.apple.iTunes:TrackId").toStringList().toString().to8Bit(true), "102");
        EXPECT_FALSE(props.contains("ALBUMARTIST"));
        ASSERT_TRUE(file.tag()->contains("covr"));
        EXPECT_EQ(file.tag()->item("covr").toCoverArtList().size(), 1u);
    }
    // The checker returns a pair of a flag and a detail text that ends with the number of covers
    // found.
    EXPECT_EQ(_verify_artwork_in_file(m4a.string()).second, "MP4 covers found: 1");
    // Two requests for two files: each transfer fetches the cover itself.
    EXPECT_EQ(store.requests_to("/cover/image_size/1400x1400/c.jpg").size(), 2u);
}

TEST_F(DownloaderE2ETest, ACoverThatIsNoImageDoesNotFailTheTransfer) {
    // Three broken covers times two qualities make six transfers, ids 103 to 108, each awaited
    // before the next is enqueued.
    engine->start(2);
    long long id = 103;
    for (const char* cover : {"broken.jpg", "garbage.jpg", "page.jpg"}) {
        for (const char* quality : {"lossless", "high"}) {
            SCOPED_TRACE(std::string(cover) + " " + quality);
            json t = track(id);
            t["release"]["image"] = {{"uri", store.base_url() + "/cover/image_size/250x250/" + cover}};
            engine->enqueue(t, quality);
            EXPECT_EQ(finish(id), "Done");
            const std::string path = engine->completed_paths().at(id);
            EXPECT_TRUE(fs::exists(path));
            // What is no image is not embedded, and the check does not call it artwork.
            const auto [ok, detail] = _verify_artwork_in_file(path);
            EXPECT_FALSE(ok) << detail;
            // The detail ends with the count of covers found, so its last character is '0' when
            // nothing was embedded.
            EXPECT_EQ(detail.back(), '0') << detail;
            ++id;
        }
    }
    // Leftover temporary or cover files carry ".veltrano-" in their names; none may remain.
    for (const auto& f : files()) EXPECT_EQ(f.find(".veltrano-"), std::string::npos) << f;
}

// Mapped tags arrive with and without a cover, in both containers. Nothing is
// saved: the default mapping that the File Rules page shows applies.
TEST_F(DownloaderE2ETest, MappedTagsArriveWithAndWithoutCover) {
    // Null shows no mapping was ever saved, so the tags below come from the default mapping alone.
    ASSERT_TRUE(config->get("tag_mappings_text").is_null());
    engine->start(4);
    struct Case {
        long long id;
        const char* quality;
        bool cover;
    };
    // Four cases cover each pairing of container and cover.
    const Case cases[] = {{111, "lossless", true}, {112, "lossless", false}, {113, "high", true}, {114, "high", false}};
    for (const auto& k : cases) {
        json t = track(k.id);
        // For example id 111 gets the ISRC "GBX0000111".
        t["isrc"] = "GBX0000" + std::to_string(k.id);
        t["release"]["artists"] = {{{"name", "Rel A"}}, {{"name", "Rel B"}}};
        t["release"]["track_count"] = 7;
        // Without "image" the record names no cover, so the file must carry none.
        if (!k.cover) t["release"].erase("image");
        engine->enqueue(t, k.quality);
    }
    // All four were enqueued first; finish() polls each id, so the order they end in does not
    // matter.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.id));
        ASSERT_EQ(finish(k.id), "Done");
        const std::string path = engine->completed_paths().at(k.id);
        std::map<std::string, std::string> tags;
        if (std::string(k.quality) == "lossless") {
            TagLib::FLAC::File file(path.c_str());
            ASSERT_TRUE(file.isValid());
            for (const char* key : {"BPM", "KEY", "LABEL", "ISRC", "ALBUMARTIST", "TOTALTRACKS"})
                tags[key] = prop(file.properties(), key);
            EXPECT_EQ(file.pictureList().size(), k.cover ? 1u : 0u);
        } else {
            TagLib::MP4::File file(path.c_str());
            ASSERT_TRUE(file.isValid());
            // A key missing from the property map is looked up as a freeform iTunes item of the
            // same name, since mapped tags may arrive in either form.
            for (const char* key : {"BPM", "KEY", "LABEL", "ISRC", "ALBUMARTIST", "TOTALTRACKS"}) {
                tags[key] = prop(file.properties(), key);
                const auto item = file.tag()->item(std::string("----:com.apple.iTunes:") + key);
                if (tags[key].empty() && item.isValid()) tags[key] = item.toStringList().toString().to8Bit(true);
            }
            EXPECT_EQ(file.tag()->contains("covr"), k.cover);
        }
        // One expected map for both containers; "Rel A, Rel B" shows release artists joined with
        // ", " like track artists.
        EXPECT_EQ(tags, (std::map<std::string, std::string>{{"BPM", "126"},
                                                            {"KEY", "F Minor"},
                                                            {"LABEL", "Label"},
                                                            {"ISRC", "GBX0000" + std::to_string(k.id)},
                                                            {"ALBUMARTIST", "Rel A, Rel B"},
                                                            {"TOTALTRACKS", "7"}}));
    }
}

// A track without a release has no cover in its record; the file gets the one
// its public page names, the cover the window shows for it.
TEST_F(DownloaderE2ETest, ATrackWithoutAReleaseGetsItsPagesCoverEmbedded) {
    const std::string host = store.base_url().substr(std::string("http://").size());
    VeltranoAPI paged_api(*config, StoreAddresses{store.base_url() + "/v4", host});
    // A separate engine with no completion callback, so the fixture's callbacks list stays out of
    // this test.
    Downloader paged(paged_api, *config);
    paged.start(2);
    for (const auto& [id, quality] : std::vector<std::pair<long long, const char*>>{{121, "lossless"}, {122, "high"}}) {
        json t = track(id);
        // With no release the record names no cover; source_url points at the /track route, whose
        // page names c.jpg.
        t.erase("release");
        t["source_url"] = store.base_url() + "/track/song/" + std::to_string(id);
        paged.enqueue(t, quality);
    }
    for (long long id : {121LL, 122LL}) {
        SCOPED_TRACE(id);
        // Its own polling loop, since finish() watches the fixture's engine, not this one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::optional<DownloadStatus> status;
        while (std::chrono::steady_clock::now() < deadline) {
            status = paged.status(id);
            if (status && std::holds_alternative<std::string>(*status)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(status && std::holds_alternative<std::string>(*status));
        ASSERT_EQ(std::get<std::string>(*status), "Done");
        const auto [ok, detail] = _verify_artwork_in_file(paged.completed_paths().at(id));
        EXPECT_TRUE(ok) << detail;
        // The detail ends with '1': exactly one cover was embedded.
        EXPECT_EQ(detail.back(), '1') << detail;
    }
    // Stopped here so its workers end before paged and paged_api leave scope.
    paged.stop(std::chrono::milliseconds(5000));
    // Track 121's page was fetched exactly once.
    EXPECT_EQ(store.requests_to("/track/song/121").size(), 1u);
    // Each track's cover was fetched once at 1400x1400.
    EXPECT_EQ(store.requests_to("/cover/image_size/1400x1400/c.jpg").size(), 2u);
}

// A hand-edited template that is a list or an object named the file after its
// JSON text ("[\"a\"].flac"); it reads as the default template instead.
TEST_F(DownloaderE2ETest, ATemplateThatIsNoTextGivesTheDefaultNames) {
    // Neither value is text: a list for the file name and an object for the subfolder.
    config->set("track_filename_template", nlohmann::json::array({"a"}));
    config->set("download_subfolder_template", nlohmann::json::object({{"x", 1}}));
    engine->start(1);
    engine->enqueue(track(63), "lossless");
    EXPECT_EQ(finish(63), "Done");
    // Default name and no subfolder, as if neither setting were there.
    EXPECT_EQ(files(), std::vector<std::string>{"A, B - Song (Original Mix) [63].flac"});
}

TEST_F(DownloaderE2ETest, SameNamesAtOnceNeverOverwriteEachOther) {
    // The file name is the title alone, so both tracks are named "Intro".
    config->set("track_filename_template", "{name}");
    {
        std::lock_guard lock(mutex);
        // Both transfers are sent to the gate, so neither gets data until both have asked for it.
        location_for[61] = location_for[62] = store.base_url() + "/media/gate.flac";
    }
    // Two workers are needed: with one, the second transfer could reach the gate only after the
    // first had passed it, and the first would wait out the gate's 30 seconds.
    engine->start(2);
    engine->enqueue(track(61, "Intro"), "lossless");
    engine->enqueue(track(62, "Intro"), "lossless");
    EXPECT_EQ(finish(61), "Done");
    EXPECT_EQ(finish(62), "Done");
    // One file keeps the plain name and the other gets " (2)"; which id gets which is not checked,
    // only that their paths differ.
    EXPECT_EQ(files(), (std::vector<std::string>{"Intro (2).flac", "Intro.flac"}));
    const auto completed = engine->completed_paths();
    EXPECT_NE(completed.at(61), completed.at(62));
}

// A fake ffmpeg stands in for the faults the real one shows on a full disk
// or a cut stream: exit code 0 with a damaged or short file.
TEST_F(DownloaderE2ETest, AFileThatIsNotWholeNeverReplacesOneAndIsNeverDone) {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-in ffmpeg is a shell script";
#endif
    // A whole FLAC the fake program copies into place when a case needs real audio.
    const std::string good = (g_media->dir / "x.flac").string();
    struct Case {
        const char* what;
        std::string script;
        std::string outcome;  // prefix of the status
        // Cases that name no kind expect FileCheckFailed.
        FailureKind kind = FailureKind::FileCheckFailed;
    };
    // Progress lines as the engine reads them. In the cut case 1000000 gives "1,0 od 4,0 s" in the
    // expected text, so the figure counts millionths of a second, and 3990000 is 3.99 s of the
    // 4.0-second source.
    const std::string report = "printf 'out_time_ms=3990000\\nprogress=end\\n'; ";
    const Case cases[] = {
        {"trailer not written", "printf 'fLaC' > \"$out\"; echo \"Error writing trailer of $out: No space left on device\" >&2; " + report,
         "Napaka: ffmpeg ni zapisal cele datoteke: Error writing trailer of ", FailureKind::DiskFull},
        {"stream cut early", "cp '" + good + "' \"$out\"; printf 'out_time_ms=1000000\\nprogress=end\\n'; ",
         "Napaka: prenesena datoteka ni cela (zapisanih 1,0 od 4,0 s zvoka)"},
        {"no audio file", "printf 'garbage' > \"$out\"; " + report, "Napaka: prenesena datoteka ni veljavna zvočna datoteka"},
        {"no final report", "cp '" + good + "' \"$out\"; ", "Napaka: ffmpeg ni končal prenosa"},
        {"whole", "cp '" + good + "' \"$out\"; " + report, "Done"},
    };
    // With overwrite a whole file replaces the old one, so every failing case shows that a failure
    // leaves the old file as it was.
    config->set("track_exists", "overwrite");
    const std::string name = "A, B - Song (Original Mix) [70].flac";
    engine->start(1);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const fs::path fake = root / "fake-ffmpeg";
        // The loop leaves the last argument in out, the output path; the script writes there and
        // always exits 0, so the engine must judge the result by the file and the progress report,
        // not the exit code.
        testing::write_all(fake, "#!/bin/sh\nfor a; do out=$a; done\n" + k.script + "exit 0\n");
        // owner_all includes the execute bit the script needs.
        fs::permissions(fake, fs::perms::owner_all);
        engine->set_ffmpeg_program(fake.string());
        // Restores the old file before each case, since the "whole" case replaces it.
        testing::write_all(root / "dl" / name, "the good old file");
        // Clears id 70's status, failure and path from the previous case, so finish() and
        // failure() see this case only.
        engine->forget(70);
        engine->enqueue(track(70), "lossless");
        const std::string outcome = finish(70);
        EXPECT_EQ(outcome.substr(0, k.outcome.size()), k.outcome) << outcome;
        const auto failure = engine->failure(70);
        // A failure is recorded exactly when the outcome is not "Done".
        EXPECT_EQ(failure.has_value(), k.outcome != "Done");
        if (failure) {
            EXPECT_STREQ(failure_kind_name(failure->kind), failure_kind_name(k.kind));
        }
        // Only the named file remains, so temporary output and cover are removed on success and on
        // failure alike.
        EXPECT_EQ(files(), std::vector<std::string>{name}) << "no temporary output, no cover";
        if (k.outcome != "Done") {
            EXPECT_EQ(read_all(root / "dl" / name), "the good old file");
            EXPECT_FALSE(engine->completed_paths().count(70));
        } else {
            EXPECT_NE(read_all(root / "dl" / name), "the good old file");
        }
    }
    // Of the five cases only "whole" calls the completion callback.
    EXPECT_EQ(callbacks_when(1).size(), 1u) << "only the whole file is reported";
}

// Causes ffmpeg itself does not log: a kill from outside said only "FFmpeg
// error (-9)" and a progress figure; a download folder removed during the
// transfer was reported as a file that is no audio file.
TEST_F(DownloaderE2ETest, AKilledFfmpegAndAVanishedFolderSayWhatHappened) {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-in ffmpeg is a shell script";
#endif
    // Output the fake program uses in the folder-removed case, where the copy must succeed before
    // the folder goes.
    const std::string good = (g_media->dir / "x.flac").string();
    const std::string report = "printf 'out_time_ms=3990000\\nprogress=end\\n'; ";
    struct Case {
        const char* what;
        std::string script;
        std::string outcome;
        FailureKind kind;
    };
    // $$ is the script's own process id, so the killed case ends itself with signal 9 after one
    // line of progress.
    const Case cases[] = {
        {"killed", "printf 'bitrate= 145.9kbits/s\\n'; kill -9 $$; ",
         "FFmpeg error (-9): ffmpeg je bil ustavljen od zunaj (signal 9)", FailureKind::Other},
        {"folder removed", "cp '" + good + "' \"$out\"; rm -rf \"$(dirname \"$out\")\"; " + report,
         "Napaka: mapa za prenos je med prenosom izginila: ", FailureKind::FolderNotWritable},
    };
    engine->start(1);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Recreated for each case, because the folder-removed case deletes the output's folder,
        // root/dl itself.
        fs::create_directories(root / "dl");
        const fs::path fake = root / "fake-ffmpeg";
        testing::write_all(fake, "#!/bin/sh\nfor a; do out=$a; done\n" + k.script + "exit 0\n");
        fs::permissions(fake, fs::perms::owner_all);
        engine->set_ffmpeg_program(fake.string());
        engine->forget(71);
        engine->enqueue(track(71), "lossless");
        const std::string outcome = finish(71);
        EXPECT_EQ(outcome.substr(0, k.outcome.size()), k.outcome) << outcome;
        const auto failure = engine->failure(71);
        ASSERT_TRUE(failure.has_value());
        EXPECT_STREQ(failure_kind_name(failure->kind), failure_kind_name(k.kind));
    }
    // Neither case reports a completion.
    EXPECT_TRUE(callbacks_copy().empty());
}

TEST_F(DownloaderE2ETest, AStalledStreamFailsAfterTheStallTimeout) {
    {
        std::lock_guard lock(mutex);
        // The slow route sends 16384 bytes and then nothing.
        location_for[21] = store.base_url() + "/media/slow.flac";
    }
    // One second without data is enough to fail, and the expected text names that second.
    engine->set_stall_timeout(std::chrono::seconds(1));
    engine->start(1);
    engine->enqueue(track(21), "lossless");
    EXPECT_EQ(finish(21), "Napaka: povezava za prenos je obstala (1 s brez podatkov)");
    // Nothing is left in the folder and no callback ran.
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(callbacks_copy().empty());
}

TEST_F(DownloaderE2ETest, AFolderThatRefusesWritingSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits do not make a Windows folder read-only";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    // Read and search only: the folder can be listed but no file can be created in it.
    fs::permissions(root / "dl", fs::perms::owner_read | fs::perms::owner_exec);
    engine->start(1);
    engine->enqueue(track(22), "lossless");
    const std::string outcome = finish(22);
    // Restored before any ASSERT, so an early return still lets the destructor's remove_all delete
    // the folder.
    fs::permissions(root / "dl", fs::perms::owner_all);
    const auto failure = engine->failure(22);
    ASSERT_TRUE(failure.has_value()) << outcome;
    EXPECT_EQ(failure->kind, FailureKind::FolderNotWritable) << outcome;
    // The failure is marked as not transient.
    EXPECT_FALSE(failure->transient);
#endif
}

TEST_F(DownloaderE2ETest, TemporariesOfEndedRunsGoWhereTheEngineWorks) {
    config->set("download_subfolder_template", "{label}");
    // Id of a process that has ended, so the files below look left behind by a run that was
    // killed.
    const std::string dead = std::to_string(testing::ended_process_id());
    // Temporaries of the ended run in the two folders this transfer writes to: root/dl for its
    // cover and root/dl/Label for its output, since the subfolder follows the label.
    const std::vector<fs::path> stale = {root / "dl" / (".veltrano-cover-5-" + dead + ".jpg"),
                                         root / "dl" / "Label" / (".veltrano-5-" + dead + "-0.part"),
                                         root / "dl" / "Label" / (".veltrano-6-" + dead + "-3.part.cover")};
    // A temporary of the same kind in a folder this transfer never writes to.
    const fs::path elsewhere = root / "dl" / "Other" / (".veltrano-5-" + dead + "-0.part");
    for (const auto& p : stale) testing::write_all(p, "left by a killed run");
    testing::write_all(elsewhere, "left by a killed run");
    engine->start(1);
    engine->enqueue(track(5), "lossless");
    EXPECT_EQ(finish(5), "Done");
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    // The engine removes stale temporaries only where it works, so this one must stay.
    EXPECT_TRUE(fs::exists(elsewhere)) << "the engine did not work there";
}

TEST_F(DownloaderE2ETest, ExistingFilePolicies) {
    const std::string name = "A, B - Song (Original Mix) [7].flac";
    struct Case {
        const char* policy;
        std::vector<std::string> files_after;
        bool replaced;
    };
    // " Error " and "bogus" end like "duplicate", with a second file carrying " (2)"; "UPDATE"
    // ends like "overwrite". So the policy is read regardless of case and surrounding spaces, and
    // an unknown one falls back to duplicate.
    const Case cases[] = {
        {"skip", {name}, false},
        {"duplicate", {"A, B - Song (Original Mix) [7] (2).flac", name}, false},
        {" Error ", {"A, B - Song (Original Mix) [7] (2).flac", name}, false},
        {"bogus", {"A, B - Song (Original Mix) [7] (2).flac", name}, false},
        {"overwrite", {name}, true},
        {"UPDATE", {name}, true},
    };
    engine->start(2);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.policy);
        // A fresh folder for each case holding only the old FLAC and an M4A with the same id.
        fs::remove_all(root / "dl");
        fs::create_directories(root / "dl");
        std::ofstream(root / "dl" / name) << "old";
        std::ofstream(root / "dl" / "Other [7].m4a") << "other quality";
        config->set("track_exists", k.policy);
        // Cleared so the skip case can show that no download address was asked for.
        store.clear_requests();
        {
            std::lock_guard lock(mutex);
            callbacks.clear();
        }
        // Lets id 7 run again with a clean status for this case.
        engine->forget(7);
        engine->enqueue(track(7), "lossless");
        const std::string outcome = finish(7);
        // Removed before listing, so files() shows only what became of the FLAC name.
        fs::remove(root / "dl" / "Other [7].m4a");
        EXPECT_EQ(files(), k.files_after);
        const auto cbs = callbacks_when(1);
        ASSERT_EQ(cbs.size(), 1u);
        // Skipping still reports a completion, with the path of the existing file, and never asks
        // the store for an address.
        if (std::string(k.policy) == "skip") {
            EXPECT_EQ(outcome, "Already downloaded");
            EXPECT_EQ(cbs[0].second, (root / "dl" / name).string());
            EXPECT_TRUE(store.requests_to("/v4/catalog/tracks/7/download/").empty());
            EXPECT_EQ(read_all((root / "dl" / name).string()), "old");
        } else {
            EXPECT_EQ(outcome, "Done");
            // The file still reads "old" exactly when the policy does not replace it.
            EXPECT_EQ(read_all((root / "dl" / name).string()) == "old", !k.replaced);
            EXPECT_EQ(cbs[0].second, engine->completed_paths().at(7));
        }
    }
}

TEST_F(DownloaderE2ETest, ClearingTheCallbackWaitsForACallInFlight) {
    // With skip and an existing file the transfer ends at once and calls the callback, with no
    // network or ffmpeg involved.
    config->set("track_exists", "skip");
    // The name differs from the template's but carries [12] and .flac, and the outcome is "Already
    // downloaded", so the existing file is found by id and extension.
    std::ofstream(root / "dl" / "X [12].flac") << "old";
    std::atomic<bool> entered{false}, cleared{false}, cleared_during_call{false};
    // The callback sleeps 200 ms and then reads cleared; if clearing returned while it still
    // slept, cleared would be true by then.
    engine->set_completion_callback([&](const json&, const std::string&) {
        entered = true;
        // A front end that cleared its callback may be gone: nothing of it
        // may still run once the clearing call has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cleared_during_call = cleared.load();
    });
    engine->start(1);
    engine->enqueue(track(12), "lossless");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the callback is running before clearing it.
    while (!entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(entered);
    // Must block until the running call has returned.
    engine->set_completion_callback({});
    cleared = true;
    EXPECT_FALSE(cleared_during_call);
    EXPECT_EQ(finish(12), "Already downloaded");
}

TEST_F(DownloaderE2ETest, SkipDownloadsWhenOnlyTheOtherQualityExists) {
    config->set("track_exists", "skip");
    // Only an M4A with id 8 exists, so a lossless transfer still downloads.
    std::ofstream(root / "dl" / "X [8].m4a") << "m4a only";
    engine->start(1);
    engine->enqueue(track(8), "lossless");
    EXPECT_EQ(finish(8), "Done");
    EXPECT_TRUE(fs::exists(root / "dl" / "A, B - Song (Original Mix) [8].flac"));
}

TEST_F(DownloaderE2ETest, AddressErrorsWriteNothing) {
    {
        std::lock_guard lock(mutex);
        // Ids 9 and 16 are refused; 16 differs only in that its record is a pre-order.
        status_for[9] = 403;
        status_for[16] = 403;
        // A file: address and an empty address; both must end as address errors.
        location_for[10] = "file:///etc/hostname";
        location_for[11] = "";
    }
    // Three workers take the four transfers.
    engine->start(3);
    for (long long id : {9, 10, 11}) engine->enqueue(track(id), "lossless");
    json preorder = track(16);
    // Same 403 as id 9, but the failure kind must come from the record's pre-order flag.
    preorder["release"]["is_preorder"] = true;
    engine->enqueue(preorder, "lossless");
    EXPECT_EQ(finish(9), R"(Napaka pri URL: API napaka 403 na /catalog/tracks/9/download/: {"detail": "Forbidden"})")
        << "the store's error text as the API gives it";
    EXPECT_EQ(engine->failure(9)->kind, FailureKind::StoreRefused);
    EXPECT_EQ(engine->failure(9)->http_status, 403);
    // rfind(prefix, 0) == 0 checks that the text starts with the prefix.
    EXPECT_EQ(finish(16).rfind("Napaka pri URL: API napaka 403", 0), 0u);
    EXPECT_EQ(engine->failure(16)->kind, FailureKind::PreOrder) << "the record says why the store refuses";
    for (long long id : {10, 11}) {
        const std::string outcome = finish(id);
        EXPECT_EQ(outcome.rfind("Napaka pri URL: ", 0), 0u) << outcome;
    }
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(callbacks_copy().empty());
    // No cover was requested, so a cover is fetched only after the download address was obtained.
    EXPECT_TRUE(store.requests_to("/cover/image_size/1400x1400/c.jpg").empty());
}

TEST_F(DownloaderE2ETest, FfmpegFailureLeavesNothing) {
    {
        std::lock_guard lock(mutex);
        location_for[12] = store.base_url() + "/media/garbage.flac";
    }
    engine->start(1);
    engine->enqueue(track(12), "lossless");
    const std::string outcome = finish(12);
    EXPECT_EQ(outcome.rfind("FFmpeg error (", 0), 0u) << outcome;
    // The text must carry ffmpeg's non-zero code.
    EXPECT_NE(outcome, "FFmpeg error (0)");
    EXPECT_TRUE(files().empty()) << "no partial output and no cover file";
    EXPECT_TRUE(callbacks_copy().empty());
    EXPECT_FALSE(engine->completed_paths().count(12));
}

TEST_F(DownloaderE2ETest, MissingProgramAndCallbackErrors) {
    // A program path that does not exist, so starting it fails.
    engine->set_ffmpeg_program("/nonexistent/veltrano-ffmpeg");
    engine->start(1);
    engine->enqueue(track(13), "lossless");
    const std::string missing = finish(13);
#ifdef _WIN32  // the system's own words follow ("File not found.")
    EXPECT_EQ(missing.rfind("Napaka: Programa /nonexistent/veltrano-ffmpeg ni mogoče zagnati: ", 0), 0u) << missing;
#else
    EXPECT_EQ(missing, "Napaka: Programa /nonexistent/veltrano-ffmpeg ni mogoče zagnati: No such file or directory");
#endif
    EXPECT_EQ(engine->failure(13)->kind, FailureKind::FfmpegMissing);
    EXPECT_TRUE(files().empty()) << "the fetched cover is removed";

    // A failing callback changes nothing.
    engine->set_ffmpeg_program("ffmpeg");
    // Throws from the worker thread on every completion.
    engine->set_completion_callback([](const json&, const std::string&) { throw std::runtime_error("boom"); });
    engine->enqueue(track(14), "lossless");
    EXPECT_EQ(finish(14), "Done");
    // The exception is not recorded as a failure of the transfer.
    EXPECT_FALSE(engine->failure(14).has_value());
    engine->enqueue(track(15), "lossless");
    EXPECT_EQ(finish(15), "Done") << "the worker survives";
}

TEST_F(DownloaderE2ETest, StopDuringTransferEndsFfmpegAndLeavesNoFile) {
    {
        std::lock_guard lock(mutex);
        location_for[20] = store.base_url() + "/media/slow.flac";
    }
    engine->start(1);
    engine->enqueue(track(20), "lossless");
    // Waits up to about 60 s, in 1 ms steps, for the slow route to send its first part.
    for (int i = 0; i < 60000 && !slow_started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(slow_started);
    // With one worker, ids 30 to 39 wait behind 20 in the queue.
    for (long long id = 30; id < 40; ++id) engine->enqueue(track(id), "lossless");  // some stay queued

    // Counts running ffmpeg children of this process: on Windows from a process snapshot by parent
    // id and executable name, elsewhere from each /proc/<pid>/stat.
    auto ffmpeg_children = [] {
        int count = 0;
#ifdef _WIN32
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"ffmpeg.exe") == 0)
                ++count;
        CloseHandle(snapshot);
#else
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::ifstream stat(e.path() / "stat");
            std::string pid, comm, state, ppid;
            // Entries of /proc that are not processes have no stat file, so the read fails and
            // they are skipped.
            if (!(stat >> pid >> comm >> state >> ppid)) continue;
            // The stat file's second field is the name in parentheses; zombies (state Z) have
            // exited and are not counted.
            if (ppid == std::to_string(veltrano::testing::test_process_id()) && comm == "(ffmpeg)" && state != "Z") ++count;
        }
#endif
        return count;
    };
    EXPECT_GE(ffmpeg_children(), 1);
    // stop returns true when the engine ended within 1 s.
    EXPECT_TRUE(engine->stop(std::chrono::milliseconds(1000)));
    EXPECT_EQ(ffmpeg_children(), 0);
    // Nothing of transfer 20 remains: no output, no cover, no part file.
    for (const auto& f : files()) {
        EXPECT_EQ(f.find("[20]"), std::string::npos) << f;
        EXPECT_EQ(f.find(".veltrano-cover-"), std::string::npos) << f;
        EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    }
    // Stopping drops the ten queued transfers.
    EXPECT_EQ(engine->queued(), 0u);
    const auto status = engine->status(20);
    ASSERT_TRUE(status.has_value());
    // The status of 20 stays at its last percent.
    EXPECT_TRUE(std::holds_alternative<int>(*status)) << "a cancelled transfer writes no outcome";
    EXPECT_TRUE(engine->completed_paths().count(20) == 0);
}

TEST_F(DownloaderE2ETest, StopWithIdleWorkersIsImmediateAndFinal) {
    // Eight workers, all idle, so stop has nothing to wait for.
    engine->start(8);
    EXPECT_TRUE(engine->stop(std::chrono::milliseconds(1000)));
    // Enqueued after stop: not queued and given no status.
    engine->enqueue(track(50), "lossless");
    EXPECT_EQ(engine->queued(), 0u) << "a stopped engine takes no work";
    EXPECT_FALSE(engine->status(50).has_value());
}

// The window's tick skips its snapshot while the count is unchanged: the
// count must move with every change of the maps, and an equal count must
// mean equal maps, whatever thread looks.
TEST_F(DownloaderE2ETest, TheChangeCountMovesWithEveryChangeOfTheMaps) {
    {
        // Track 31 fails with 403, so the test also sees a failure entry change.
        std::lock_guard lock(mutex);
        status_for[31] = 403;
    }
    // Maps are equal when active and completed match and failures match pairwise by id, kind and
    // message.
    const auto same_maps = [](const DownloadSnapshot& a, const DownloadSnapshot& b) {
        if (a.active != b.active || a.completed != b.completed || a.failures.size() != b.failures.size()) return false;
        return std::equal(a.failures.begin(), a.failures.end(), b.failures.begin(), [](const auto& x, const auto& y) {
            return x.first == y.first && x.second.kind == y.second.kind && x.second.message == y.second.message;
        });
    };
    std::atomic<bool> watching{true};
    std::atomic<int> broken{0};
    // Checks on a second thread while the engine works: the count never falls between snapshots,
    // an equal count means equal maps, and change_count() read after a snapshot is never below
    // that snapshot's count.
    std::thread watcher([&] {
        DownloadSnapshot last = engine->snapshot();
        while (watching) {
            DownloadSnapshot now = engine->snapshot();
            if (now.changes < last.changes || (now.changes == last.changes && !same_maps(now, last))) ++broken;
            if (engine->change_count() < now.changes) ++broken;
            last = std::move(now);
        }
    });

    engine->start(1);
    const std::uint64_t before = engine->change_count();
    engine->enqueue(track(31), "lossless");
    EXPECT_EQ(finish(31).rfind("Napaka pri URL", 0), 0u);
    const std::uint64_t failed = engine->change_count();
    // At least two changes: the transfer starting and its failure.
    EXPECT_GE(failed, before + 2) << "the transfer's start and its failure";

    std::vector<DownloadStatus> seen;  // 0, the percents, "Done"
    engine->enqueue(track(30), "lossless");
    EXPECT_EQ(finish(30, &seen), "Done");
    // The callback comes after the last map change, so the count read next is final.
    ASSERT_EQ(callbacks_when(1).size(), 1u);  // the worker is done with the maps
    const std::uint64_t done = engine->change_count();
    // For example seen = {0, 50, 100, "Done"} holds four entries, so done must be at least failed
    // + 5.
    EXPECT_GE(done, failed + seen.size() + 1) << "each status seen and the path";

    // Forgetting 30 removes its entries in one change; a second forget finds nothing and leaves
    // the count as it was.
    engine->forget(30);
    EXPECT_EQ(engine->change_count(), done + 1);
    engine->forget(30);
    EXPECT_EQ(engine->change_count(), done + 1) << "nothing left to forget";
    engine->forget(31);
    EXPECT_EQ(engine->change_count(), done + 2);
    // A snapshot taken now carries the same count.
    EXPECT_EQ(engine->snapshot().changes, done + 2);

    // The watcher is stopped and joined before broken is read.
    watching = false;
    watcher.join();
    EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace veltrano
