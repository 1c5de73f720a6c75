// PreviewStrip: filling the strip, waveform requests and their stale results,
// Play/Stop against a local store with the real Qt Multimedia player, seeking,
// volume and the time texts.
#include <QApplication>
#include <QAudioOutput>
#include <QFile>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

#include "gui/search/preview_strip.h"
#include "gui/media/qt_preview_player.h"
#include "gui/widgets/waveform_widget.h"
#include "preview_test_store.h"
#include "support/generated_media.h"

using nlohmann::json;
using veltrano::PreviewStrip;

namespace {

// Jobs wait until the test runs them, in any order it likes; results and
// errors then reach the strip as the window's drain would deliver them.
struct ManualPool {
    struct Pending {
        veltrano::Receiver to;
        veltrano::BackgroundWork::Job job;
        veltrano::BackgroundWork::DoneFn done;
        QString prefix;
    };
    std::deque<Pending> jobs;
    QStringList statuses;

    void run(std::size_t index) {
        Pending pending = jobs.at(index);
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
        try {
            const std::any result = pending.job();
            if (pending.to.wanted()) pending.done(result);
        } catch (const std::exception& error) {
            statuses << pending.prefix + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
    }
    void run_all() {
        while (!jobs.empty()) run(0);
    }
};

struct PreviewStripTest : ::testing::Test {
    ManualPool pool;
    PreviewStrip strip;
    std::optional<json> current;
    std::vector<json> prefetched;

    veltrano::PreviewServices services(veltrano::VeltranoAPI* api = nullptr) {
        veltrano::PreviewServices s;
        s.api = api;
        s.submit = [this](veltrano::Receiver to, veltrano::BackgroundWork::Job job,
                          veltrano::BackgroundWork::DoneFn done, const QString& prefix) {
            pool.jobs.push_back({std::move(to), std::move(job), std::move(done), prefix});
        };
        s.set_status = [this](const QString& text) { pool.statuses << text; };
        s.selected_track = [this] { return current; };
        s.prefetch_track_art = [this](const json& track) { prefetched.push_back(track); };
        s.download_quality_key = [] { return std::string("lossless"); };
        return s;
    }
    void SetUp() override { strip.attach(services()); }

