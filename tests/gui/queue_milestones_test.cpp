// Which queue commands pop the sidebar's "Queue Update" notice, through the
// window's own wiring from the queue to the status reporter, over a scripted
// engine. Each step comes long after the one before, so no timing rule hides
// a notice.
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_manager.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/queue/queue_controller.h"
#include "gui/services/notice_log.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"
#include "scripted_queue_engine.h"

namespace {

using nlohmann::json;
using veltrano::QueueController;
using veltrano::QueueDispatcher;

// Builds the smallest track record the queue takes here: an id, a name made from it and one
// artist, so track(4) is named "Song 4".
json track(long long id) {
    return json{{"id", id}, {"name", "Song " + std::to_string(id)}, {"artists", json::array({{{"name", "Artist"}}})}};
}

// Gives count tracks with consecutive ids from first: tracks(4, 2) holds tracks 4 and 5.
std::vector<json> tracks(long long first, int count) {
    std::vector<json> out;
    for (int i = 0; i < count; ++i) out.push_back(track(first + i));
    return out;
}

class QueueMilestones : public ::testing::Test {
protected:
    // The settings are written in an inner block, so that ConfigManager is gone before the window
    // is built from the same config_path and reads them.
    QueueMilestones() {
        {
            veltrano::ConfigManager config(config_path.toStdString());
            config.set("download_folder", folder.path().toStdString());
            config.set("confirm_queue_destructive_actions", false);
        }
        window = std::make_unique<veltrano::VeltranoReactDesignQtGUI>(config_path);
        window->centralWidget()->setEnabled(true);
        // With _poll_timer stopped, the queue moves only when a step calls a command or
        // _refresh_download_status_table itself.
        window->_poll_timer->stop();
        q = window->queue;
        d = &q->dispatcher();
        q->set_engine(engine);
        q->run_history_job = nullptr;
        d->run_check_job = nullptr;
        // page_tracks hands back the fixture's page, so a step sets page first to choose what the
        // next on_queue_all adds.
        q->page_tracks = [this] { return page; };
        // The reporter's clock reads now, which the step loop moves on by 5000 before each step,
        // starting from 1,000,000.
        window->reporter->clock = [this] { return now; };
    }
    ~QueueMilestones() override { window->close(); }

    // Collects the text of every notice titled "Queue Update", in the order the notice log keeps
    // them; the step loop reads the newest at the front.
    std::vector<QString> queue_updates() const {
        std::vector<QString> bodies;
        for (const veltrano::Notice& notice : window->reporter->notices().entries())
            if (notice.title == QStringLiteral("Queue Update")) bodies.push_back(notice.text);
        return bodies;
    }
    QString status() const { return window->reporter->status_label()->text(); }
    // The finished file for a track is "<id>.flac" in the temporary folder, so file(4) ends in
    // "4.flac".
    std::string file(long long id) const { return folder.filePath(QStringLiteral("%1.flac").arg(id)).toStdString(); }

    QTemporaryDir folder;
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<veltrano::VeltranoReactDesignQtGUI> window;
    QueueController* q = nullptr;
    QueueDispatcher* d = nullptr;
    gui_test::ScriptedQueueEngine engine;
    std::vector<json> page;
    qint64 now = 1'000'000;
};

TEST_F(QueueMilestones, OnlyTheQueuesMilestoneCommandsPopAQueueUpdate) {
    // One command with the status line it must leave and whether it must add exactly one Queue
    // Update notice (pops) or none.
    struct Step {
        const char* status;  // what the status line says afterwards
        std::function<void()> act;
        bool pops;
    };
    // Marks each done id finished with its file and each failed id with an error text, then makes
    // one refresh so the queue sees the whole run end at once.
    const auto finish_run = [this](std::vector<long long> done, std::vector<long long> failed) {
        for (long long id : done) engine.finish(id, file(id));
        for (long long id : failed) engine.set(id, std::string("Napaka pri URL: API napaka 404 na /x: gone"));
        q->_refresh_download_status_table();
    };
    // Run in order, each relying on the queue the ones before left: for example the second
    // on_pause_queue resumes the queue the first one paused, and the two failures later come from
    // finish_run({4}, {5}).
    const Step steps[] = {
        {"Added to queue: 3", [&] {
             page = tracks(1, 3);
             q->on_queue_all();
         }, true},
        {"Added to queue: 0", [&] { q->on_queue_all(); }, true},
        {"Started queue: 3 track(s). Remaining items will start as slots open.", [&] { q->on_start_queue(); }, true},
        {"Queue paused. Active downloads will finish; waiting items will not start.", [&] { q->on_pause_queue(); },
         true},
        {"Queue resumed: 0 track(s) started", [&] { q->on_pause_queue(); }, true},
        {"All downloads completed", [&] { finish_run({1, 2, 3}, {}); }, true},
        {"Added to queue: 2", [&] {
             page = tracks(4, 2);
             q->on_queue_all();
         }, true},
        // A started queue took them at once: Start finds nothing waiting.
        {"No queued tracks ready to start", [&] { q->on_start_queue(); }, false},
        {"Queue finished: 4 downloaded, 1 failed", [&] { finish_run({4}, {5}); }, true},
        {"Retrying 1 failed download", [&] { q->_retry_failed_downloads(); }, false},
        {"Cleared completed rows: 4", [&] { q->_clear_completed_download_rows(); }, false},
        {"Stopped queue: cleared 0 waiting track(s). Active downloads continue.", [&] { q->on_stop_queue(); }, true},
        {"Added to queue: 2", [&] {
             page = tracks(6, 2);
             q->on_queue_all();
         }, true},
        {"Removed 1 queue row(s)", [&] { d->remove_rows({6}, 0); }, false},
        {"Emptied waiting queue: 1 item(s)", [&] { q->_empty_download_queue(); }, false},
        {"Queue is already empty", [&] { q->_empty_download_queue(); }, false},
    };
    for (const Step& step : steps) {
        now += 5000;
        // Counting before the step lets the check below ask for exactly one new notice when pops
        // is set and none otherwise.
        const std::size_t before = queue_updates().size();
        step.act();
        EXPECT_EQ(status().toStdString(), step.status);
        const std::vector<QString> after = queue_updates();
        // The step's status is printed on a failure to name which step went wrong.
        ASSERT_EQ(after.size(), before + (step.pops ? 1 : 0)) << step.status;
        if (step.pops) {
            // Only the newest notice is compared, and it must carry the same text as the status
            // line.
            EXPECT_EQ(after.front().toStdString(), step.status);  // newest first
        }
    }
}

}  // namespace
