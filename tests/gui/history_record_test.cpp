// The history record of a finished download and the page's size and date texts.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "gui/history/history_format.h"
#include "history/history_record.h"
#include "platform/paths.h"
#include "support/file_helpers.h"

// Lets GoogleTest print QString values as quoted text in failure messages, so a mismatch shows the
// actual string rather than raw bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace veltrano;
using nlohmann::json;

namespace {

// 2026-03-01T18:04:05Z
std::chrono::system_clock::time_point moment(long long extra_micros = 0) {
    // The extra microseconds become the fractional seconds of the timestamp, so moment(123456)
    // gives the .123456 that the first test expects, while moment() gives a whole second.
    return std::chrono::system_clock::time_point(std::chrono::microseconds(1772388245LL * 1'000'000 + extra_micros));
}

// Builds a record from a track with every field filled and checks both the values and the order of
// keys in the row.
TEST(HistoryRecord, FieldsFromAFullTrackInStoreOrder) {
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("a.flac")).toStdString();
    // The file holds exactly 1234 bytes, which is what file_size_bytes must report.
    veltrano::testing::write_all(file, std::string(1234, 'x'));
    // "url" is empty and "track_url" is padded with spaces, so source_url must fall back to the
    // trimmed track_url; the label is padded for the same reason.
    const json track = {
        {"name", "Deep Cut"},     {"mix_name", "Dub"},
        {"artists", {{{"name", "Ana"}}, {{"name", "Bor"}}}},
        {"genre", {{"name", "Techno"}}},
        {"bpm", "128"},           {"key", {{"name", "A min"}}},
        {"release", {{"label", {{"name", " Kolo "}}}}},
        {"url", ""},              {"track_url", " https://store.test/track/x/7 "},
    };
    HistoryRecordSources sources;
    // With hooks set, track_key and art_url come from the hooks and not from the store's key name.
    sources.key_display = [](const json&) { return std::string("8A"); };
    sources.thumbnail_url = [](const json&) { return std::string("https://img.test/7.jpg"); };
    // The path has spaces on both ends, and the expected file_path is resolve_path of the bare
    // path, so the path is trimmed before it is resolved.
    const HistoryRow row = _history_record_from_track(7, track, "  " + file + " ", sources, moment(123456));

    std::vector<std::string> keys;
    for (const auto& item : row.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"track_id", "title", "artist", "file_size_bytes", "download_timestamp",
                                              "genre", "bpm", "track_key", "label", "file_path", "art_url",
                                              "source_url"}));
    EXPECT_EQ(row["track_id"], 7);
    // The title joins the name and the mix name as "name (mix)".
    EXPECT_EQ(row["title"], "Deep Cut (Dub)");
    EXPECT_EQ(row["artist"], "Ana, Bor");
    EXPECT_EQ(row["file_size_bytes"], 1234);
    EXPECT_EQ(row["download_timestamp"], "2026-03-01T18:04:05.123456+00:00");
    EXPECT_EQ(row["genre"], "Techno");
    // BPM text "128" is stored as the integer 128.
    EXPECT_EQ(row["bpm"], 128);
    EXPECT_EQ(row["track_key"], "8A");
    EXPECT_EQ(row["label"], "Kolo");
    EXPECT_EQ(row["file_path"], resolve_path(file));
    EXPECT_EQ(row["art_url"], "https://img.test/7.jpg");
    EXPECT_EQ(row["source_url"], "https://store.test/track/x/7");
}

