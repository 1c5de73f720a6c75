// The persisted queue file: its format, a damaged file kept aside, and the
// search for files already on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "own_file.h"
#include "queue/queue_file.h"
#include "support/file_helpers.h"
#include "support/portable.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using veltrano::QueueFileEntry;
using veltrano::testing::read_all;
using veltrano::testing::write_all;

// Builds the smallest track object the queue keeps, with the name derived from the id, so
// track(30) gives {"id":30,"name":"Song 30"}; later checks compare ids and names after a save and
// load.
json track(long long id) { return json{{"id", id}, {"name", "Song " + std::to_string(id)}}; }

// Each test gets its own temporary folder, and path() is the queue file inside it. The destructor
// uses the error_code overload of remove_all so a failed cleanup cannot throw out of a destructor.
class QueueFile : public ::testing::Test {
protected:
    QueueFile() : root(veltrano::testing::make_temp_folder("queue-file-")) {}
    ~QueueFile() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string path() const { return (root / "queue.json").string(); }
    fs::path root;
};

// The queue file sits beside the configuration. A config named config.json gives queue.json, while
// any other stem is kept as a prefix, so config-3.json gives config-3.queue.json. The results are
// compared as paths rather than as raw strings.
TEST(QueueFilePath, BesideTheConfigurationFile) {
    EXPECT_EQ(fs::path(veltrano::queue_file_path("/a/b/config.json")), fs::path("/a/b/queue.json"));
    EXPECT_EQ(fs::path(veltrano::queue_file_path("/a/b/config-3.json")), fs::path("/a/b/config-3.queue.json"));
}

// The ids 30, 10, 20 are deliberately unsorted: the file must keep the order it was given. Only
// the first entry is active, and it is written as state "active" while the others are written as
// "waiting".
TEST_F(QueueFile, SavedEntriesComeBackInOrderWithTheirStates) {
    std::vector<QueueFileEntry> entries{{track(30), "lossless", true}, {track(10), "low", false},
                                        {track(20), "high", false}};
    veltrano::save_queue_file(path(), entries);
    const json stored = json::parse(read_all(path()));
    EXPECT_EQ(stored["format"], "veltrano-queue");
    EXPECT_EQ(stored["version"], 1);
    ASSERT_EQ(stored["entries"].size(), 3u);
    EXPECT_EQ(stored["entries"][0]["state"], "active");
    EXPECT_EQ(stored["entries"][1]["state"], "waiting");
    EXPECT_EQ(stored["entries"][0]["id"], 30);

    // A file that was just written loads as neither missing nor damaged, and each entry keeps its
    // id, quality, active flag and full track object.
    const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
    EXPECT_FALSE(load.missing);
    EXPECT_FALSE(load.damaged);
    ASSERT_EQ(load.entries.size(), 3u);
    EXPECT_EQ(load.entries[0].id(), 30);
    EXPECT_TRUE(load.entries[0].active);
    EXPECT_EQ(load.entries[1].id(), 10);
    EXPECT_EQ(load.entries[1].quality, "low");
    EXPECT_FALSE(load.entries[1].active);
    EXPECT_EQ(load.entries[2].id(), 20);
    EXPECT_EQ(load.entries[2].track["name"], "Song 20");
}

// The writer emits compact JSON. find('\n') equal to size()-1 means the only line break is the
// final one, and the absence of ": " means no pretty-printing padding. The failure reason must
// survive the round trip.
TEST_F(QueueFile, FailedEntriesKeepTheirReasonAndTheTextIsCompact) {
    QueueFileEntry failed{track(5), "high", false};
    failed.failed = true;
    failed.error = "FFmpeg error (1)";
    veltrano::save_queue_file(path(), {{track(4), "low", false}, failed});
    const std::string text = read_all(path());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    EXPECT_EQ(text.find(": "), std::string::npos) << "no padding";
    const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
    ASSERT_EQ(load.entries.size(), 2u);
    EXPECT_FALSE(load.entries[0].failed);
    EXPECT_TRUE(load.entries[1].failed);
    EXPECT_EQ(load.entries[1].error, "FFmpeg error (1)");
    EXPECT_TRUE(load.copied_as.empty()) << "nothing unreadable, no copy";
}