    void select(const json& track) {
        current = track;
        strip._apply_track_selection();
    }
    QString hint() const { return strip.preview_waveform->hint(); }
};

}  // namespace

TEST_F(PreviewStripTest, FillsTheTextsFromTheCurrentRow) {
    const struct {
        json track;
        const char* title;
        const char* meta;
        const char* time;
    } cases[] = {
        {{{"id", 1}, {"name", "Song"}, {"mix_name", "Dub"}, {"bpm", 124}, {"key", {{"name", "A Minor"}}},
          {"artists", {{{"name", "A"}}, {{"name", "B"}}}}, {"length_ms", 61000}},
         "Song (Dub)", "A, B | 124 BPM | A Minor", "0:00 / 1:01"},
        {{{"id", 2}, {"name", nullptr}, {"artists", json::array()}}, "Unknown (Original Mix)", "- | - BPM | -",
         "0:00 / 0:00"},
        {{{"id", 3}, {"name", "X"}, {"artists", {{{"name", ""}}}}, {"bpm", nullptr}}, "X (Original Mix)",
         "- | - BPM | -", "0:00 / 0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        select(c.track);
        EXPECT_EQ(strip.preview_title_lbl->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(strip.preview_meta_lbl->text(), QString::fromUtf8(c.meta));
        EXPECT_EQ(strip.preview_time_lbl->text(), QString::fromUtf8(c.time));
        EXPECT_FALSE(strip.preview_cover_lbl->pixmap().isNull());
    }
    EXPECT_EQ(prefetched.size(), 3u);
}

// The waveform keeps its place whatever the texts beside it: a 300-character title
// or a long error elides instead of pushing the waveform aside.
TEST_F(PreviewStripTest, LongTextsElideAndTheWaveformKeepsItsWidth) {
    strip.resize(1000, 80);
    strip.show();
    select({{"id", 51}, {"name", "Short"}});
    QApplication::processEvents();
    const QRect waveform = strip.preview_waveform->geometry();
    const std::string long_name(320, 'W');
    select({{"id", 52}, {"name", long_name}, {"artists", {{{"name", std::string(200, 'A')}}}}});
    QApplication::processEvents();
    EXPECT_EQ(strip.preview_waveform->geometry(), waveform);
    EXPECT_LE(strip.preview_title_lbl->width(), strip.width() / 3);
    EXPECT_EQ(strip.width(), 1000);
    strip._on_player_error(QStringLiteral("Internal data stream error. ") + QString(200, QLatin1Char('x')));
    QApplication::processEvents();
    EXPECT_EQ(strip.preview_waveform->geometry(), waveform);
}

TEST_F(PreviewStripTest, ClicksAreDebouncedAndAnEmptyRowClearsTheStrip) {
    current = json{{"id", 4}, {"name", "Later"}};
    strip.on_track_selected();
    strip.on_track_selected();
    EXPECT_TRUE(strip._selection_timer->isActive());
    EXPECT_EQ(strip._selection_timer->interval(), PreviewStrip::SELECTION_DELAY_MS);
    QTRY_COMPARE(strip.preview_title_lbl->text(), QStringLiteral("Later (Original Mix)"));
    EXPECT_EQ(pool.jobs.size(), 1u);  // one waveform request for two clicks

    current.reset();
    strip._apply_track_selection();
    EXPECT_EQ(strip.preview_title_lbl->text(), QStringLiteral("No track selected"));
    EXPECT_EQ(strip.preview_meta_lbl->text(), QStringLiteral("-"));
    EXPECT_EQ(hint(), QStringLiteral("No track selected"));
    EXPECT_FALSE(strip._current_preview_track_id);

    // The waveform of the cleared track finishes now: cached, not drawn.
    pool.run_all();
    EXPECT_TRUE(strip._waveform_cache.contains(4));
    EXPECT_EQ(hint(), QStringLiteral("No track selected"));
}

TEST_F(PreviewStripTest, TrackWithoutIntegerIdShowsTextsButNoWaveform) {
    select({{"id", "12"}, {"name", "Texty"}});
    EXPECT_EQ(strip.preview_title_lbl->text(), QStringLiteral("Texty (Original Mix)"));
    EXPECT_EQ(hint(), QStringLiteral("No waveform available"));
    EXPECT_TRUE(pool.jobs.empty());
    EXPECT_TRUE(prefetched.empty());
}

TEST_F(PreviewStripTest, WaveformResultsReachOnlyTheTrackTheyBelongTo) {
    const json a{{"id", 100}}, b{{"id", 200}}, c{{"id", 300}};
    select(a);
    EXPECT_EQ(hint(), QStringLiteral("Loading waveform..."));
    select(b);
    ASSERT_EQ(pool.jobs.size(), 2u);
    // A's build has no store behind it: its result is an empty list for id 100.
    pool.run(0);
    EXPECT_TRUE(strip._waveform_cache.contains(100));
    EXPECT_EQ(hint(), QStringLiteral("Loading waveform..."));  // B still waits
    pool.run(0);
    EXPECT_EQ(hint(), QStringLiteral("Waveform unavailable"));

    // Cached entries show at once, with no new request.
    strip._waveform_cache[300] = {0.2, 1.0};
    select(c);
    EXPECT_EQ(hint(), QStringLiteral("Ready"));
    EXPECT_EQ(strip.preview_waveform->points(), (std::vector<double>{0.2, 1.0}));
    select(a);
    EXPECT_EQ(hint(), QStringLiteral("Waveform unavailable"));
    EXPECT_TRUE(pool.jobs.empty());

    // A request for a track the strip no longer shows is cached, not drawn:
    // C is shown while D's build finishes.
    const json d{{"id", 400}};
    select(d);
    select(c);
    pool.run(0);
    EXPECT_TRUE(strip._waveform_cache.contains(400));
    EXPECT_EQ(strip.preview_waveform->points(), (std::vector<double>{0.2, 1.0}));

    // Of two builds of the same track the older one never lands after the newer.
    const json e{{"id", 500}};
    select(e);
    strip._request_waveform(e);
    ASSERT_EQ(pool.jobs.size(), 2u);
    pool.run(0);
    EXPECT_EQ(hint(), QStringLiteral("Loading waveform..."));
    pool.run(0);
    EXPECT_EQ(hint(), QStringLiteral("Waveform unavailable"));
}

TEST_F(PreviewStripTest, FormatsTimesInMinutesAndSeconds) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0:00"}, {59999, "0:59"}, {60000, "1:00"}, {-5, "0:00"}, {3600000, "60:00"}, {605000, "10:05"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(PreviewStrip::_format_ms(ms), QString::fromLatin1(text)) << ms;
}

TEST_F(PreviewStripTest, SeekUsesTheRememberedDurationAndClampsTheRatio) {
    strip.on_waveform_seek(0.5);  // nothing known: ignored
    EXPECT_EQ(strip.preview_time_lbl->text(), QStringLiteral("0:00 / 0:00"));

    select({{"id", 1}, {"length_ms", 200000}});
    const std::pair<double, const char*> cases[] = {
        {1.7, "3:20 / 3:20"}, {-0.2, "0:00 / 3:20"}, {0.5, "1:40 / 3:20"}};
    for (const auto& [ratio, text] : cases) {
        strip.on_waveform_seek(ratio);
        EXPECT_EQ(strip.preview_time_lbl->text(), QString::fromLatin1(text)) << ratio;
    }
    EXPECT_DOUBLE_EQ(strip.preview_waveform->progress(), 0.5);
}

TEST_F(PreviewStripTest, VolumeSliderDrivesTheOutputAndTheLabel) {
    strip.vol_slider->setValue(0);
    EXPECT_EQ(strip.vol_lbl->text(), QStringLiteral("0%"));
    EXPECT_FLOAT_EQ(strip.player->audio_output()->volume(), 0.0F);
    strip.player->set_volume(250);
    EXPECT_EQ(strip.player->volume, 100);
    EXPECT_FLOAT_EQ(strip.player->audio_output()->volume(), 1.0F);
}

TEST_F(PreviewStripTest, PlayerRefusesAnythingButWebAddressesAndLocalFiles) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("clip.mp3"));
    veltrano::testing::generate_audio(file.toStdString(), 1.0);
    using P = veltrano::QtPreviewPlayer;
    EXPECT_TRUE(P::_playable_source(QStringLiteral("https://store.test/a.mp3")));
    EXPECT_TRUE(P::_playable_source(QStringLiteral("HTTP://127.0.0.1:5/a.mp3")));
    EXPECT_EQ(P::_playable_source(file), QUrl::fromLocalFile(file));
    EXPECT_EQ(P::_playable_source(QUrl::fromLocalFile(file).toString()), QUrl::fromLocalFile(file));
    for (const char* refused : {"", "ftp://host/a.mp3", "rtsp://host/stream", "smb://host/share/a.mp3",
                                "data:audio/mp3;base64,AAAA", "file:///nonexistent/a.mp3", "relative/a.mp3",
                                "https://", "/"})
        EXPECT_FALSE(P::_playable_source(QString::fromLatin1(refused))) << refused;
    QStringList events;
    P player([&](const QString& text) { events << text; });
    EXPECT_FALSE(player.play(QStringLiteral("smb://host/a.mp3")));
    EXPECT_EQ(player.media_player()->source(), QUrl());
}