// Each case uses track id 9, an empty path, no hooks and a whole-second moment, so the timestamp
// has no fraction.
TEST(HistoryRecord, DefaultsAndFallbacks) {
    struct Case {
        const char* what;
        json track;
        const char* title;
        const char* artist;
        json bpm;
        const char* key;
        const char* label;
        const char* genre;
    };
    // When the name is missing or null, the title falls back to the track id. An empty mix becomes
    // "Original Mix". Input that is not a map gives the bare id and a null bpm instead of 0.
    const Case cases[] = {
        {"empty map", json::object(), "9 (Original Mix)", "-", 0, "-", "-", "-"},
        {"null name and mix, empty artists", {{"name", nullptr}, {"mix_name", ""}, {"artists", json::array()}},
         "9 (Original Mix)", "-", 0, "-", "-", "-"},
        {"empty name stays empty", {{"name", ""}}, " (Original Mix)", "-", 0, "-", "-", "-"},
        {"decimal bpm text is cut", {{"name", "T"}, {"bpm", "126.5"}}, "T (Original Mix)", "-", 126, "-", "-", "-"},
        {"fractional bpm number is cut", {{"name", "T"}, {"bpm", 126.9}}, "T (Original Mix)", "-", 126, "-", "-", "-"},
        {"blank artist names", {{"name", "T"}, {"artists", {{{"name", " "}}}}}, "T (Original Mix)", "-", 0, "-", "-", "-"},
        {"store key name without notation hook", {{"name", "T"}, {"key", {{"name", "F# min"}}}},
         "T (Original Mix)", "-", 0, "F# min", "-", "-"},
        {"not a map", json("text"), "9", "-", nullptr, "-", "-", "-"},
        {"null track", json(nullptr), "9", "-", nullptr, "-", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryRow row = _history_record_from_track(9, c.track, "", {}, moment());
        EXPECT_EQ(row["title"], c.title);
        EXPECT_EQ(row["artist"], c.artist);
        EXPECT_EQ(row["bpm"], c.bpm);
        EXPECT_EQ(row["track_key"], c.key);
        EXPECT_EQ(row["label"], c.label);
        EXPECT_EQ(row["genre"], c.genre);
        EXPECT_EQ(row["art_url"], "");
        EXPECT_EQ(row["source_url"], "");
        EXPECT_EQ(row["download_timestamp"], "2026-03-01T18:04:05+00:00");
    }
}

// A file that does not exist keeps the trimmed path it was given and has a size of 0.
TEST(HistoryRecord, MissingFileOrFolderKeepsTheGivenPathAndSizeZero) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath(QStringLiteral("gone.m4a")).toStdString();
    HistoryRow row = _history_record_from_track(1, json::object(), " " + missing + " ", {}, moment());
    EXPECT_EQ(row["file_path"], missing);
    EXPECT_EQ(row["file_size_bytes"], 0);
    // A folder exists but is no regular file: resolved path, no size.
    row = _history_record_from_track(1, json::object(), dir.path().toStdString(), {}, moment());
    EXPECT_EQ(row["file_path"], resolve_path(dir.path().toStdString()));
    EXPECT_EQ(row["file_size_bytes"], 0);
}

// A "~/" prefix is expanded against home_dir(), so the 3-byte file written there is found and
// measured.
TEST(HistoryRecord, HomeRelativePathIsExpanded) {
    const std::string name = "veltrano-history-record-test.flac";
    const std::filesystem::path file = path_from_utf8(home_dir()) / name;
    veltrano::testing::write_all(file, "abc");
    const HistoryRow row = _history_record_from_track(1, json::object(), "~/" + name, {}, moment());
    // The file in the home folder is removed before the checks run.
    std::filesystem::remove(file);
    EXPECT_EQ(row["file_size_bytes"], 3);
    EXPECT_EQ(row["file_path"], resolve_path(path_to_utf8(file)));
}

// Sizes step by 1024 up to TB, the largest unit, so 2^51 bytes shows as "2048.0 TB". Bytes are
// whole numbers and every larger unit has one decimal. Numeric text is parsed, and text that is
// not a number, null or empty all give "0 B".
TEST(HistoryFormat, Bytes) {
    const std::pair<HistoryRow, const char*> cases[] = {
        {0, "0 B"},           {512, "512 B"},          {1023, "1023 B"},     {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {10485760, "10.0 MB"},   {1073741824LL, "1.0 GB"},
        {2251799813685248LL, "2048.0 TB"},       {"2048", "2.0 KB"},   {"abc", "0 B"},
        {nullptr, "0 B"},     {"", "0 B"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(_format_bytes(value), QString::fromLatin1(text)) << value;
}

// Sets TZ and calls tzset so that local-time conversions follow the given zone. The destructor
// restores the old value, or unsets TZ if it had none.
struct ZoneGuard {
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Tells an unset TZ apart from one that was set, so the destructor can restore the right
    // state.
    bool had_;
    std::string old_;
};

// Offsets are converted to local time and the seconds are dropped. For example, " 23:59-02:00 " is
// trimmed, becomes 01:59 UTC on the next day, and then 02:59 at UTC+1. Text that cannot be parsed
// comes back unchanged, and blank text shows "-".
TEST(HistoryFormat, TimestampInLocalTime) {
    const ZoneGuard zone("CET-1");  // UTC+1 all year
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-01T18:04:05+00:00", "2026-03-01 19:04"},
        {"2026-03-01T18:04:05.123456+00:00", "2026-03-01 19:04"},
        {"2026-03-01T18:04:05Z", "2026-03-01 19:04"},
        {" 2026-03-01T23:59:00-02:00 ", "2026-03-02 02:59"},
        {"2026-03-01T18:04:05", "2026-03-01 18:04"},  // no offset: already local
        {"2026-03-01 18:04", "2026-03-01 18:04"},
        {"yesterday", "yesterday"},
        {"", "-"},
        {"   ", "-"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(_format_history_timestamp(QString::fromLatin1(value)), QString::fromLatin1(text)) << value;
}

// In UTC the stored timestamp, which includes microseconds, must read back as the same minute it
// was written.
TEST(HistoryFormat, RecordTimestampReadsBackAsTheSameMoment) {
    const ZoneGuard zone("UTC0");
    EXPECT_EQ(_format_history_timestamp(QString::fromStdString(_history_timestamp(moment(999)))),
              QStringLiteral("2026-03-01 18:04"));
}

}  // namespace
