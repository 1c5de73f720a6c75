// The download journal: a file renamed into place by a run that was killed
// before its history record gets that record at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "downloader/download_journal.h"
#include "history/history_db.h"
#include "platform/paths.h"
#include "support/file_helpers.h"
#include "support/portable.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DownloadJournalTest : public ::testing::Test {
protected:
    void SetUp() override { root = fs::canonical(testing::make_temp_folder("download-journal-")); }
    void TearDown() override { fs::remove_all(root); }

    std::string journal() const { return download_journal_path(path_to_utf8(root / "config.json")); }
    fs::path root;
};

TEST_F(DownloadJournalTest, NamedBesideTheConfiguration) {
    EXPECT_EQ(download_journal_path("/c/config.json"), path_to_utf8(fs::path("/c") / "downloads.journal"));
    EXPECT_EQ(download_journal_path("/c/work.json"), path_to_utf8(fs::path("/c") / "work.downloads.journal"));
}

// The constructed state a kill leaves: files under names without "[id]", one
// of them recorded, one named but never renamed, and a line cut short.
TEST_F(DownloadJournalTest, TheNextStartRecordsOnlyRenamedUnrecordedFilesAndDropsTheJournal) {
    const fs::path dl = root / "dl";
    testing::write_all(dl / "Intro.flac", "audio 1");
    testing::write_all(dl / "Outro.flac", "audio 2");
    const std::string intro = path_to_utf8(dl / "Intro.flac");
    const std::string outro = path_to_utf8(dl / "Outro.flac");
    ASSERT_TRUE(_append_download_journal(journal(), 1, intro, json{{"id", 1}, {"name", "Intro"}}));
    ASSERT_TRUE(_append_download_journal(journal(), 2, outro, json{{"id", 2}, {"name", "Outro"}}));
    ASSERT_TRUE(_append_download_journal(journal(), 3, path_to_utf8(dl / "Never.flac"), json{{"id", 3}}));
    ASSERT_TRUE(_append_download_journal(journal(), 1, intro, json{{"id", 1}, {"name", "Intro"}}));  // same name again
    testing::write_all(journal(), testing::read_all(journal()) + R"({"id": 4, "path": "/cut)");

    HistoryDB history(path_to_utf8(root / "history"));
    history.insert_download(HistoryRow{{"track_id", 2}, {"title", "Outro"}, {"file_path", outro}});

    std::vector<long long> made;
    const std::size_t inserted = complete_download_journal(journal(), history, [&](const DownloadJournalEntry& e) {
        made.push_back(e.id);
        return HistoryRow{{"track_id", e.id}, {"title", e.track.value("name", std::string())}, {"file_path", e.path}};
    });
    EXPECT_EQ(inserted, 1u);
    EXPECT_EQ(made, std::vector<long long>{1});
    EXPECT_FALSE(fs::exists(path_from_utf8(journal()))) << "completed or dropped, nothing stays";

    std::map<long long, std::string> recorded;
    for (const HistoryRow& row : *history.snapshot())
        recorded[row["track_id"].get<long long>()] = row["file_path"].get<std::string>();
    EXPECT_EQ(recorded, (std::map<long long, std::string>{{1, intro}, {2, outro}}));

    // A second start finds nothing to do.
    EXPECT_EQ(complete_download_journal(journal(), history, [](const DownloadJournalEntry&) { return HistoryRow(); }),
              0u);
}

TEST_F(DownloadJournalTest, AJournalThatCannotBeWrittenDoesNotThrow) {
    EXPECT_FALSE(_append_download_journal(path_to_utf8(root / "no-such-folder" / "downloads.journal"), 1, "/x", json{}));
}

}  // namespace
}  // namespace veltrano
