// A window killed between a file's rename and its history record: the next
// start recognises the file through the download journal, whatever its name.
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "config/config_manager.h"
#include "downloader/download_journal.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/foundation/background_work.h"
#include "gui/queue/queue_controller.h"
#include "gui_test_env.h"
#include "history/history_db.h"
#include "platform/paths.h"
#include "queue/queue_file.h"
#include "scripted_queue_engine.h"

namespace {

using nlohmann::json;

// Ids of their own: the history file is shared by the suite's windows.
constexpr long long ID = 9'400'001;

TEST(DownloadJournalAtStart, AFileRenamedWithoutItsIdInTheNameIsNotDownloadedAgain) {
    QTemporaryDir folder;
    const QString config_path = gui_test::fresh_config_path();
    {
        veltrano::ConfigManager config(config_path.toStdString());
        config.set("download_folder", folder.path().toStdString());
        config.set("track_filename_template", "{name}");
    }
    // The state the kill left: the file in place under its final name, the
    // entry still active in the saved queue, no history record, the journal line.
    const json track{{"id", ID}, {"name", "Intro"}, {"artists", json::array({{{"name", "A"}}})}};
    const std::string file =
        (std::filesystem::path(folder.path().toStdString()) / "Intro.flac").make_preferred().string();
    std::ofstream(file) << "audio";
    veltrano::save_queue_file(veltrano::queue_file_path(config_path.toStdString()), {{track, "lossless", true}});
    const std::string journal = veltrano::download_journal_path(config_path.toStdString());
    ASSERT_TRUE(veltrano::_append_download_journal(journal, ID, file, track));

    auto window = std::make_unique<veltrano::VeltranoReactDesignQtGUI>(config_path);
    window->_poll_timer->stop();
    gui_test::ScriptedQueueEngine engine;
    window->queue->set_engine(engine);
    std::optional<std::vector<long long>> restored;
    window->queue->on_queue_restored = [&](const std::vector<long long>& ids) { restored = ids; };
    ASSERT_TRUE(gui_test::drain_until(*window->background, [&] { return restored.has_value(); }));

    EXPECT_TRUE(restored->empty()) << "the file is recognised, not queued again";
    EXPECT_TRUE(window->queue->dispatcher().pending_downloads().empty());
    int records = 0;
    for (const auto& row : window->history_db->list_rows())
        if (row.value("track_id", 0LL) == ID) {
            ++records;
            EXPECT_EQ(row.value("file_path", std::string()), file);
        }
    EXPECT_EQ(records, 1);
    EXPECT_FALSE(std::filesystem::exists(veltrano::path_from_utf8(journal)));
    window->close();
}

}  // namespace