TEST_F(QueueFile, FailedEntriesKeepTheirKindAndAnswerCode) {
    using veltrano::FailureKind;
    // Every kind there is, each with its answer code: all come back.
    std::vector<QueueFileEntry> entries;
    // Walks every enumerator value from 0 through FailureKind::Other, giving one failed entry per
    // kind. Only StoreRefused carries the code 503, so the stored object for that one entry can be
    // checked exactly.
    for (int k = 0; k <= static_cast<int>(FailureKind::Other); ++k) {
        QueueFileEntry entry{track(100 + k), "high", false};
        entry.failed = true;
        entry.error = "Napaka pri URL: API napaka 503 na /x: done already";
        entry.failure_kind = static_cast<FailureKind>(k);
        entry.http_status = k == static_cast<int>(FailureKind::StoreRefused) ? 503 : 0;
        entries.push_back(entry);
    }
    veltrano::save_queue_file(path(), entries);
    const json stored = json::parse(read_all(path()));
    // Entries were pushed in kind order, so the index into the stored array is the kind's numeric
    // value.
    const json refused = stored["entries"][static_cast<int>(FailureKind::StoreRefused)];
    EXPECT_EQ(refused["failure"], (json{{"kind", "store_refused"}, {"http_status", 503}}));
    EXPECT_EQ(refused["error"], entries[0].error);
    const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
    ASSERT_EQ(load.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(load.entries[i].failed) << i;
        EXPECT_EQ(load.entries[i].failure_kind, entries[i].failure_kind) << veltrano::failure_kind_name(entries[i].failure_kind);
        EXPECT_EQ(load.entries[i].http_status, entries[i].http_status) << i;
        EXPECT_EQ(load.entries[i].error, entries[i].error) << i;
    }
    // Only failed entries say a kind.
    veltrano::save_queue_file(path(), {{track(1), "low", true}, {track(2), "low", false}});
    // After saving only active and waiting entries, none of them may carry a "failure" member.
    const json plain = json::parse(read_all(path()));
    for (const json& entry : plain["entries"]) EXPECT_FALSE(entry.contains("failure"));
}

TEST_F(QueueFile, AFailedEntryWithoutAReadableKindIsKindOtherNotUnreadable) {
    using veltrano::FailureKind;
    // Each row writes a single failed entry with a different "failure" member and states what load
    // must make of it. An unknown kind becomes Other but keeps a valid code such as 503. A
    // non-text kind becomes Other with the code dropped to 0. A code that is a string or lies
    // beyond 70000 reads as 0 while the kind is kept. In every row the entry stays loaded and
    // nothing is skipped.
    const struct {
        const char* what;
        json failure;  // null: no member, as older builds wrote it
        FailureKind kind;
        int http_status;
    } cases[] = {
        {"written before kinds were kept", nullptr, FailureKind::Other, 0},
        {"a kind this build does not know", {{"kind", "gremlins"}, {"http_status", 503}}, FailureKind::Other, 503},
        {"kind not a text", {{"kind", 4}, {"http_status", 503}}, FailureKind::Other, 0},
        {"not an object", "store_refused", FailureKind::Other, 0},
        {"a code that is no code", {{"kind", "store_refused"}, {"http_status", "503"}}, FailureKind::StoreRefused, 0},
        {"a code out of range", {{"kind", "store_refused"}, {"http_status", 70000}}, FailureKind::StoreRefused, 0},
        {"no code", {{"kind", "timed_out"}}, FailureKind::TimedOut, 0},
    };
    for (const auto& c : cases) {
        json entry{{"id", 5}, {"quality", "high"}, {"state", "failed"}, {"error", "FFmpeg error (1)"}, {"track", track(5)}};
        // A null failure in the table means the member is left out of the entry entirely.
        if (!c.failure.is_null()) entry["failure"] = c.failure;
        write_all(path(), json{{"format", "veltrano-queue"}, {"version", 1}, {"entries", json::array({entry})}}.dump());
        const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
        EXPECT_FALSE(load.damaged) << c.what;
        EXPECT_EQ(load.skipped, 0) << c.what;
        ASSERT_EQ(load.entries.size(), 1u) << c.what;
        EXPECT_TRUE(load.entries[0].failed) << c.what;
        EXPECT_EQ(load.entries[0].error, "FFmpeg error (1)") << c.what;
        EXPECT_EQ(load.entries[0].failure_kind, c.kind) << c.what;
        EXPECT_EQ(load.entries[0].http_status, c.http_status) << c.what;
    }
}

// An absent file is not an error: it loads as missing, not damaged, with no entries.
TEST_F(QueueFile, MissingFileIsAnEmptyQueue) {
    const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
    EXPECT_TRUE(load.missing);
    EXPECT_FALSE(load.damaged);
    EXPECT_TRUE(load.entries.empty());
}

