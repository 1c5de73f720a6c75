// The queue without its page: QueueDispatcher over a scripted engine, real
// configuration and history files in a temporary folder, and no widget.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/queue/queue_dispatcher.h"
#include "history/history_db.h"
#include "scripted_queue_engine.h"

namespace {

using nlohmann::json;
using veltrano::QueueCounts;
using veltrano::QueueDispatcher;
using veltrano::QueueRow;

// A minimal track: id, name "Song <id>", one artist and a genre.
json track(long long id) {
    return json{{"id", id},
                {"name", "Song " + std::to_string(id)},
                {"artists", json::array({{{"name", "Artist"}}})},
                {"genre", {{"name", "Techno"}}}};
}

// What the dispatcher's signals carried: row ids and statuses are replaced by each row list,
// counts keep the latest value, and the other fields accumulate.
struct Heard {
    std::vector<long long> row_ids;  // of the last row list
    std::vector<QString> statuses;   // of the last row list, as shown
    QueueCounts counts;
    std::vector<QString> status_lines;
    std::vector<QString> toasts;
    std::vector<std::pair<int, int>> completions;
    int history_changes = 0;
};

class QueueDispatcherAlone : public ::testing::Test {
protected:
    QueueDispatcherAlone() {
        // Downloads go to the temporary folder, the same folder make_file writes into.
        config.set("download_folder", dir.path().toStdString());
        QObject::connect(&dispatcher, &QueueDispatcher::rows_changed, [this](const std::vector<QueueRow>& rows) {
            heard.row_ids.clear();
            heard.statuses.clear();
            for (const QueueRow& row : rows) {
                heard.row_ids.push_back(row.track_id);
                heard.statuses.push_back(row.status_text);
            }
        });
        QObject::connect(&dispatcher, &QueueDispatcher::counts_changed,
                         [this](const QueueCounts& counts) { heard.counts = counts; });
        QObject::connect(&dispatcher, &QueueDispatcher::status_changed,
                         [this](const QString& text) { heard.status_lines.push_back(text); });
        QObject::connect(&dispatcher, &QueueDispatcher::toast_raised, [this](const veltrano::QueueToastEvent& event) {
            // Only each toast's kind is kept, such as "item_done".
            heard.toasts.push_back(veltrano::toast_kind_and_payload(event).first);
        });
        QObject::connect(&dispatcher, &QueueDispatcher::queue_completed,
                         [this](int done, int failed) { heard.completions.emplace_back(done, failed); });
        QObject::connect(&dispatcher, &QueueDispatcher::history_changed, [this] { ++heard.history_changes; });
    }

    // Writes a small file named "Song <id> [<id>].flac" into the temporary folder and returns its
    // path, used as the path of a finished download.
    std::string make_file(long long id) {
        const std::string path = dir.filePath(QStringLiteral("Song %1 [%1].flac").arg(id)).toStdString();
        std::ofstream(path) << "audio";
        return path;
    }
    // Counts history rows for this id; a row without track_id counts as id 0.
    int history_entries(long long id) const {
        int n = 0;
        for (const auto& row : history.list_rows())
            if (row.value("track_id", 0LL) == id) ++n;
        return n;
    }

