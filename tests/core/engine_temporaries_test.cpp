// Temporary file names of the download engine and the removal of those a
// dead process left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "downloader/temporaries.h"
#include "support/file_helpers.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// An owner is read only when the whole name fits one of the engine's patterns, and 0 means "not
// ours". Part files need a numeric first field, the process id and a counter:
// ".veltrano-12-345.part" lacks the counter and gives 0. Cover files accept hyphens before the id
// ("ab-c") and only the extensions listed, so ".jpeg" gives 0. A missing leading dot also gives 0.
TEST(EngineTemporariesTest, OwnerIsReadFromOurNamesOnly) {
    struct Case {
        const char* name;
        long owner;
    };
    const Case cases[] = {
        {".veltrano-12-345-0.part", 345},
        {".veltrano-12-345-7.part.cover", 345},  // being rewritten
        {".veltrano-cover-12-345.jpg", 345},
        {".veltrano-cover-ab-c-345.png", 345},
        {".veltrano-cover-12-345.img", 345},
        {".veltrano-cover-12.jpg", 0},  // no process id
        {".veltrano-cover-12-345.jpeg", 0},
        {"cover_12-345.jpg", 0},  // a user's file may look like this
        {".veltrano-12-345.part", 0},
        {".veltrano-x-345-0.part", 0},
        {"A - B [12].flac", 0},
        {"veltrano-12-345-0.part", 0},
    };
    for (const auto& k : cases) EXPECT_EQ(_temporary_owner(k.name), k.owner) << k.name;
    // Round trip: a name generated for this process must parse back to this process's id, so the
    // generator and the parser have to change together.
    const std::string fresh = fs::path(_temporary_output_path("/dl/x/A [1].flac", 1)).filename().string();
    EXPECT_EQ(_temporary_owner(fresh), veltrano::testing::test_process_id());
    EXPECT_EQ(_temporary_owner(_temporary_cover_name("9", ".jpg")), veltrano::testing::test_process_id());
}

// Removal scans one folder and deletes only names whose owner is a process that has ended,
// returning how many files went.
TEST(EngineTemporariesTest, OnlyThoseOfEndedProcessesGo) {
    // The folder is named after this process's id so that parallel test runs stay apart, and it is
    // cleared first in case an earlier run left it behind.
    const fs::path dir = fs::temp_directory_path() / ("veltrano-temporaries-" + std::to_string(veltrano::testing::test_process_id()));
    fs::remove_all(dir);
    const std::string dead = std::to_string(testing::ended_process_id());
    const std::string live = std::to_string(veltrano::testing::test_process_id());
    const std::vector<std::string> stale = {".veltrano-1-" + dead + "-0.part", ".veltrano-1-" + dead + "-2.part.cover",
                                            ".veltrano-cover-1-" + dead + ".jpg"};
    // "cover_1-<dead>.jpg" carries a dead id but does not match the engine's pattern, so it has to
    // survive.
    std::vector<std::string> kept = {".veltrano-1-" + live + "-0.part", ".veltrano-cover-1-" + live + ".jpg",
                                     "A [1].flac", "cover_1-" + dead + ".jpg"};
#ifndef _WIN32
    // Process id 1 is expected to count as alive, so a name it owns is kept.
    kept.push_back(".veltrano-cover-1-1.jpg");  // init never ends
#endif
    for (const auto& name : stale) testing::write_all(dir / name, "x");
    for (const auto& name : kept) testing::write_all(dir / name, "x");
    // This stale name sits inside a subfolder; the scan is expected not to descend into it.
    testing::write_all(dir / "sub" / (".veltrano-cover-1-" + dead + ".jpg"), "x");
    // Exactly the three stale names are expected to go.
    EXPECT_EQ(_remove_stale_temporaries(dir.string()), 3);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / "sub" / (".veltrano-cover-1-" + dead + ".jpg"))) << "only the folder itself";
    // A folder that does not exist is expected to give 0 without throwing.
    EXPECT_EQ(_remove_stale_temporaries((dir / "missing").string()), 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrano
