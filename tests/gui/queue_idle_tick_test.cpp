// The queue's 400 ms tick over an engine that keeps a change count: an idle
// tick copies nothing, and every change of the engine's maps is still seen.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/queue/queue_dispatcher.h"
#include "history/history_db.h"
#include "scripted_queue_engine.h"

namespace {

using nlohmann::json;
using namespace veltrano;

json track(long long id) {
    return json{{"id", id}, {"name", "Song " + std::to_string(id)}, {"artists", json::array({{{"name", "A"}}})}};
}

// A scripted engine that counts its changes as the real one does, and the
// snapshots and map copies taken of it.
class CountedEngine : public gui_test::CountingEngine {
public:
    // Counts each snapshot taken and stamps it with the current change count.
    DownloadSnapshot snapshot() const override {
        ++snapshots;
        DownloadSnapshot snap = ScriptedQueueEngine::snapshot();
        snap.changes = changes;
        return snap;
    }
    // The dispatcher can compare this between ticks and skip the snapshot while it stays the same,
    // as the first test checks.
    std::optional<std::uint64_t> change_count() const override { return changes; }
    // Each mutator bumps changes, so any change to the engine's maps shows up at the next tick.
    void forget(long long id) override {
        ScriptedQueueEngine::forget(id);
        ++changes;
    }
    void set(long long id, DownloadStatus value) {
        ScriptedQueueEngine::set(id, std::move(value));
        ++changes;
    }
    void finish(long long id, const std::string& path) {
        ScriptedQueueEngine::finish(id, path);
        ++changes;
    }
    // map_reads and status_reads belong to the base engine; all three counters are cleared
    // together.
    void reset_reads() { snapshots = map_reads = status_reads = 0; }

    std::uint64_t changes = 0;
    // Mutable because snapshot() is const.
    mutable int snapshots = 0;
};

class IdleTick : public ::testing::Test {
protected:
    IdleTick() {
        config.set("download_folder", dir.path().toStdString());
        QObject::connect(&dispatcher, &QueueDispatcher::rows_changed, [this](const std::vector<QueueRow>& rows) {
            ++row_lists;
            shown.clear();
            for (const QueueRow& row : rows) shown.push_back(std::to_string(row.track_id) + " " + row.status_text.toStdString());
        });
        QObject::connect(&dispatcher, &QueueDispatcher::state_changed, [this] { ++state_changes; });
        // Twelve queued, eight running at 30 %.
        std::vector<json> tracks;
        for (long long id = 1; id <= 12; ++id) tracks.push_back(track(id));
        dispatcher._queue_tracks(tracks);
        dispatcher.on_start_queue();
        // Tracks 1 to 8 fill the eight slots at 30%; tracks 9 to 12 wait.
        for (long long id = 1; id <= 8; ++id) engine.set(id, 30);
        dispatcher._refresh_download_status_table();
        // Cleared after the set-up refresh, so each test starts from an idle state.
        engine.reset_reads();
        row_lists = state_changes = 0;
    }

    QTemporaryDir dir;
    ConfigManager config{dir.filePath(QStringLiteral("config.json")).toStdString()};
    VeltranoAPI api{config, StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    HistoryDB history{dir.filePath(QStringLiteral("history_cache.json")).toStdString()};
    CountedEngine engine;
    QueueDispatcher dispatcher{config, api, history, engine};
    std::vector<std::string> shown;
    int row_lists = 0;
    int state_changes = 0;
};

TEST_F(IdleTick, UnchangedTicksTakeNoSnapshotAndAForcedOneStillDoes) {
    for (int tick = 0; tick < 5; ++tick) dispatcher._refresh_download_status_table();
    EXPECT_EQ(engine.snapshots, 0);
    EXPECT_EQ(engine.map_reads, 0);
    EXPECT_EQ(engine.status_reads, 0);
    EXPECT_EQ(row_lists, 0);
    EXPECT_EQ(state_changes, 0);

    // A change of the window's own state (a track queued) is no idle tick either.
    dispatcher._queue_track(track(20));
    // Queuing changes the dispatcher's own state, so this reads the engine although its change
    // count has not moved.
    EXPECT_GE(engine.snapshots, 1);
    engine.reset_reads();
    dispatcher._refresh_download_status_table();
    EXPECT_EQ(engine.snapshots, 0);
    // Passing true forces a read although nothing changed.
    dispatcher._refresh_download_status_table(true);
    EXPECT_GE(engine.snapshots, 1) << "a forced refresh reads the engine";
}

TEST_F(IdleTick, EveryKindOfEngineChangeIsSeenAtTheNextTick) {
    struct Case {
        const char* name;
        std::function<void(CountedEngine&)> change;
        std::string row;  // the row of track 1 afterwards, empty: gone
    };
    const Case cases[] = {
        {"percent", [](CountedEngine& e) { e.set(1, 55); }, "1 55%"},
        {"finish", [this](CountedEngine& e) { e.finish(1, dir.filePath(QStringLiteral("1.flac")).toStdString()); },
         "1 Done"},
        {"forget", [](CountedEngine& e) { e.forget(1); }, ""},
    };
    for (const Case& c : cases) {
        // A tick first, so each case starts idle even after the previous case's change.
        dispatcher._refresh_download_status_table();
        const int lists = row_lists;
        c.change(engine);
        dispatcher._refresh_download_status_table();
        // Each change yields exactly one new row list.
        EXPECT_EQ(row_lists, lists + 1) << c.name;
        // The space matters: rows "10 …" to "12 …" do not start with "1 ".
        const auto row = std::find_if(shown.begin(), shown.end(), [](const std::string& r) { return r.rfind("1 ", 0) == 0; });
        EXPECT_EQ(row == shown.end() ? std::string() : *row, c.row) << c.name;
        // And the tick after it is idle again.
        engine.reset_reads();
        // The change count is steady again, so no snapshot is taken.
        dispatcher._refresh_download_status_table();
        EXPECT_EQ(engine.snapshots, 0) << c.name;
    }
}

}  // namespace