TEST_F(PreviewStripTest, PlayFallsBackToTheSampleAndStopResets) {
    gui_test::PreviewTestStore fixture;
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("clip.mp3")).toStdString();
    veltrano::testing::generate_audio(path, 3.0);
    fixture.store.server().set_mount_point("/media", dir.path().toStdString());
    fixture.json_get(R"(/v4/catalog/tracks/(\d+)/download/)", {{"detail", "Forbidden"}}, 403);
    fixture.json_get("/v4/catalog/tracks/31/", {{"id", 31}});  // no envelope, no sample
    strip.attach(services(&fixture.start()));

    strip.on_play();
    EXPECT_EQ(pool.statuses.back(), QStringLiteral("No track selected"));
    EXPECT_TRUE(pool.jobs.empty());

    const std::string sample = fixture.store.base_url() + "/media/clip.mp3";
    select({{"id", 31}, {"name", "Sampled"}, {"sample_url", sample}, {"length_ms", 3000}});
    pool.jobs.clear();  // the selection's own waveform request
    strip.on_play();
    ASSERT_EQ(pool.jobs.size(), 1u);
    EXPECT_EQ(pool.jobs.front().prefix, QStringLiteral("Play failed"));
    pool.run(0);
    EXPECT_EQ(fixture.store.requests_to("/v4/catalog/tracks/31/download/").front().param("quality"), "lossless");
    EXPECT_EQ(pool.statuses.back(), QStringLiteral("Playing: Sampled"));
    EXPECT_EQ(strip._preview_url_cache->get(31), sample);
    EXPECT_EQ(strip._current_preview_track_id, 31);
    EXPECT_EQ(strip.play_btn->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(strip.play_btn->property("playing").toBool());
    EXPECT_EQ(strip.player->media_player()->source(), QUrl(QString::fromStdString(sample)));
    EXPECT_EQ(pool.jobs.size(), 1u);  // the waveform, since none was cached
    QTRY_VERIFY_WITH_TIMEOUT(strip.player->is_playing(), 10000);

    // Play while playing acts as Stop, whatever row is current.
    current = json{{"id", 99}, {"name", "Other"}};
    strip.on_play();
    EXPECT_EQ(pool.statuses.back(), QStringLiteral("Stopped"));
    EXPECT_EQ(strip.play_btn->text(), QStringLiteral("Play"));
    EXPECT_EQ(strip.preview_time_lbl->text(), QStringLiteral("0:00 / 0:03"));
    EXPECT_EQ(strip._current_preview_track_id, 31);
    QTRY_VERIFY(!strip.player->is_playing());
}

