// Broken transfers against the demo store with the real ffmpeg: each failure
// carries the kind decided where it happened, and the transient ones succeed
// on a new attempt, which asks the store for a fresh download address.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "downloader/download_journal.h"
#include "downloader/downloader.h"
#include "platform/paths.h"
#include "support/portable.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using demo::MediaFault;
using nlohmann::json;

// Runs end-to-end transfer tests against one demo store shared by the whole suite, while each test
// gets a fresh temporary folder, config file, signed-in API client and downloader. A test enqueues
// a catalogue track, polls `finish` until the engine reports a text status, then compares
// `engine->failure` and the store's request log with what it expects. The store outlives every
// test, so `SetUp` disarms its faults before building the engine. `TearDown` stops the engine
// before freeing the API it was built on and before deleting the folder it writes into.
class TransferFaultsTest : public ::testing::Test {
protected:
    // Two hundred tracks leave each case its own track index, and one fixed 3-second clip keeps
    // every download short and alike.
    static void SetUpTestSuite() {
        demo::DemoStoreOptions options;
        options.tracks = 200;
        options.clips = 1;
        options.clip_min_seconds = options.clip_max_seconds = 3.0;
        // The raw pointer is freed in `TearDownTestSuite`, after every test in the suite has run.
        store_ = new demo::DemoStore(options);
        store_->start();
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }

    void SetUp() override {
        // A fault left armed by an earlier test would otherwise break the first request of this
        // one.
        store_->set_media_fault(MediaFault::None);
        store_->set_address_cut(0);
        root = testing::make_temp_folder("veltrano-faults-");
        // The `{name}` template makes the file name the track name alone, which the journal test
        // checks for the absence of an `[id]` tag.
        std::ofstream(root / "config.json")
            << json{{"client_id", CONFIRMED_CLIENT_ID}, {"download_folder", path_to_utf8(root / "dl")},
                    {"track_filename_template", "{name}"}}
                   .dump();
        config = std::make_unique<ConfigManager>(path_to_utf8(root / "config.json"));
        api = std::make_unique<VeltranoAPI>(*config, StoreAddresses{store_->api_url(), "127.0.0.1"});
        api->auth("demo", "demo");
        engine = std::make_unique<Downloader>(*api, *config);
        // The 1-second stall timeout lets the Stall case fail well inside the 60-second polling
        // deadline, and it is the "1 s" in the expected stall message.
        engine->set_stall_timeout(std::chrono::seconds(1));
        engine->start(1);
    }
    void TearDown() override {
        // The engine is stopped and reset before `api` because it was constructed from references
        // to `api` and `config`.
        engine->stop(std::chrono::milliseconds(5000));
        engine.reset();
        api.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    json track(std::size_t index) const {
        const auto& tracks = store_->catalogue().tracks();
        // `at` throws for an index past the catalogue, so every index used must stay below 200.
        return store_->catalogue().track_json(tracks.at(index), store_->base_url());
    }

    // Polls every 5 ms for up to 60 s; only a status holding a string counts as finished, and the
    // fallback text matches no outcome a test expects.
    std::string finish(long long id) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto s = engine->status(id))
                if (const auto* text = std::get_if<std::string>(&*s)) return *text;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "<no finished status>";
    }

    std::size_t address_requests(long long id) const {
        std::size_t n = 0;
        for (const auto& entry : store_->request_log())
            if (entry.path == "/v4/catalog/tracks/" + std::to_string(id) + "/download/") ++n;
        return n;
    }

    static demo::DemoStore* store_;
    fs::path root;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<VeltranoAPI> api;
    std::unique_ptr<Downloader> engine;
};

demo::DemoStore* TransferFaultsTest::store_ = nullptr;

