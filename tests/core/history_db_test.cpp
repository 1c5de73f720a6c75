// HistoryDB against real files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "history/history_db.h"

#include "support/file_helpers.h"

namespace fs = std::filesystem;
using veltrano::HistoryDamage;
using veltrano::HistoryDB;
using veltrano::HistoryRow;

namespace {

using veltrano::testing::read_all;
using veltrano::testing::write_all;

// Extra fields are merged over the three identity fields with update, so they may also replace
// them; the default null extra is ignored because it is not an object.
HistoryRow record(long long id, const std::string& title, const std::string& stamp, HistoryRow extra = {}) {
    HistoryRow row{{"track_id", id}, {"title", title}, {"download_timestamp", stamp}};
    if (extra.is_object()) row.update(extra);
    return row;
}

// Every row is assumed to carry a string title; get throws otherwise.
std::vector<std::string> titles(const std::vector<HistoryRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["title"].get<std::string>());
    return out;
}

class HistoryDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::canonical(veltrano::testing::make_temp_folder("history-db-"));
        // The folder lies under "home" so that tests can put a file at "home" and make the folder
        // impossible to create.
        folder = root / "home" / ".veltrano_downloader_pro";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path file() const { return folder / "history_cache.json"; }

    fs::path root;
    fs::path folder;
};

// Constructing a store and listing it create nothing on disk; only the first insert creates the
// folder and the file.
TEST_F(HistoryDBTest, NoFileIsEmptyAndTheFirstInsertCreatesFolderAndFile) {
    HistoryDB db(folder.string());
    EXPECT_TRUE(db.list_rows().empty());
    EXPECT_FALSE(fs::exists(folder));

    db.insert_download(record(7, "Čaša (Original Mix)", "2024-05-01T10:00:00Z", {{"bpm", 0}, {"extra", "x"}}));
    const std::string text = read_all(file());
    // The whole payload is written without a single line break.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("Čaša"), std::string::npos);  // written as itself, not escaped
    const auto payload = HistoryRow::parse(text);
    ASSERT_EQ(payload[HistoryDB::ROWS_KEY].size(), 1u);

    const auto rows = db.list_rows();
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> keys;
    // Whatever the inserted row held, the listed row has exactly these twelve fields in this
    // order: "extra" is dropped, and bpm 0 stays 0 rather than becoming null.
    for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"track_id", "title", "artist", "file_size_bytes", "download_timestamp",
                                              "genre", "bpm", "track_key", "label", "file_path", "art_url",
                                              "source_url"}));
    EXPECT_EQ(rows[0]["bpm"], 0);
    EXPECT_EQ(rows[0]["title"], "Čaša (Original Mix)");
}

// _normalize_row always yields twelve fields and coerces each one by kind. Ids and sizes become
// integers: blanks around a number are allowed, 3.9 truncates to 3, and null or false give 0. Text
// fields become strings: 128 gives "128", while an array or a numeric 0 in genre gives "". bpm
// keeps what it was given, or null when it is absent.
TEST_F(HistoryDBTest, Normalisation) {
    struct Case {
        HistoryRow in;
        const char* field;
        HistoryRow out;
    };
    const std::vector<Case> cases{
        {{{"track_id", "42"}}, "track_id", 42},
        {{{"track_id", " -5 "}}, "track_id", -5},
        {{{"track_id", 3.9}}, "track_id", 3},
        {{{"track_id", nullptr}}, "track_id", 0},
        {{{"file_size_bytes", false}}, "file_size_bytes", 0},
        {{{"title", 128}}, "title", "128"},
        {{{"title", HistoryRow::array()}}, "title", ""},
        {{{"genre", 0}}, "genre", ""},
        {{{"genre", "0"}}, "genre", "0"},
        {HistoryRow::object(), "bpm", nullptr},
        {{{"bpm", "fast"}}, "bpm", "fast"},
    };
    for (const auto& c : cases) {
        const auto row = HistoryDB::_normalize_row(c.in);
        EXPECT_EQ(row.size(), 12u);
        EXPECT_EQ(row[c.field], c.out) << c.in.dump();
    }
    // Values that cannot be read as an integer throw instead of being coerced.
    for (const HistoryRow& bad : {HistoryRow{{"track_id", "12a"}}, HistoryRow{{"file_size_bytes", "1.5"}},
                                 HistoryRow{{"track_id", HistoryRow{{"a", 1}}}}}) {
        EXPECT_THROW(HistoryDB::_normalize_row(bad), veltrano::VeltranoError) << bad.dump();
    }
    // The identity joins id, timestamp and title with "|": id 12, stamp "2024" and title "T" give
    // "12|2024|T", and an empty row gives "0||" from the normalised defaults.
    EXPECT_EQ(HistoryDB::_row_uid(record(12, "T", "2024")), "12|2024|T");
    EXPECT_EQ(HistoryDB::_row_uid(HistoryRow::object()), "0||");
}