// Moving with the arrow keys changes the current row but not the strip; Play then
// shows the track it is about to play instead of the old one or "No track selected".
TEST_F(PreviewStripTest, PlayShowsTheTrackItPlays) {
    strip._clear_preview(QStringLiteral("No track selected"));
    current = json{{"id", 41}, {"name", "Keyed"}, {"mix_name", "Dub"}, {"length_ms", 125000}};
    strip.on_play();
    EXPECT_EQ(strip.preview_title_lbl->text(), QStringLiteral("Keyed (Dub)"));
    EXPECT_EQ(strip.preview_time_lbl->text(), QStringLiteral("0:00 / 2:05"));
    EXPECT_EQ(strip.shown_track_id(), 41);

    select({{"id", 42}, {"name", "Clicked"}});
    current = json{{"id", 43}, {"name", "Moved to"}};
    strip.on_play();
    EXPECT_EQ(strip.preview_title_lbl->text(), QStringLiteral("Moved to (Original Mix)"));
    EXPECT_EQ(strip.shown_track_id(), 43);

    // The track already shown is not filled again (no second waveform request).
    pool.jobs.clear();
    strip.on_play();
    EXPECT_EQ(pool.jobs.size(), 1u);
}

TEST_F(PreviewStripTest, PlayWithoutAnyAddressShowsNoPreviewUrl) {
    gui_test::PreviewTestStore fixture;
    fixture.json_get(R"(/v4/catalog/tracks/(\d+)/download/)", {{"location", "smb://host/track.flac"}});
    fixture.json_get("/v4/catalog/tracks/32/", {{"id", 32}});
    fixture.json_get("/v4/catalog/tracks/33/", {{"detail", "gone"}}, 500);
    strip.attach(services(&fixture.start()));

    // The status line is hidden: the strip itself says why nothing plays, as a fault.
    current = json{{"id", 32}, {"name", "Nothing"}};
    strip.on_play();
    pool.run_all();
    EXPECT_EQ(pool.statuses.back(), QStringLiteral("No preview URL"));
    EXPECT_EQ(strip.preview_meta_lbl->text(), QStringLiteral("No preview URL"));
    EXPECT_TRUE(strip.preview_meta_lbl->property("previewFault").toBool());
    EXPECT_FALSE(strip._preview_url_cache->get(32));
    EXPECT_EQ(strip.play_btn->text(), QStringLiteral("Play"));

    current = json{{"id", 33}, {"name", "Broken"}};
    strip.on_play();
    pool.run_all();
    // The log keeps the client's text; the strip says it in the window's words.
    EXPECT_TRUE(pool.statuses.back().startsWith(QStringLiteral("Play failed: API napaka 500 na /catalog/tracks/33/")))
        << pool.statuses.back().toStdString();
    EXPECT_TRUE(
        strip.preview_meta_lbl->text().startsWith(QStringLiteral("Play failed: Store error 500 at /catalog/tracks/33/")))
        << strip.preview_meta_lbl->text().toStdString();
    EXPECT_TRUE(strip.preview_meta_lbl->property("previewFault").toBool());

    // Another track's texts replace the fault.
    select({{"id", 34}, {"name", "Next"}});
    EXPECT_EQ(strip.preview_meta_lbl->text(), QStringLiteral("- | - BPM | -"));
    EXPECT_FALSE(strip.preview_meta_lbl->property("previewFault").toBool());
}

