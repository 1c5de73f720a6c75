// The artwork cache: address rules, public track pages, the cache folder,
// what is kept, converted and refused, covers written by others, and
// bounded retries.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractItemModelTester>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/queue/downloads_table_model.h"
#include "gui/services/track_artwork.h"
#include "gui/foundation/background_work.h"
#include "support/local_server.h"

using namespace veltrano;
using nlohmann::json;

namespace {

std::string image_bytes(int w, int h, const char* format) {
    // Encodes a solid red w×h image in the given Qt format and returns its raw bytes, so the
    // server and cache can hold real images of chosen shapes. The result of save is not checked.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

TEST(TrackArtworkAddress, ThumbnailRules) {
    struct Case {
        const char* track;
        const char* address;
    };
    // A release's dynamic_uri wins over its uri and is sized 180x180. An image_size segment with
    // dimensions is rewritten to 180x180; one without dimensions is left as is. The release's
    // images.dynamic and a track's own dynamic_uri get 95x95. medium comes before large. A track's
    // own image is used when the release image is null. An empty uri yields "" even when a
    // source_url exists.
    const Case cases[] = {
        {R"({"release": {"image": {"dynamic_uri": "https://i/{w}x{h}/a.jpg", "uri": "https://i/u.jpg"}}})",
         "https://i/180x180/a.jpg"},
        {R"({"release": {"image": {"uri": "https://i/image_size/500x500/a.jpg"}}})",
         "https://i/image_size/180x180/a.jpg"},
        {R"({"release": {"image": "https://i/image_size/1400x1400/x/a.jpg"}})", "https://i/image_size/180x180/x/a.jpg"},
        {R"({"release": {"image": "https://i/image_size/a.jpg"}})", "https://i/image_size/a.jpg"},
        {R"({"release": {"images": {"dynamic": "https://i/{w}x{h}.jpg"}}})", "https://i/95x95.jpg"},
        {R"({"release": {"images": {"medium": {"url": "https://i/m.jpg"}, "large": "https://i/l.jpg"}}})",
         "https://i/m.jpg"},
        {R"({"images": {"large": "https://i/t.jpg"}})", "https://i/t.jpg"},
        {R"({"image": {"dynamic_uri": "https://i/{w}x{h}/t.jpg"}})", "https://i/95x95/t.jpg"},
        {R"({"image": "https://i/own.jpg", "release": {"image": null}})", "https://i/own.jpg"},
        {R"({"release": {"image": {"uri": ""}}, "source_url": "https://x/track/a/1"})", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackArtwork::_extract_thumbnail_url(json::parse(c.track)), c.address) << c.track;
    // A source_url counts as a source of art although it yields no thumbnail address; a blank url
    // does not.
    EXPECT_TRUE(TrackArtwork::_has_art_source(json::parse(R"({"source_url": "https://x/track/a/1"})")));
    EXPECT_FALSE(TrackArtwork::_has_art_source(json::parse(R"({"id": 1, "url": "  "})")));
}

TEST(TrackArtworkAddress, PublicPagesOnTheStoreHostOnly) {
    // No background worker is given, since only the address helpers are exercised.
    TrackArtwork artwork(QDir::tempPath(), nullptr, "https://www.store.test", "store.test");
    // A path is joined to the configured base. An address without a scheme that names the store
    // host gets https, and its path keeps its case.
    EXPECT_EQ(artwork.public_track_page_url("/track/a/5"), "https://www.store.test/track/a/5");
    EXPECT_EQ(artwork.public_track_page_url("store.test/Track/a/5"), "https://store.test/Track/a/5");
    // Other hosts are refused, including one that merely begins with the store host's name. Any
    // store path that is not a track page is refused too.
    EXPECT_EQ(artwork.public_track_page_url("https://evil.test/track/a/5"), "");
    EXPECT_EQ(artwork.public_track_page_url("https://store.test.evil/track/a/5"), "");
    EXPECT_EQ(artwork.public_track_page_url("https://www.store.test/release/a/5"), "");

    struct Case {
        const char* html;
        const char* address;
    };
    // og:image or twitter:image meta tags are read whatever their attribute order or case. &amp;
    // is decoded, and a scheme-relative address gets https. A relative og:image is skipped for a
    // later absolute twitter:image. content on a tag that is not meta is ignored.
    const Case pages[] = {
        {R"(<meta property="og:image" content="https://i/a.jpg?x=1&amp;y=2">)", "https://i/a.jpg?x=1&y=2"},
        {R"(<META content='//i/b.jpg' Property='og:image' />)", "https://i/b.jpg"},
        {R"(<meta name="twitter:image" content="https://i/c.jpg">)", "https://i/c.jpg"},
        {R"(<meta property="og:image" content="/rel.jpg"><meta content="https://i/d.jpg" name="twitter:image">)",
         "https://i/d.jpg"},
        {R"(<meta property="og:image"><p content="https://i/e.jpg">)", ""},
    };
    for (const Case& c : pages) EXPECT_EQ(TrackArtwork::art_url_from_page(c.html), c.address) << c.html;
}

TEST(TrackArtworkFolder, PrivateAndNeverSomeoneElses) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and symbolic links";
#endif
    QTemporaryDir root;
    // The parts are created under the root: the result must be root/A/art with owner-only
    // permission bits 0700.
    const QString made = prepare_private_cache_folder(root.path(), {QStringLiteral("A"), QStringLiteral("art")});
    EXPECT_EQ(made, QDir(root.path()).filePath(QStringLiteral("A/art")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A planted link at the shared name is not followed.
    QTemporaryDir elsewhere;
    // B is a symbolic link into another temporary directory, placed where the shared folder would
    // go.
    ASSERT_TRUE(QFile::link(elsewhere.path(), QDir(root.path()).filePath(QStringLiteral("B"))));
    // A usable folder must still come back, but not under the linked name and not through the
    // link. That folder must also be 0700.
    const QString fallback = prepare_private_cache_folder(root.path(), {QStringLiteral("B"), QStringLiteral("art")});
    EXPECT_FALSE(fallback.isEmpty());
    EXPECT_FALSE(fallback.startsWith(QDir(root.path()).filePath(QStringLiteral("B"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath(QStringLiteral("art"))));
    ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Removed here so the fallback folder does not outlive the test.
    QDir(fallback).removeRecursively();
}

// A lossless JPEG: its header is a JPEG's, but Qt's decoder cannot read it;
// ffmpeg can.
std::string lossless_jpeg_bytes(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("lossless.jpg"));
    // ffmpeg draws one 20x20 red frame and stores it with the ljpeg encoder. Its exit code is not
    // checked: if no file appears, an empty string is returned, and the conversion test's ASSERTs
    // fail on the missing file.
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=red:s=20x20"),
                       QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("ljpeg"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"), path});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Members are destroyed in reverse order, so the artwork object goes before the worker it posts
// to, and the server outlives both. The two flags are atomic because the held route uses them on
// the server's thread.
struct ArtStore : ::testing::Test {
    veltrano::testing::LocalServer server;
    QTemporaryDir cache;
    QTemporaryDir scratch;
    BackgroundWork work;
    std::unique_ptr<TrackArtwork> artwork;
    std::atomic<bool> held_entered{false};
    std::atomic<bool> held_release{false};

    void SetUp() override {
        // Registers a fixed reply. The webp and other routes send PNG bytes under another content
        // type, so the stored file name follows the declared type, not the bytes.
        const auto serve = [this](const char* path, std::string body, const char* type) {
            server.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, type);
            });
        };
        serve("/img/square.png", image_bytes(40, 40, "PNG"), "image/png");
        serve("/img/banner.jpg", image_bytes(100, 30, "JPEG"), "image/jpeg");
        serve("/img/webp", image_bytes(20, 20, "PNG"), "image/webp");
        serve("/img/other", image_bytes(20, 20, "PNG"), "application/octet-stream");
        serve("/img/broken", "not an image at all", "image/jpeg");
        serve("/img/lossless", lossless_jpeg_bytes(scratch.path()), "image/jpeg");
        server.server().Get("/img/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Answers once the test lets it, so a fetch can be held in flight.
        server.server().Get("/img/held", [this](const httplib::Request&, httplib::Response& res) {
            held_entered = true;
            // Polls every 5 ms for at most 2000 rounds, about ten seconds, so a route never
            // released cannot hold the server for good. TearDown releases it in any case.
            for (int i = 0; i < 2000 && !held_release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(image_bytes(20, 20, "PNG"), "image/png");
        });
        // Any /track/a/<digits> page names this server's square.png as og:image, so a track known
        // only by its page address gets the square cover.
        server.server().Get(R"(/track/a/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><meta content=\"" + server.base_url() + "/img/square.png\" property=\"og:image\"></html>",
                            "text/html");
        });
        server.start();
        open_cache();
    }
    void TearDown() override { held_release = true; }
    void open_cache() {
        artwork = std::make_unique<TrackArtwork>(cache.path(), &work, server.base_url(),
                                                 "127.0.0.1:" + std::to_string(server.port()));
    }
    void settle() {
        // A drained UI event can start more pool work, such as fetching the image a track page
        // named. Ten rounds of up to 20 seconds each let such chains finish.
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(work.wait_for_pool(20000));
            work.drain_ui_events();
        }
    }
    json with_image(long long id, const std::string& path) {
        // The address sits on the release, where the thumbnail rules look for it.
        return json{{"id", id}, {"release", {{"image", server.base_url() + path}}}};
    }
    int requests(const std::string& path) { return static_cast<int>(server.requests_to(path).size()); }
};

TEST_F(ArtStore, KeepsCoversRefusesBannersAndNamesFilesByType) {
    QSignalSpy arrived(artwork.get(), &TrackArtwork::art_arrived);
    const json page_track{{"id", 5}, {"track_url", server.base_url() + "/track/a/5"}};
    const json foreign{{"id", 6}, {"track_url", "http://localhost:" + std::to_string(server.port()) + "/track/a/6"}};
    // The seven tracks are: a 40x40 PNG, which is kept; the 100x30 banner, which is refused; PNG
    // bytes declared image/webp, stored as .webp; PNG bytes declared octet-stream, stored as .jpg;
    // a track page on this host, which yields 5.png; the page on localhost, which is never
    // requested; and undecodable bytes, which leave no .raw file.
    artwork->_schedule_visible_page_art_prefetch({with_image(1, "/img/square.png"), with_image(2, "/img/banner.jpg"),
                                                  with_image(3, "/img/webp"), with_image(4, "/img/other"),
                                                  page_track, foreign, with_image(7, "/img/broken")});
    settle();
    EXPECT_EQ(arrived.count(), 7);  // every prefetch reports back, found or not
    const QDir dir(cache.path());
    EXPECT_TRUE(dir.exists(QStringLiteral("1.png")));
    EXPECT_FALSE(dir.exists(QStringLiteral("2.jpg")));  // a banner is never a cover
    EXPECT_TRUE(dir.exists(QStringLiteral("3.webp")));
    EXPECT_TRUE(dir.exists(QStringLiteral("4.jpg")));
    EXPECT_TRUE(dir.exists(QStringLiteral("5.png")));
    EXPECT_FALSE(dir.exists(QStringLiteral("7.raw")));
    EXPECT_EQ(requests("/track/a/6"), 0);  // a page on another host is never read
    for (long long id : {1, 3, 4, 5}) EXPECT_TRUE(artwork->icon_loaded(id)) << id;
    EXPECT_FALSE(artwork->icon_loaded(2));

    // A second run finds the covers on disk and fetches nothing for them.
    open_cache();
    server.clear_requests();
    EXPECT_TRUE(artwork->_track_art_ready(with_image(1, "/img/square.png")));
    artwork->prefetch_icons({with_image(1, "/img/square.png"), page_track});
    settle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(artwork->icon_loaded(1));
    EXPECT_TRUE(artwork->icon_loaded(5));
}

TEST_F(ArtStore, ConvertsWhatQtRecognisesButCannotDecode) {
    const QString lossless = QDir(scratch.path()).filePath(QStringLiteral("lossless.jpg"));
    // These two ASSERTs set up the premise: Qt calls the file readable from its header, yet
    // decodes no image.
    ASSERT_TRUE(QImageReader(lossless).canRead());
    ASSERT_TRUE(QImageReader(lossless).read().isNull());

    artwork->_schedule_visible_page_art_prefetch({with_image(8, "/img/lossless")});
    settle();
    // The cover is stored converted to PNG, and the icon is loaded from that file.
    EXPECT_TRUE(QDir(cache.path()).exists(QStringLiteral("8.png")));
    EXPECT_TRUE(artwork->icon_loaded(8));
}

TEST_F(ArtStore, CoversWrittenAfterStartUpAreNotFetchedAgain) {
    // Another window or the console writes a cover into the shared folder.
    const json track = with_image(12, "/img/square.png");
    // Readiness is checked against the folder when asked. A 12.png written after construction
    // makes the track ready, and the prefetch then requests nothing.
    EXPECT_FALSE(artwork->_track_art_ready(track));
    QFile file(QDir(cache.path()).filePath(QStringLiteral("12.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(image_bytes(30, 30, "PNG")));
    file.close();

    EXPECT_TRUE(artwork->_track_art_ready(track));
    artwork->_schedule_visible_page_art_prefetch({track});
    settle();
    EXPECT_EQ(requests("/img/square.png"), 0);
    EXPECT_TRUE(artwork->icon_loaded(12));
}

TEST_F(ArtStore, FailedFetchesAreRetriedABoundedNumberOfTimes) {
    const json missing = with_image(9, "/img/missing");
    const json sourceless{{"id", 10}};
    // Not an image and not convertible: the file it leaves on disk must not
    // keep the track waiting.
    const json broken = with_image(11, "/img/broken");
    // A track with no art source is settled from the start and is never fetched.
    EXPECT_TRUE(artwork->art_settled(sourceless));
    // The loop runs two rounds past the limit. In rounds 0 to MAX_FETCH_ATTEMPTS - 1, both failing
    // tracks are unsettled and track 9 is in flight once scheduled. From round MAX_FETCH_ATTEMPTS
    // on, both count as settled and nothing more is fetched.
    for (int round = 0; round < TrackArtwork::MAX_FETCH_ATTEMPTS + 2; ++round) {
        EXPECT_EQ(artwork->art_settled(missing), round >= TrackArtwork::MAX_FETCH_ATTEMPTS) << round;
        EXPECT_EQ(artwork->art_settled(broken), round >= TrackArtwork::MAX_FETCH_ATTEMPTS) << round;
        artwork->_schedule_visible_page_art_prefetch({missing, sourceless, broken});
        EXPECT_EQ(artwork->in_flight(9), round < TrackArtwork::MAX_FETCH_ATTEMPTS);
        settle();
    }
    // Exactly one request per allowed attempt reaches the server.
    EXPECT_EQ(requests("/img/missing"), TrackArtwork::MAX_FETCH_ATTEMPTS);
    EXPECT_FALSE(artwork->in_flight(9));
    // A track whose attempts are used up still gets an icon, the default one.
    EXPECT_FALSE(artwork->_get_track_icon(missing).isNull());  // the default icon
}

TEST_F(ArtStore, AnArtworkObjectDeletedWhileItsFetchRunsGetsNothingBack) {
    QSignalSpy arrived(artwork.get(), &TrackArtwork::art_arrived);
    artwork->_schedule_visible_page_art_prefetch({with_image(13, "/img/held")});
    // Waits up to ten seconds until the server thread is inside the held route, so the fetch is
    // really in flight when the object is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return held_entered.load(); }, 10000));
    // The spy was made before, so it keeps its count after its sender is gone.
    artwork.reset();
    held_release = true;
    settle();
    // The fetch ran to its end; its result went nowhere.
    EXPECT_TRUE(QDir(cache.path()).exists(QStringLiteral("13.png")));
    // The file is written, yet no signal is emitted and no UI event remains, so nothing reaches
    // the deleted object.
    EXPECT_EQ(arrived.count(), 0);
    EXPECT_EQ(work.pending_ui_events(), 0u);
}

// A Queue cell asks for a cover that is on disk but not yet in memory: the
// cell shows the default icon, the file is read once on the pool, and only
// that row's icon is signalled when it arrives. A banner left on disk is
// dropped and signals nothing.
TEST(TrackArtworkCells, ACoverOnDiskArrivesFromThePoolAndRepaintsOnlyItsRow) {
    QTemporaryDir cache;
    const auto write = [&](const char* name, int w, int h) {
        QFile file(QDir(cache.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(image_bytes(w, h, "PNG")));
    };
    write("2.png", 40, 40);
    // At 400x40 this file is a banner, which the cover check drops from disk instead of loading.
    write("3.png", 400, 40);
    BackgroundWork work;
    // With an empty base address and host, icons can come only from files in the cache folder.
    TrackArtwork artwork(cache.path(), &work, "", "");
    DownloadsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The model asks the artwork for each track's icon while painting. A loaded arrival refreshes
    // only that track's cell.
    model.track_icon = [&](const json& track) { return artwork.icon_for_track(track); };
    QObject::connect(&artwork, &TrackArtwork::art_arrived, &model, [&](long long id, bool loaded) {
        if (loaded) model.refresh_track_art(id);
    });
    std::vector<QueueRow> rows;
    for (long long id : {1, 2, 3}) {
        QueueRow row;
        row.track_id = id;
        // Tracks carry only an id, so a cover is found only through a file named by that id.
        row.track = std::make_shared<const json>(json{{"id", id}});
        rows.push_back(row);
    }
    model.set_rows(rows);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy arrived(&artwork, &TrackArtwork::art_arrived);
    // cacheKey identifies the icon's data, so a key equal to the default icon's means the
    // placeholder is shown.
    const auto icon_key = [&](int row) {
        return model.index(row, DownloadsTableModel::COL_TRACK).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    const qint64 placeholder = artwork.default_icon().cacheKey();
    // Three paints of every row all show the placeholder, because reading the files happens on the
    // pool.
    for (int paint = 0; paint < 3; ++paint)
        for (int row = 0; row < 3; ++row) EXPECT_EQ(icon_key(row), placeholder) << row;
    EXPECT_TRUE(artwork.cover_loading(2));
    EXPECT_FALSE(artwork.cover_loading(1));  // no file: nothing to read

    ASSERT_TRUE(work.wait_for_pool(20000));
    work.drain_ui_events();
    // Two arrivals, for tracks 2 and 3, although every row was painted three times. Track 1 has no
    // file and never reports.
    EXPECT_EQ(arrived.count(), 2);  // asked once per cover, however often painted
    // Only the loaded cover signals: one dataChanged for row 1's track cell, with the decoration
    // role alone.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, DownloadsTableModel::COL_TRACK));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, DownloadsTableModel::COL_TRACK));
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});
    EXPECT_NE(icon_key(1), placeholder);
    EXPECT_TRUE(artwork.icon_loaded(2));
    // Track 3's banner is refused. Its row keeps the placeholder, its file is deleted, and it is
    // no longer loading.
    EXPECT_EQ(icon_key(2), placeholder);
    EXPECT_FALSE(QFileInfo::exists(QDir(cache.path()).filePath(QStringLiteral("3.png"))));
    EXPECT_FALSE(artwork.cover_loading(3));
}

}  // namespace
