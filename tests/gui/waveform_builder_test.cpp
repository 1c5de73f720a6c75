// WaveformBuilder against a local store: points from the track detail, or
// from the preview audio through ffmpeg, with its temporary files.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "gui/media/waveform_builder.h"
#include "platform/atomic_file.h"
#include "preview_test_store.h"
#include "support/generated_media.h"

using nlohmann::json;

namespace {

// Serves a generated two-second audio clip at /media/clip.mp3 and a 404 at /media/missing.mp3; the
// builder is only made in start(), which each test calls after registering its own detail
// responses.
struct WaveformBuilderTest : ::testing::Test {
    gui_test::PreviewTestStore fixture;
    QTemporaryDir cache;
    // Shared with the builder, so a test can read back which preview address the builder stored
    // for a track id.
    std::shared_ptr<veltrano::PreviewUrlCache> urls = std::make_shared<veltrano::PreviewUrlCache>();
    std::unique_ptr<veltrano::WaveformBuilder> builder;
    std::string clip;

    void SetUp() override {
        // The clip is generated inside the cache directory, read into memory and deleted again, so
        // the directory starts empty and leftovers() shows only what the builder leaves behind.
        const std::string path = QDir(cache.path()).filePath(QStringLiteral("source.mp3")).toStdString();
        veltrano::testing::generate_audio(path, 2.0);
        ASSERT_TRUE(veltrano::read_file_text(path, clip));
        QFile::remove(QString::fromStdString(path));
        // Captures this so each request serves the bytes held in clip.
        fixture.store.server().Get("/media/clip.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(clip, "audio/mpeg");
        });
        fixture.store.server().Get("/media/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
        });
    }
    void start() {
        // The cache directory is where the builder puts its temporary files, as the path check in
        // the concurrency test shows.
        builder = std::make_unique<veltrano::WaveformBuilder>(fixture.start(), urls, cache.path().toStdString());
    }
    std::string url(const std::string& path) const { return fixture.store.base_url() + path; }
    QStringList leftovers() const { return QDir(cache.path()).entryList(QDir::Files); }
};

}  // namespace

TEST_F(WaveformBuilderTest, TakesTheStoresPointsWhenTheDetailCarriesThem) {
    fixture.json_get("/v4/catalog/tracks/7/", {{"id", 7}, {"waveform", {{"peaks", {1, 4, 2}}}}});
    start();
    // With no cached points (std::nullopt) the builder asks the store for detail 7 and reads its
    // peaks.
    const auto [id, points] = builder->_build_waveform_for_track({{"id", 7}}, std::nullopt);
    EXPECT_EQ(id, 7);
    // Peaks 1, 4, 2 divided by the loudest, 4, give 0.25, 1, 0.5; no clip request shows the
    // preview is left alone when the detail has points.
    EXPECT_EQ(points, (veltrano::WaveformPoints{0.25, 1.0, 0.5}));
    EXPECT_TRUE(fixture.store.requests_to("/media/clip.mp3").empty());
}

TEST_F(WaveformBuilderTest, DecodesThePreviewWhenTheDetailHasNoEnvelope) {
    // "data" holds a text: the later "waveform" key is never read.
    fixture.json_get("/v4/catalog/tracks/8/", {{"id", 8}, {"data", "none"}, {"waveform", {1, 2}}});
    start();
    const auto [id, points] = builder->_build_waveform_for_track({{"id", 8}, {"sample_url", url("/media/clip.mp3")}},
                                                                 std::nullopt);
    EXPECT_EQ(id, 8);
    // The decoded preview is reduced to 520 points and scaled so the loudest is exactly 1.
    EXPECT_EQ(points.size(), 520u);
    EXPECT_DOUBLE_EQ(*std::max_element(points.begin(), points.end()), 1.0);
    // The sample_url passed in is remembered for id 8.
    EXPECT_EQ(urls->get(8), url("/media/clip.mp3"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(WaveformBuilderTest, CachedEntriesAndFailuresNeedNoRequest) {
    // One pattern answers 404 for both track 9 and track 10.
    fixture.json_get(R"(/v4/catalog/tracks/(9|10)/)", json::object(), 404);
    start();
    // Points handed in as cached come back unchanged, even when empty, without any request.
    EXPECT_EQ(builder->_build_waveform_for_track({{"id", 9}}, veltrano::WaveformPoints{}).second,
              veltrano::WaveformPoints{});
    // A text id gives id 0 and, as the next check shows, makes no request either.
    EXPECT_EQ(builder->_build_waveform_for_track({{"id", "9"}}, std::nullopt).first, 0);
    EXPECT_TRUE(fixture.store.requests().empty());

    // Detail fails, the record's own sample answers 404 twice (session, then plain): empty, no files left.
    const auto failed = builder->_build_waveform_for_track({{"id", 9}, {"sample_url", url("/media/missing.mp3")}},
                                                           std::nullopt);
    EXPECT_TRUE(failed.second.empty());
    EXPECT_EQ(fixture.store.requests_to("/media/missing.mp3").size(), 2u);
    // The address found is remembered for the id.
    EXPECT_EQ(urls->get(9), url("/media/missing.mp3"));
    // Without a sample the detail is asked again for one, and its failure is an error.
    EXPECT_THROW(builder->_build_waveform_for_track({{"id", 10}}, std::nullopt), std::exception);
    // Non-web addresses are never fetched.
    EXPECT_TRUE(builder->_generate_waveform_from_preview(9, "file:///etc/passwd").empty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(WaveformBuilderTest, TwoBuildsOfOneTrackAtOnceUseTheirOwnFiles) {
    start();
    // Two calls for the same id give different paths, both inside the cache directory, so builds
    // running at once cannot overwrite each other's files.
    const auto first = builder->_temporary_paths(5);
    const auto second = builder->_temporary_paths(5);
    EXPECT_NE(first.first, second.first);
    EXPECT_NE(first.second, second.second);
    EXPECT_EQ(QFileInfo(QString::fromStdString(first.first)).absolutePath(), QDir(cache.path()).absolutePath());

    auto build = [this] { return builder->_generate_waveform_from_preview(5, url("/media/clip.mp3")); };
    // Both builds run on their own threads at once; equal results and an empty directory show each
    // used and removed its own files.
    auto a = std::async(std::launch::async, build);
    auto b = std::async(std::launch::async, build);
    const auto points_a = a.get();
    EXPECT_EQ(points_a.size(), 520u);
    EXPECT_EQ(b.get(), points_a);
    EXPECT_TRUE(leftovers().isEmpty());
}