// Four inserts leave three rows. The third shares the first row's identity and replaces its
// content in place, while the fourth changes only the timestamp and is therefore a new row.
TEST_F(HistoryDBTest, SameIdentityUpdatesInPlaceAndNewTimestampsAppend) {
    HistoryDB db(folder.string());
    db.insert_download(record(1, "A", "2024-01-01T10:00:00Z", {{"genre", "Techno"}}));
    db.insert_download(record(2, "B", "2024-01-01T11:00:00Z"));
    db.insert_download(record(1, "A", "2024-01-01T10:00:00Z", {{"genre", "House"}}));
    db.insert_download(record(1, "A", "2024-01-02T10:00:00Z"));

    const auto stored = HistoryRow::parse(read_all(file()))[HistoryDB::ROWS_KEY];
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]["genre"], "House");  // updated where it stood
    EXPECT_EQ(stored[1]["title"], "B");
    EXPECT_EQ(stored[2]["download_timestamp"], "2024-01-02T10:00:00Z");
}

// Duplicates by identity, within a list or across both lists, collapse to one row. It sits where
// the first occurrence stood and holds the content of the last: A stays first with label L1, and B
// keeps position 1 but takes L2 from the second list.
TEST_F(HistoryDBTest, MergeKeepsFirstPositionAndLastContent) {
    const auto merged = HistoryDB::_merge_rows({record(1, "A", "t1"), record(2, "B", "t2"), record(1, "A", "t1", {{"label", "L1"}})},
                                               {record(3, "C", "t3"), record(2, "B", "t2", {{"label", "L2"}})});
    ASSERT_EQ(titles(merged), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(merged[0]["label"], "L1");
    EXPECT_EQ(merged[1]["label"], "L2");
}

// The expected orders show the following. Date (also the default for an empty or unknown key) puts
// the newest first and the empty timestamp last. The key is matched without regard to case
// ("BPM"). bpm sorts null first, then numbers ascending, with "124" read as a number. Text keys
// compare without regard to case with the empty value first. Ties are broken by title, as bravo
// before echo at 11:00 and bravo before delta in Techno show.
TEST_F(HistoryDBTest, Sorting) {
    const std::vector<HistoryRow> rows{
        record(1, "delta", "2024-05-01T10:00:00Z", {{"bpm", 128}, {"genre", "Techno"}, {"label", "b"}}),
        record(2, "Alpha", "2024-05-01T12:00:00Z", {{"bpm", nullptr}, {"genre", "house"}, {"label", "B"}}),
        record(3, "charlie", "", {{"bpm", "124"}, {"genre", "House"}, {"label", "a"}}),
        record(4, "bravo", "2024-05-01T11:00:00Z", {{"bpm", 0}, {"genre", "Techno"}, {"label", "a"}}),
        record(5, "echo", "2024-05-01T11:00:00Z", {{"bpm", 95.7}, {"genre", ""}, {"label", ""}}),
    };
    struct Case {
        std::string key;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases{
        {"date", {"Alpha", "bravo", "echo", "delta", "charlie"}},
        {"", {"Alpha", "bravo", "echo", "delta", "charlie"}},
        {"nonsense", {"Alpha", "bravo", "echo", "delta", "charlie"}},
        {"BPM", {"Alpha", "bravo", "echo", "charlie", "delta"}},
        {"genre", {"echo", "Alpha", "charlie", "bravo", "delta"}},
        {"title", {"Alpha", "bravo", "charlie", "delta", "echo"}},
        {"label", {"echo", "bravo", "charlie", "Alpha", "delta"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(HistoryDB::_filter_and_sort_rows(rows, c.key, "")), c.order) << c.key;
    }
    // A tempo written as a decimal or as a word failed the whole sort.
    const std::vector<HistoryRow> odd{record(1, "fast", "t", {{"bpm", "fast"}}), record(2, "decimal", "t", {{"bpm", "126.5"}}),
                                      record(3, "list", "t", {{"bpm", HistoryRow::array({1})}}),
                                      record(4, "slow", "t", {{"bpm", " 90 "}})};
    // The word and the list sort first, as null does; " 90 " is read as 90 and "126.5" as 126.5,
    // so the decimal comes after it.
    EXPECT_EQ(titles(HistoryDB::_filter_and_sort_rows(odd, "bpm", "")),
              (std::vector<std::string>{"fast", "list", "slow", "decimal"}));
}

// Matching ignores surrounding blanks and case, beyond ASCII too ("črna" finds "ČRNA NOČ"). A
// query that matches nothing gives an empty list, and an empty query keeps every row in sort
// order.
TEST_F(HistoryDBTest, QueryFilter) {
    const std::vector<HistoryRow> rows{
        record(1, "Night Drive", "t1", {{"artist", "Ana"}, {"genre", "Tech House"}}),
        record(2, "ČRNA NOČ", "t2", {{"artist", "Bor"}, {"track_key", "A min"}, {"label", "Klik"}}),
        record(3, "Sunrise", "t3", {{"artist", "Cene"}, {"genre", "Trance"}}),
    };
    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases{
        {"house", {"Night Drive"}},
        {"  HOUSE  ", {"Night Drive"}},
        {"drive ana", {"Night Drive"}},  // across the blank between title and artist
        {"črna", {"ČRNA NOČ"}},
        {"min klik", {"ČRNA NOČ"}},
        {"", {"Night Drive", "Sunrise", "ČRNA NOČ"}},  // by character code: Č after S
        {"polka", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(HistoryDB::_filter_and_sort_rows(rows, "title", c.query)), c.found)
            << c.query;
    }
}

// Removing nothing, or only non-object entries, is a no-op that creates no file.
TEST_F(HistoryDBTest, RemoveAndClear) {
    HistoryDB db(folder.string());
    EXPECT_EQ(db.remove_downloads({}), 0u);
    EXPECT_EQ(db.remove_downloads({HistoryRow("not a map"), HistoryRow::array()}), 0u);
    EXPECT_FALSE(fs::exists(file()));

    db.insert_download(record(1, "A", "t1"));
    db.insert_download(record(2, "B", "t2"));
    const std::string before = read_all(file());
    EXPECT_EQ(db.remove_downloads({}), 0u);
    // An empty removal leaves an existing file unchanged, byte for byte.
    EXPECT_EQ(read_all(file()), before);

    // Rows are matched by identity, so a differing genre does not prevent the match.
    EXPECT_EQ(db.remove_downloads({record(1, "A", "t1", {{"genre", "ignored"}}), record(9, "Z", "t9")}), 2u);
    EXPECT_EQ(titles(db.list_rows()), std::vector<std::string>{"B"});

    db.clear_downloads();
    EXPECT_TRUE(db.list_rows().empty());
    // Clearing rewrites the file with an empty list instead of deleting it.
    EXPECT_TRUE(HistoryRow::parse(read_all(file()))[HistoryDB::ROWS_KEY].empty());
}

TEST_F(HistoryDBTest, DamagedFileReadsEmptyAndIsKeptBesideTheNewOne) {
    // The last: one field nested 200,000 deep in an otherwise good file.
    const std::string deep = R"({"downloads": [{"track_id": 1, "title": "A", "x": )" + std::string(200000, '[') +
                             std::string(200000, ']') + "}]}";
    // The deep case is valid JSON, but it is reported as TooDeep rather than NotJson.
    const std::pair<std::string, HistoryDamage> cases[] = {
        {"[]", HistoryDamage::NotObject},
        {"not json", HistoryDamage::NotJson},
        {"{\"downloads\": 5}", HistoryDamage::NotList},
        {"{\"downloads\": [1,", HistoryDamage::NotJson},
        {deep, HistoryDamage::TooDeep},
    };
    for (const auto& [content, kind] : cases) {
        // Cleared each round, so the ".damaged" copy from the previous case does not push this
        // case's copy to another name.
        fs::remove_all(folder);
        write_all(file(), content);
        HistoryDB db(folder.string());
        EXPECT_TRUE(db.list_rows().empty()) << content.substr(0, 80);
        // Reading damaged content leaves the file exactly as it was.
        EXPECT_TRUE(read_all(file()) == content);
        // Said once the listing has read it, with where the next write keeps it.
        EXPECT_EQ(db.damage(), kind) << content.substr(0, 80);
        EXPECT_FALSE(HistoryDB::damage_reason(kind).empty());
        // The reported path is where the next write will copy the damaged file; once ".damaged" is
        // taken, the next free name is ".damaged.2".
        EXPECT_EQ(db.damaged_copy_path(), (folder / "history_cache.json.damaged").string());

        db.insert_download(record(1, "A", "t1"));
        EXPECT_EQ(titles(db.list_rows()), std::vector<std::string>{"A"}) << content.substr(0, 80);
        EXPECT_TRUE(read_all(folder / "history_cache.json.damaged") == content) << "kept byte for byte";
        EXPECT_EQ(db.damage(), HistoryDamage::None) << "the new file is whole";
        EXPECT_EQ(db.damaged_copy_path(), (folder / "history_cache.json.damaged.2").string());
    }
    // A second damaged file does not overwrite the first copy.
    write_all(file(), "garbage two");
    // The folder still holds ".damaged" from the last round, so this second damaged file goes to
    // ".damaged.2".
    HistoryDB(folder.string()).clear_downloads();
    EXPECT_EQ(read_all(folder / "history_cache.json.damaged.2"), "garbage two");

    fs::remove_all(folder);
    write_all(file(), "");
    // An empty file is treated as a fresh history, not as damage, so the insert below makes no
    // copy.
    EXPECT_EQ(HistoryDB(folder.string()).damage(), HistoryDamage::None) << "an empty file is a fresh history";
    HistoryDB(folder.string()).insert_download(record(1, "A", "t1"));
    EXPECT_FALSE(fs::exists(folder / "history_cache.json.damaged"));
}

TEST_F(HistoryDBTest, KeptRecordsNeverOutliveAChangeOfTheFile) {
    HistoryDB db(folder.string());
    db.insert_download(record(1, "A", "t1"));
    // While the file is unchanged, the same snapshot object is handed out again, and copies of the
    // store share it.
    const auto first = db.snapshot();
    EXPECT_EQ(db.snapshot(), first) << "an unchanged file is not read again";
    EXPECT_EQ(HistoryDB(db).snapshot(), first) << "copies share what was read";

    // Another store of this process, then another writer rewriting the file in place.
    HistoryDB(folder.string()).insert_download(record(2, "B", "t2"));
    EXPECT_EQ(titles(db.list_rows()), (std::vector<std::string>{"B", "A"}));
    // The content is rewritten by another writer, so the store has to detect the change from the
    // file itself, not from its own writes.
    write_all(file(), R"({"downloads": [{"track_id": 3, "title": "Written elsewhere", "download_timestamp": "t3"}]})");
    EXPECT_EQ(titles(db.list_rows()), std::vector<std::string>{"Written elsewhere"});
    fs::remove(file());
    // A deleted file lists as empty rather than as the rows last read.
    EXPECT_TRUE(db.list_rows().empty());
    EXPECT_EQ(titles(*first), std::vector<std::string>{"A"}) << "a handed-out snapshot never changes";
}

TEST_F(HistoryDBTest, OtherTopLevelMembersSurviveWrites) {
    // The top-level "version" is kept through writes, while the non-object entry 5 and the unknown
    // field "junk" are dropped.
    write_all(file(), R"({"version": 2, "downloads": [{"track_id": 1, "title": "A", "junk": true}, 5]})");
    HistoryDB db(folder.string());
    db.insert_download(record(2, "B", "t2"));
    const auto payload = HistoryRow::parse(read_all(file()));
    EXPECT_EQ(payload["version"], 2);
    ASSERT_EQ(payload[HistoryDB::ROWS_KEY].size(), 2u);
    EXPECT_FALSE(payload[HistoryDB::ROWS_KEY][0].contains("junk"));
}

// Records of the wrong shape among good ones (edited by hand, or written by
// another program) used to fail every listing and every insert: no later
// download reached the history. They are left out; the next write keeps the
// file as it was, byte for byte, before it drops them.
TEST_F(HistoryDBTest, UnreadableRecordsAmongGoodOnesAreLeftOutAndTheFileIsKept) {
    // Five entries are unreadable: the id "abc", the text, 42, [1] and the size "huge". The id "3"
    // with bpm "126.5" is still read.
    const std::string content =
        R"({"downloads": [{"track_id": 1, "title": "A", "download_timestamp": "t1"}, )"
        R"({"track_id": "abc", "title": "bad id"}, "a text", 42, [1], {"file_size_bytes": "huge", "title": "bad size"}, )"
        R"({"track_id": "3", "title": "C", "download_timestamp": "t3", "bpm": "126.5"}]})";
    write_all(file(), content);
    HistoryDB db(folder.string());
    EXPECT_EQ(titles(db.list_rows("title", "")), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(read_all(file()) == content) << "reading writes nothing";
    EXPECT_EQ(db.unreadable_records(), 5u);
    EXPECT_EQ(db.damage(), HistoryDamage::None);

    // This first write copies the original aside as ".damaged" and then rewrites the file without
    // the five unreadable entries.
    db.insert_download(record(2, "B", "t2"));
    EXPECT_EQ(titles(db.list_rows("title", "")), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(db.unreadable_records(), 0u);
    EXPECT_TRUE(read_all(folder / "history_cache.json.damaged") == content) << "kept byte for byte";
    EXPECT_EQ(HistoryRow::parse(read_all(file()))[HistoryDB::ROWS_KEY].size(), 3u);

    // The file is now clean, so this write makes no further copy.
    db.remove_downloads({record(2, "B", "t2")});
    EXPECT_FALSE(fs::exists(folder / "history_cache.json.damaged.2")) << "a clean file is not copied again";
}

TEST_F(HistoryDBTest, WritesKeepAPrivateFilePrivate) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits; the profile folder's access list keeps them private";
#endif
    HistoryDB db(folder.string());
    db.insert_download(record(1, "A", "t1"));
    // The file is narrowed to owner read and write; the insert and the clear below both rewrite it
    // and must keep exactly these bits.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    db.insert_download(record(2, "B", "t2"));
    db.clear_downloads();
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HistoryDBTest, LoadingRemovesTemporariesOfEndedProcessesOnly) {
    const std::string dead = std::to_string(veltrano::testing::ended_process_id());
    const std::string live = std::to_string(veltrano::testing::test_process_id());
    // Temporary names carry the process id after ".tmp."; only this file's temporaries owned by an
    // ended process are removed when the store loads.
    const fs::path stale = folder / ("history_cache.json.tmp." + dead + ".0.abc");
    const fs::path ours = folder / ("history_cache.json.tmp." + live + ".3.def");
    const fs::path other = folder / ("notes.json.tmp." + dead + ".0.abc");
    for (const auto& p : {stale, ours, other}) write_all(p, "{}");
    HistoryDB db(folder.string());
    EXPECT_TRUE(db.list_rows().empty());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(ours)) << "a writer of a live process is still at work";
    EXPECT_TRUE(fs::exists(other));
}

// A folder that cannot be written (its parent is a file: refused even to
// root), then one that can. Failed records are reported, stay known to every
// store of this process, and reach the file with the first write that works.
TEST_F(HistoryDBTest, FailedWritesAreReportedKeptAndWrittenWhenItWorksAgain) {
    // A file where the folder should be makes creating the folder fail for any user, root
    // included.
    write_all(root / "home", "a file where the folder should be");
    HistoryDB db(folder.string());
    try {
        db.insert_download(record(1, "A", "t1"));
        ADD_FAILURE() << "the write cannot have worked";
    } catch (const veltrano::HistoryWriteError& error) {
        // The error carries how many records are still waiting, and the same count appears in its
        // message.
        EXPECT_EQ(error.unwritten(), 1u);
        EXPECT_NE(std::string(error.what()).find("The download history could not be saved ("), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("); 1 record waits to be written."), std::string::npos) << error.what();
    }
    EXPECT_THROW(db.insert_download(record(2, "B", "t2")), veltrano::HistoryWriteError);
    EXPECT_THROW(db.insert_download(record(3, "C", "t3")), veltrano::HistoryWriteError);
    // The failed removal still takes C out of the waiting records, leaving A and B.
    EXPECT_THROW(db.remove_downloads({record(3, "C", "t3")}), veltrano::HistoryWriteError);
    EXPECT_THROW(db.write_unwritten(), veltrano::HistoryWriteError);
    EXPECT_EQ(db.unwritten_count(), 2u);
    // Waiting records take part in listings, both of this store and of new stores in the same
    // process.
    EXPECT_EQ(titles(db.list_rows()), (std::vector<std::string>{"B", "A"})) << "read as history all the same";
    EXPECT_EQ(titles(HistoryDB(folder.string()).list_rows()), (std::vector<std::string>{"B", "A"}))
        << "another store of this process knows them too";

    // The folder can be made again: the next change writes the waiting records with its own.
    fs::remove(root / "home");
    // The first write that works stores the waiting A and B together with D.
    db.insert_download(record(4, "D", "t4"));
    EXPECT_EQ(db.unwritten_count(), 0u);
    EXPECT_EQ(titles(HistoryDB::_filter_and_sort_rows(
                  [&] {
                      HistoryRow payload = HistoryRow::parse(read_all(file()));
                      return std::vector<HistoryRow>(payload[HistoryDB::ROWS_KEY].begin(), payload[HistoryDB::ROWS_KEY].end());
                  }(),
                  "date", "")),
              (std::vector<std::string>{"D", "B", "A"}));

    // Nothing waiting: nothing to write. A clear that fails forgets the waiting records too.
    EXPECT_NO_THROW(db.write_unwritten());
    // With "home" turned back into a file, E fails and waits. The failing clear then drops it as
    // well, so nothing is left waiting.
    fs::remove_all(root / "home");
    write_all(root / "home", "a file again");
    EXPECT_THROW(db.insert_download(record(5, "E", "t5")), veltrano::HistoryWriteError);
    EXPECT_THROW(db.clear_downloads(), veltrano::HistoryWriteError);
    EXPECT_EQ(db.unwritten_count(), 0u);
}

// A waiting record is written by an explicit retry as well, once the file can be written.
TEST_F(HistoryDBTest, WaitingRecordsAreWrittenByARetry) {
    // Only the folder's creation fails here; once "home" is removed, write_unwritten can create it
    // and store A.
    write_all(root / "home", "a file where the folder should be");
    HistoryDB db(folder.string());
    EXPECT_THROW(db.insert_download(record(1, "A", "t1")), veltrano::HistoryWriteError);
    fs::remove(root / "home");
    db.write_unwritten();
    EXPECT_EQ(db.unwritten_count(), 0u);
    EXPECT_EQ(HistoryRow::parse(read_all(file()))[HistoryDB::ROWS_KEY][0]["title"], "A");
}

}  // namespace
