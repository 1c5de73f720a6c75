// Parallel read-modify-write cycles on one history file lose nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "history/history_db.h"

namespace fs = std::filesystem;
using veltrano::HistoryDB;
using veltrano::HistoryRow;

namespace {

// Titles and the timestamp repeat across writers, so only the id, writer*1000+i (writer 3, row 42
// gives 3042), keeps the rows distinct. Otherwise they would be merged as updates, and the totals
// below would not hold.
HistoryRow numbered(int writer, int i) {
    return HistoryRow{{"track_id", writer * 1000 + i},
                      {"title", "Track " + std::to_string(i)},
                      {"download_timestamp", "2024-01-01T00:00:00Z"}};
}

class HistoryConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Memory-backed when possible: this checks locking, not disk speed.
        std::error_code ec;
        // The error_code overload is used so that a missing /dev/shm falls back to the system temp
        // folder instead of throwing.
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "history-conc-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the created
        // folder's name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string folder;
};

// Each thread holds its own HistoryDB on the same folder. Inserts must therefore be serialised
// across store objects, not just within one, or concurrent read-modify-write cycles would
// overwrite each other and leave fewer than 8 × 100 = 800 rows.
TEST_F(HistoryConcurrencyTest, EightThreadsInsertingAHundredEachLeaveEightHundred) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            HistoryDB db(folder);  // separate store objects share the file, as pages do
            for (int i = 0; i < 100; ++i) db.insert_download(numbered(t, i));
        });
    }
    // Listings run during the writes, so a read must never see a half-written file, which would
    // make the reader fail.
    std::thread reader([this] {
        HistoryDB db(folder);
        for (int i = 0; i < 50; ++i) (void)db.list_rows("title", "track");
    });
    for (auto& thread : threads) thread.join();
    reader.join();
    EXPECT_EQ(HistoryDB(folder).list_rows().size(), 800u);
}

// Separate processes share no memory, so only locking at the file level can keep their 2 × 100 =
// 200 inserts.
TEST_F(HistoryConcurrencyTest, TwoProcessesInsertingLoseNothing) {
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HistoryDB db(folder);
            for (int i = 0; i < 100; ++i) db.insert_download(numbered(p, i));
            // _exit skips atexit handlers and static destructors; returning would keep running the
            // test framework in the child.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that crashed, or exited with a nonzero status, fails the test here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(HistoryDB(folder).list_rows().size(), 200u);
}

}  // namespace