    // Members are built in declaration order: the folder before the files inside it, and the
    // dispatcher after everything it is given.
    QTemporaryDir dir;
    veltrano::ConfigManager config{dir.filePath(QStringLiteral("config.json")).toStdString()};
    // Never reached: registering tracks and building rows are local.
    veltrano::VeltranoAPI api{config, veltrano::StoreAddresses{"http://127.0.0.1:9/v4", "127.0.0.1"}};
    veltrano::HistoryDB history{dir.filePath(QStringLiteral("history_cache.json")).toStdString()};
    gui_test::ScriptedQueueEngine engine;
    // Taken before the dispatcher is built, so the final comparison shows the dispatcher created
    // no widget.
    const qsizetype widgets_before = QApplication::allWidgets().size();
    QueueDispatcher dispatcher{config, api, history, engine};
    Heard heard;
};

TEST_F(QueueDispatcherAlone, QueueDispatchCompletionAndHistoryWithoutAWidget) {
    std::vector<json> tracks;
    for (long long id = 1; id <= 10; ++id) tracks.push_back(track(id));
    ASSERT_EQ(dispatcher._queue_tracks(tracks), 10);
    EXPECT_EQ(heard.row_ids.size(), 10u);
    EXPECT_EQ(heard.counts, (QueueCounts{10, 0, 0, 0, 0}));

    // Eight slots: the first eight in queue order go to the engine, two wait.
    dispatcher.on_start_queue();
    ASSERT_EQ(engine.handed.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(engine.handed[i].first, i + 1);
    EXPECT_EQ(heard.status_lines.back(),
              QStringLiteral("Started queue: 8 track(s). Remaining items will start as slots open."));
    // Handed tracks have no status in the engine yet, so only the two waiting rows are listed.
    EXPECT_EQ(heard.row_ids, (std::vector<long long>{9, 10}));
    EXPECT_EQ(heard.counts.active, 8);

    for (long long id = 1; id <= 8; ++id) engine.set(id, 50);
    dispatcher._refresh_download_status_table();
    // Waiting rows come first, then running ones in queue order, so statuses[2] below belongs to
    // track 1.
    EXPECT_EQ(heard.row_ids, (std::vector<long long>{9, 10, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(heard.statuses[2], QStringLiteral("50%"));

    // Track 1 ends: its completion event records it, its slot takes track 9.
    const std::string first = make_file(1);
    engine.finish(1, first);
    // Plays the part of track 1's completion event: it writes one history record and raises an
    // "item_done" toast.
    dispatcher._record_completed_download_payload(track(1), first);
    EXPECT_EQ(history_entries(1), 1);
    EXPECT_EQ(heard.toasts.back(), QStringLiteral("item_done"));
    // The refresh sees track 1 done and hands its freed slot to track 9.
    dispatcher._refresh_download_status_table();
    ASSERT_EQ(engine.handed.size(), 9u);
    EXPECT_EQ(engine.handed.back().first, 9);
    // Gives track 9 a status so it counts as active, keeping eight active beside one done.
    engine.set(9, 0);
    dispatcher._refresh_download_status_table();
    EXPECT_EQ(heard.counts.done, 1);
    EXPECT_EQ(heard.counts.active, 8);
    // No completion notice while any track is unfinished.
    EXPECT_TRUE(heard.completions.empty());

    // The rest end with no event: the refresh's catch-up pass records them;
    // track 1 stays recorded once. The run ends with one notice.
    for (long long id = 2; id <= 9; ++id) engine.finish(id, make_file(id));
    dispatcher._refresh_download_status_table();
    ASSERT_EQ(engine.handed.size(), 10u);
    EXPECT_TRUE(heard.completions.empty());
    engine.finish(10, make_file(10));
    dispatcher._refresh_download_status_table();
    // Track 1 was seen by both the event and the catch-up pass, yet it has one record.
    for (long long id = 1; id <= 10; ++id) EXPECT_EQ(history_entries(id), 1) << id;
    EXPECT_GT(heard.history_changes, 0);
    EXPECT_EQ(heard.completions, (std::vector<std::pair<int, int>>{{10, 0}}));
    EXPECT_EQ(heard.counts, (QueueCounts{0, 0, 10, 0, 100}));
    EXPECT_EQ(QApplication::allWidgets().size(), widgets_before);
}

TEST_F(QueueDispatcherAlone, CommandsTellTheirOutcomeThroughSignals) {
    std::vector<json> tracks{track(1), track(2), track(3)};
    dispatcher._queue_tracks(tracks);
    dispatcher.on_start_queue();
    engine.set(1, std::string("FFmpeg error (1)"));
    engine.set(2, 30);
    dispatcher._refresh_download_status_table();
    // The 43 matches (100 + 30 + 0) / 3 with the fraction dropped: failed track 1 counts in full,
    // track 2 at 30 and track 3, with no status, at 0.
    EXPECT_EQ(heard.counts, (QueueCounts{0, 2, 0, 1, 43}));
    EXPECT_EQ(dispatcher._failed_download_ids(), (std::vector<long long>{1}));

    // Removal takes only rows that may go; running ones stay.
    EXPECT_TRUE(dispatcher.is_removable(1));
    // Track 2 is running, so it cannot be removed.
    EXPECT_FALSE(dispatcher.is_removable(2));
    EXPECT_EQ(dispatcher.remove_rows({1}, 1), 1);
    EXPECT_EQ(heard.status_lines.back(), QStringLiteral("Removed 1 queue row(s); 1 active item(s) left in place"));
    EXPECT_EQ(heard.row_ids, (std::vector<long long>{2}));

    // Retry with nothing failed says so and queues nothing.
    EXPECT_EQ(dispatcher._retry_failed_downloads({}), 0);
    EXPECT_EQ(heard.status_lines.back(), QStringLiteral("No failed downloads to retry"));
}

TEST_F(QueueDispatcherAlone, ATrackRetriedThenFinishedCountsAsFinished) {
    dispatcher._queue_tracks({track(1), track(2), track(3)});
    dispatcher.on_start_queue();
    engine.finish(1, make_file(1));
    engine.finish(2, make_file(2));
    engine.set(3, std::string("FFmpeg error (1)"));
    dispatcher._refresh_download_status_table();
    // The first run ends with two done and one failed.
    ASSERT_EQ(heard.completions, (std::vector<std::pair<int, int>>{{2, 1}}));

    // The started queue takes it at once; this time it finishes.
    ASSERT_EQ(dispatcher._retry_failed_downloads({}), 1);
    // The queue is still started, so the retried track goes straight to the engine.
    ASSERT_EQ(engine.handed.back().first, 3);
    engine.finish(3, make_file(3));
    dispatcher._refresh_download_status_table();
    // The retry run gets a notice of its own, counting all three tracks as done.
    EXPECT_EQ(heard.completions, (std::vector<std::pair<int, int>>{{2, 1}, {3, 0}}));
    EXPECT_EQ(heard.counts, (QueueCounts{0, 0, 3, 0, 100}));
}

}  // namespace