namespace {

// Serves `file` of `dir` as the sample of track `id` (its download location is
// refused) and presses Play on it.
void play_sample(PreviewStripTest& test, gui_test::PreviewTestStore& fixture, const QTemporaryDir& dir,
                 const QString& file, long long id, const char* name) {
    fixture.store.server().set_mount_point("/media", dir.path().toStdString());
    fixture.json_get(R"(/v4/catalog/tracks/(\d+)/download/)", {{"detail", "Forbidden"}}, 403);
    test.strip.attach(test.services(&fixture.start()));
    const std::string sample = fixture.store.base_url() + "/media/" + file.toStdString();
    test.select({{"id", id}, {"name", name}, {"sample_url", sample}, {"length_ms", 3000}});
    test.pool.jobs.clear();  // the selection's own waveform request
    test.strip.on_play();
    ASSERT_EQ(test.pool.jobs.size(), 1u);
    test.pool.run(0);
    EXPECT_EQ(test.pool.statuses.back(), QStringLiteral("Playing: ") + QString::fromUtf8(name));
}

}  // namespace

// The "high" and lower qualities are AAC: the player must be able to decode it
// (the decoder comes with the program's dependencies). A local file, so the
// decoder is needed before the media counts as buffered.
TEST_F(PreviewStripTest, AnAacSourceDecodes) {
    // Without an output device the player has no audio sink, and the backend
    // then refuses every audio stream, decodable or not.
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio output device";
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("clip.m4a"));
    veltrano::testing::generate_audio(file.toStdString(), 3.0);
    veltrano::QtPreviewPlayer player;
    ASSERT_TRUE(player.play(file));
    const QMediaPlayer* media = player.media_player();
    const auto settled = [media] {
        const auto s = media->mediaStatus();
        return s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia ||
               media->error() != QMediaPlayer::NoError;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000)) << "status " << media->mediaStatus();
    EXPECT_EQ(media->error(), QMediaPlayer::NoError) << media->errorString().toStdString();
    EXPECT_NE(media->mediaStatus(), QMediaPlayer::InvalidMedia);
    player.stop();
}

// Media the player cannot decode: the strip says so and offers Play again,
// instead of showing Stop over a clock that never moves.
TEST_F(PreviewStripTest, AnUndecodableSourceSaysSoAndOffersPlayAgain) {
    gui_test::PreviewTestStore fixture;
    QTemporaryDir dir;
    {
        QFile junk(QDir(dir.path()).filePath(QStringLiteral("junk.m4a")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
        junk.write(bytes);
    }
    play_sample(*this, fixture, dir, QStringLiteral("junk.m4a"), 42, "Junk");
    EXPECT_EQ(strip.play_btn->text(), QStringLiteral("Stop"));

    const auto failed = [this] { return pool.statuses.back().startsWith(QStringLiteral("Preview failed: ")); };
    ASSERT_TRUE(QTest::qWaitFor(failed, 10000)) << pool.statuses.back().toStdString();
    EXPECT_GT(pool.statuses.back().size(), QStringLiteral("Preview failed: ").size());
    EXPECT_EQ(strip.preview_meta_lbl->text(), pool.statuses.back()) << "the strip shows it, the status line is hidden";
    EXPECT_EQ(strip.play_btn->text(), QStringLiteral("Play"));
    EXPECT_FALSE(strip.play_btn->property("playing").toBool());
    EXPECT_EQ(strip.preview_time_lbl->text(), QStringLiteral("0:00 / 0:03"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !strip.player->is_playing(); }, 5000));
    // The backend's follow-up errors of the same source say nothing more.
    QTest::qWait(300);
    EXPECT_EQ(pool.statuses.filter(QStringLiteral("Preview failed")).size(), 1);

    // Selecting a track again shows its own texts.
    select({{"id", 42}, {"name", "Junk"}, {"artists", {{{"name", "A"}}}}});
    EXPECT_EQ(strip.preview_meta_lbl->text(), QStringLiteral("A | - BPM | -"));
}