TEST_F(QueueFile, DamagedFilesAreKeptAsideAndReadAsEmpty) {
    // Every input here is damaged for a different reason: a truncated document, an empty file, a
    // top-level array, another format name, an unknown version 9, and a field nested 200,000
    // levels deep. For each one, queue.json must be gone, and its exact bytes must be kept under a
    // name containing "queue.json.damaged-".
    for (const std::string& text : {std::string("{\"format\":\"veltrano-queue\",\"version\":1,\"entries\":[{\"id\":1"),
                                   std::string(""), std::string("[1,2,3]"),
                                   std::string("{\"format\":\"other\",\"version\":1,\"entries\":[]}"),
                                   std::string("{\"format\":\"veltrano-queue\",\"version\":9,\"entries\":[]}"),
                                   // One field nested 200,000 deep in an otherwise good file.
                                   "{\"format\":\"veltrano-queue\",\"version\":1,\"entries\":[{\"id\":1,\"quality\":\"low\","
                                   "\"state\":\"waiting\",\"track\":{\"id\":1,\"x\":" +
                                       std::string(200000, '[') + std::string(200000, ']') + "}}]}"}) {
        write_all(path(), text);
        const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
        EXPECT_TRUE(load.damaged) << text.substr(0, 120);
        EXPECT_TRUE(load.entries.empty());
        EXPECT_FALSE(fs::exists(path())) << "the damaged file must be moved aside";
        ASSERT_FALSE(load.kept_as.empty());
        EXPECT_TRUE(read_all(load.kept_as) == text) << "kept byte for byte";
        EXPECT_NE(fs::path(load.kept_as).filename().string().find("queue.json.damaged-"), std::string::npos);
    }
    // Each damaged file got a name of its own.
    int kept = 0;
    // Six damaged inputs must leave six kept files, so no later move overwrote an earlier one even
    // though they happened in quick succession.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().starts_with("queue.json.damaged-")) ++kept;
    EXPECT_EQ(kept, 6);
}

// json_depth_within counts nesting only for brackets outside string literals. In the rows,
// "[[[]]]" is depth 3 and passes a limit of 3, while a fourth level fails. Closers with no
// matching opener never drive the count negative, and the empty text is within a limit of 0.
TEST(OwnFileDepth, BracketsCountOnlyOutsideStrings) {
    const struct {
        std::string text;
        int limit;
        bool within;
    } cases[] = {
        {"[[[]]]", 3, true},
        {"[[[[]]]]", 3, false},
        {R"({"a": {"b": [1, {"c": 2}]}})", 4, true},
        {R"({"a": {"b": [1, {"c": 2}]}})", 3, false},
        {R"(["[[[[[[", "\"[[[[", "\\"])", 1, true},  // brackets inside strings, escaped quotes
        {R"(["\\", [[[]]]])", 3, false},              // an escaped backslash ends before the quote
        {"]]]][[[", 3, true},                          // stray closers never go below zero
        {"", 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(veltrano::json_depth_within(c.text, c.limit), c.within) << c.text;
}

// Of the six raw entries, only two are kept, and the id is taken from the track object. The entry
// with quality "ultra", the one whose track id is the string "3", the second entry with id 1 and
// the bare number 7 are each left out. That gives skipped 4. Quality "medium" is accepted, and
// state "active" is read back.
TEST_F(QueueFile, EntriesWithoutAnIdOrAQualityAreLeftOut) {
    const json payload{{"format", "veltrano-queue"},
                       {"version", 1},
                       {"entries",
                        json::array({json{{"quality", "lossless"}, {"track", track(1)}},
                                     json{{"quality", "ultra"}, {"track", track(2)}},
                                     json{{"quality", "lossless"}, {"track", json{{"id", "3"}}}},
                                     json{{"quality", "lossless"}, {"track", track(1)}},
                                     json{{"quality", "medium"}, {"state", "active"}, {"track", track(4)}}, 7})}};
    write_all(path(), payload.dump());
    const veltrano::QueueFileLoad load = veltrano::load_queue_file(path());
    EXPECT_FALSE(load.damaged);
    ASSERT_EQ(load.entries.size(), 2u);
    EXPECT_EQ(load.entries[0].id(), 1);
    EXPECT_EQ(load.entries[1].id(), 4);
    EXPECT_TRUE(load.entries[1].active);
    EXPECT_EQ(load.skipped, 4);
}

// The search descends into subfolders such as Label/ and matches the id written as "[N]" in the
// file name. It only accepts the listed extensions, so the .part files and the .mp3 are ignored.
// An id with no file (55) is simply absent from the map, and a folder that does not exist gives an
// empty result.
TEST_F(QueueFile, DownloadedFilesAreFoundByTheIdInTheirName) {
    write_all(root / "dl" / "A - One (Mix) [11].flac", "x");
    write_all(root / "dl" / "Label" / "B - Two [22].m4a", "x");
    write_all(root / "dl" / ".veltrano-33-1-0.part", "x");
    write_all(root / "dl" / "C - Three [33].flac.part", "x");
    write_all(root / "dl" / "D - Four [44].mp3", "x");
    const auto found = veltrano::find_downloaded_files((root / "dl").string(), {11, 22, 33, 44, 55}, {".flac", ".m4a"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(fs::path(found.at(11)).filename(), "A - One (Mix) [11].flac");
    EXPECT_EQ(fs::path(found.at(22)).filename(), "B - Two [22].m4a");
    EXPECT_TRUE(veltrano::find_downloaded_files((root / "nowhere").string(), {11}, {".flac"}).empty());
}

}  // namespace