TEST_F(TransferFaultsTest, BrokenMediaTransfersAreTransientAndTheRetryAsksAFreshAddress) {
    struct Case {
        const char* what;
        MediaFault fault;
        FailureKind kind;
        int http_status;
    };
    // Only the 503 case carries an HTTP status; the dropped and stalled transfers expect 0.
    const Case cases[] = {
        {"closed", MediaFault::Close, FailureKind::ConnectionDropped, 0},
        {"partial", MediaFault::Partial, FailureKind::ConnectionDropped, 0},
        {"reset", MediaFault::Reset, FailureKind::ConnectionDropped, 0},
        {"503", MediaFault::ServiceUnavailable, FailureKind::StoreRefused, 503},
        {"stalled", MediaFault::Stall, FailureKind::TimedOut, 0},
    };
    std::size_t index = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case takes the next track, indices 0 to 4, so state left for one id cannot leak
        // into the next case.
        const json t = track(index++);
        const long long id = t.at("id").get<long long>();
        // Clearing the log makes `address_requests` count only this case's requests.
        store_->clear_request_log();
        store_->set_media_fault(k.fault, 1);
        engine->enqueue(t, "lossless");
        const std::string outcome = finish(id);
        const auto failure = engine->failure(id);
        ASSERT_TRUE(failure.has_value()) << outcome;
        EXPECT_EQ(failure_kind_name(failure->kind), std::string(failure_kind_name(k.kind))) << outcome;
        EXPECT_EQ(failure->http_status, k.http_status) << outcome;
        EXPECT_TRUE(failure->transient) << outcome;
        // The failure's message must be the same text the status reports.
        EXPECT_EQ(failure->message, outcome);
        EXPECT_NE(outcome, "FFmpeg error (1)") << "the cause, not only the exit code";
        if (k.fault == MediaFault::Stall) {
            EXPECT_EQ(outcome, "Napaka: povezava za prenos je obstala (1 s brez podatkov)");
        }
        // One address request shows the engine made no silent second attempt after the media
        // failure.
        EXPECT_EQ(address_requests(id), 1u) << "a failed media request is not sent again without a cover";

        // The retry: a new enqueue, a new address request, a whole file.
        engine->forget(id);
        engine->enqueue(t, "lossless");
        EXPECT_EQ(finish(id), "Done");
        // The second address request shows the retry asked for a fresh download address rather
        // than reusing the old one.
        EXPECT_EQ(address_requests(id), 2u);
        EXPECT_TRUE(fs::exists(path_from_utf8(engine->completed_paths().at(id))));
    }
}

TEST_F(TransferFaultsTest, AnAddressAnswerCutShortIsTransient) {
    const json t = track(10);
    const long long id = t.at("id").get<long long>();
    store_->set_address_cut(1);
    engine->enqueue(t, "lossless");
    const std::string outcome = finish(id);
    const auto failure = engine->failure(id);
    ASSERT_TRUE(failure.has_value()) << outcome;
    // `rfind` from position 0 returns 0 only when `outcome` starts with the prefix, so this is a
    // prefix test.
    EXPECT_EQ(outcome.rfind("Napaka pri URL: ", 0), 0u) << outcome;
    EXPECT_EQ(failure->kind, FailureKind::ConnectionDropped) << outcome;
    EXPECT_TRUE(failure->transient);
    engine->forget(id);
    engine->enqueue(t, "lossless");
    EXPECT_EQ(finish(id), "Done");
}

TEST_F(TransferFaultsTest, ASessionTheStoreNoLongerAcceptsIsNotSignedIn) {
    const json t = track(11);
    const long long id = t.at("id").get<long long>();
    // After signing out, the request must fail with 401 as not signed in, and no retry is expected
    // because the failure is not transient.
    api->sign_out();
    engine->enqueue(t, "lossless");
    const std::string outcome = finish(id);
    const auto failure = engine->failure(id);
    ASSERT_TRUE(failure.has_value()) << outcome;
    EXPECT_EQ(failure->kind, FailureKind::NotSignedIn);
    EXPECT_EQ(failure->http_status, 401);
    EXPECT_FALSE(failure->transient);
}

// A kill between the rename and the front end's history record leaves the
// file; the journal names it whatever the template made of its name.
TEST_F(TransferFaultsTest, TheFinalPathIsJournaledBeforeTheRename) {
    // The journal path is derived from the config file's path, so it lies inside the test folder
    // that `TearDown` removes.
    const std::string journal = download_journal_path(path_to_utf8(root / "config.json"));
    engine->set_journal_path(journal);
    const json t = track(12);
    const long long id = t.at("id").get<long long>();
    engine->enqueue(t, "lossless");
    ASSERT_EQ(finish(id), "Done");
    const std::string path = engine->completed_paths().at(id);
    EXPECT_EQ(path.find("[" + std::to_string(id) + "]"), std::string::npos) << "the name holds no id";
    const auto entries = read_download_journal(journal);
    // Exactly one entry: the single completed track, recorded once.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, id);
    EXPECT_EQ(entries[0].path, path);
    EXPECT_EQ(entries[0].track.value("name", std::string()), t.value("name", std::string()));
}

}  // namespace
}  // namespace veltrano
