/*
 * Tests the cover-art helpers: picking an image address out of track JSON, asking for the
 * 1400-pixel size, telling JPEG from PNG by leading bytes, reading a store's public track page for
 * its og:image or twitter:image, embedding one front cover into FLAC, M4A and MP3 files through
 * TagLib, checking the result, and downloading covers over HTTP. CoverFilesTest generates audio
 * and pictures once per suite and gives each test a private copy, so tests that change files never
 * touch the shared originals. CoverFetchTest registers every route on a local server before
 * starting it, then reads the server's request log to prove which addresses were fetched and which
 * were not. Files are reopened with TagLib inside nested scopes so that each handle is closed
 * before the verifier opens the file again.
 */
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "downloader/cover_art.h"
#include "platform/child_process.h"
#include "support/file_helpers.h"
#include "support/generated_media.h"
#include "support/local_server.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::generate_audio;
using testing::generate_picture;
using testing::read_all;

// What a store's cover address may answer instead of an image.
const std::string kHtmlPage = "<!DOCTYPE html><html><head><title>Not found</title></head><body>Gone</body></html>";

// A node may be a bare string, which is trimmed, or an object read under url, uri, dynamic_uri and
// dynamic in that order, where a blank value passes to the next key. A dynamic template gets {w}
// and {h} filled with 1400. Numbers, arrays, null and empty objects give "". A numeric url is
// passed over, but a non-empty object under dynamic_uri ends the search with "".
TEST(CoverUrlTest, NodeTable) {
    struct Case {
        json node;
        std::string expected;
    };
    const Case cases[] = {
        {" https://i/a.jpg ", "https://i/a.jpg"},
        {42, ""},
        {json::array({"https://i/a.jpg"}), ""},
        {{{"url", "  "}, {"uri", "https://i/u.jpg"}}, "https://i/u.jpg"},
        {{{"url", "https://i/url.jpg"}, {"uri", "https://i/u.jpg"}}, "https://i/url.jpg"},
        {{{"url", 5}, {"dynamic_uri", "https://i/{w}x{h}/d.jpg"}}, "https://i/1400x1400/d.jpg"},
        {{{"dynamic_uri", ""}, {"dynamic", "https://i/{w}x{h}.png"}}, "https://i/1400x1400.png"},
        {{{"dynamic_uri", {{"x", 1}}}, {"dynamic", "https://i/{w}x{h}.png"}}, ""},  // first non-empty is no text
        {json::object(), ""},
        {nullptr, ""},
    };
    for (const auto& k : cases) EXPECT_EQ(_image_url_from_node(k.node), k.expected) << k.node.dump();
}

// The track holds an address at every level the lookup reads, and each step removes the winner so
// the next source in the order shows through.
TEST(CoverUrlTest, TrackOrder) {
    json track = {{"image", "https://i/track.jpg"},
                  {"images", {{"large", {{"uri", "https://i/track-large.jpg"}}}}},
                  {"release", {{"image", {{"uri", "https://i/release.jpg"}}},
                               {"images", {{"medium", "https://i/rel-medium.jpg"}, {"dynamic", "https://i/{w}x{h}"}}}}}};
    // The release's image beats the track's own image, although both are present.
    EXPECT_EQ(_cover_url(track), "https://i/release.jpg");
    track["release"].erase("image");
    // With the release image gone, the track's top-level image comes next, ahead of either images
    // set.
    EXPECT_EQ(_cover_url(track), "https://i/track.jpg");
    track.erase("image");
    // Next is the release's images set, where the medium entry is read as a node.
    EXPECT_EQ(_cover_url(track), "https://i/rel-medium.jpg");
    track["release"]["images"].erase("medium");
    // With no named size left, the release's set is read as a node in its own right, and its
    // dynamic key fills the template at 1400x1400.
    EXPECT_EQ(_cover_url(track), "https://i/1400x1400") << "the set itself read as a node";
    track["release"]["images"] = json::object();
    // An empty release set gives nothing, so the track's own images set is tried last, and its
    // large entry's uri wins.
    EXPECT_EQ(_cover_url(track), "https://i/track-large.jpg") << "empty release set: the track's";
    EXPECT_EQ(_cover_url(json{{"id", 1}}), "");
    // Null values under release and image are treated like missing keys.
    EXPECT_EQ(_cover_url(json{{"release", nullptr}, {"image", nullptr}}), "");
}

// Every image_size/WxH/ segment with digits on both sides of the x is rewritten, not just the
// first, and the rest of the path stays as it was.
TEST(CoverUrlTest, SizeSegmentsAskFor1400) {
    EXPECT_EQ(_cover_url_1400("https://i/image_size/500x500/a/image_size/1x2/b.jpg"),
              "https://i/image_size/1400x1400/a/image_size/1400x1400/b.jpg");
    // A segment with letters, a missing height, or no slash after the size (as at the end of
    // "…/5x5") does not match and leaves the address unchanged.
    for (const char* unchanged : {"https://i/image_size/axb/c.jpg", "https://i/image_size/5x/c.jpg",
                                  "https://i/image_size/5x5", "https://i/a.jpg"})
        EXPECT_EQ(_cover_url_1400(unchanged), unchanged);
    // When the marker appears twice in a row, only the occurrence that is followed by a WxH/
    // segment is rewritten.
    EXPECT_EQ(_cover_url_1400("/image_size/image_size/2x3/"), "/image_size/image_size/1400x1400/");
}

// The type is judged from the leading bytes alone. Each result carries three things that fit
// together: a MIME type for FLAC and ID3 pictures, an MP4 cover format, and a file extension for
// the downloaded file.
TEST(CoverUrlTest, ImageTypeTable) {
    const auto jpeg = _image_type(std::string("\xFF\xD8\xFF\xE0rest", 8));
    EXPECT_EQ(jpeg.mime, "image/jpeg");
    EXPECT_EQ(jpeg.mp4, Mp4CoverFormat::JPEG);
    EXPECT_EQ(jpeg.extension, ".jpg");
    const auto png = _image_type(std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(png.mime, "image/png");
    EXPECT_EQ(png.mp4, Mp4CoverFormat::PNG);
    EXPECT_EQ(png.extension, ".png");
    // An empty string, a shortened JPEG or PNG signature, and GIF data all fall back to the
    // generic type, with no MP4 format and the .img extension.
    for (const std::string& other : {std::string(""), std::string("\xFF\xD8", 2), std::string("\x89PNG\r\n\x1A", 7),
                                    std::string("GIF89a")}) {
        const auto t = _image_type(other);
        EXPECT_EQ(t.mime, "application/octet-stream");
        EXPECT_FALSE(t.mp4.has_value());
        EXPECT_EQ(t.extension, ".img");
    }
}

TEST(CoverPageTest, OnlyTrackPagesOfTheStoreAreRead) {
    const StorePages pages{"https://www.store.test", "store.test"};
    // Worked cases: surrounding spaces are trimmed, the scheme and host are lower-cased while the
    // path keeps its case, the fragment is dropped and the query kept, a bare path is joined to
    // the base, a host without a scheme gets https, spaces are percent-encoded, and http's default
    // port 80 is removed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://store.test/track/a/1", "https://store.test/track/a/1"},
        {"  HTTPS://WWW.Store.Test/Track/a/1?x=1#top ", "https://www.store.test/Track/a/1?x=1"},
        {"/track/a/1", "https://www.store.test/track/a/1"},
        {"store.test/track/a b/1", "https://store.test/track/a%20b/1"},
        {"http://store.test:80/track/a/1", "http://store.test/track/a/1"},
        {"https://store.test:8443/track/a/1", ""},  // another port is another host
        {"https://store.test/release/a/1", ""},
        {"https://store.test/x?next=/track/a/1", ""},
        {"https://evilstore.test/track/a/1", ""},
        {"https://store.test.evil/track/a/1", ""},
        {"https://store.test@evil.test/track/a/1", ""},
        {"https://store.test:x/track/a/1", ""},
        {"ftp://store.test/track/a/1", ""},
        {"", ""},
    };
    for (const auto& [link, page] : cases) EXPECT_EQ(_public_track_page_url(link, pages), page) << link;
    // Default-built StorePages have an empty domain, so no link can match.
    EXPECT_EQ(_public_track_page_url("https://store.test/track/a/1", StorePages{}), "") << "no domain, no page";
    // A domain that includes a port matches a link with that same port, and the plain http scheme
    // is kept.
    EXPECT_EQ(_public_track_page_url("http://127.0.0.1:5000/track/a/1", StorePages{"", "127.0.0.1:5000"}),
              "http://127.0.0.1:5000/track/a/1");
}

// Attribute order, letter case and quote style are free. A scheme-relative address gets https:,
// and entities are decoded until none remain, so "&amp;amp;" ends up as "&" and "&#50;" as "2".
TEST(CoverPageTest, ImageAddressFromMetaTags) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(<meta property="og:image" content="https://i/a.jpg">)", "https://i/a.jpg"},
        {R"(<META content='https://i/b.jpg' Property='OG:IMAGE'/>)", "https://i/b.jpg"},
        {R"(<meta name="twitter:image" content="//i/c.jpg">)", "https://i/c.jpg"},
        {R"(<meta content="https://i/d.jpg?a=1&amp;amp;b=&#50;" name="twitter:image">)", "https://i/d.jpg?a=1&b=2"},
        // og:image wins over an earlier twitter:image; key-first over content-first.
        {R"(<meta name="twitter:image" content="https://i/t.jpg"><meta content="https://i/o2.jpg" property="og:image">)"
         R"(<meta property="og:image" content="https://i/o1.jpg">)",
         "https://i/o1.jpg"},
        // An unusable og:image leaves the next kind to decide.
        {R"(<meta property="og:image" content="/relative.jpg"><meta name="twitter:image" content="https://i/e.jpg">)",
         "https://i/e.jpg"},
        {R"(<meta property="og:image" content=https://i/unquoted.jpg>)", ""},
        {R"(<metadata property="og:image" content="https://i/no.jpg">)", ""},
        {R"(<meta property="og:title" content="https://i/no.jpg">)", ""},
        {R"x(<meta property="og:image" content="javascript:alert(1)">)x", ""},
        {R"(<meta property="og:image")", ""},
        {"", ""},
    };
    // Each case's HTML is printed on failure, so a failing row can be found.
    for (const auto& [html, url] : cases) EXPECT_EQ(_art_url_from_page(html), url) << html;
    // Only the page's first 350,000 characters are searched.
    EXPECT_EQ(_art_url_from_page(std::string(350000, ' ') + R"(<meta property="og:image" content="https://i/late.jpg">)"), "");
}

// One set of generated media shared by the file tests (ffmpeg runs once).
#ifdef _WIN32
// One second of silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, mono):
// a header, zero side information and zero main data per frame.
void write_silent_mp3(const fs::path& path) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\xC4';
    // Binary mode writes the frame bytes exactly as given on Windows, with no newline translation.
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 39; ++i) out << frame;
}
#endif

// The media folder is shared by the whole suite. It is created in SetUpTestSuite and removed in
// TearDownTestSuite, while each test works in its own subfolder, which the constructor creates and
// the destructor deletes.
class CoverFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the folder name keeps test processes running at the same time from
        // sharing or deleting each other's media.
        media = new fs::path(fs::temp_directory_path() / ("veltrano-cover-media-" + std::to_string(veltrano::testing::test_process_id())));
        fs::create_directories(*media);
        generate_audio((*media / "a.flac").string(), 1.0);
        generate_audio((*media / "a.m4a").string(), 1.0);
#ifndef _WIN32
        generate_audio((*media / "a.mp3").string(), 1.0);
#else
        write_silent_mp3(*media / "a.mp3");  // the Windows ffmpeg.exe has no MP3 encoder
#endif
        // Two distinct pictures, one JPEG and one PNG, let tests tell from the stored format which
        // embed happened last.
        generate_picture((*media / "c.jpg").string(), "red");
        generate_picture((*media / "c.png").string(), "blue");
    }
    static void TearDownTestSuite() {
        fs::remove_all(*media);
        delete media;
        media = nullptr;
    }
    CoverFilesTest() {
        // Each test's folder is named after the test, so files left by one test cannot be seen by
        // another.
        dir = *media / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    ~CoverFilesTest() override { fs::remove_all(dir); }
    // Tests change only these copies. overwrite_existing lets a test copy the same name twice
    // without an error.
    std::string copy(const std::string& name) {
        fs::copy_file(*media / name, dir / name, fs::copy_options::overwrite_existing);
        return (dir / name).string();
    }
    // A pointer, set only between SetUpTestSuite and TearDownTestSuite. Dereferencing it outside
    // that window is invalid.
    static inline fs::path* media = nullptr;
    fs::path dir;
};

// Embedding twice with the same JPEG and then once with a PNG must leave exactly one picture: the
// last one, byte for byte.
TEST_F(CoverFilesTest, FlacGetsOneFrontCoverReplacingAllPictures) {
    const std::string audio = copy("a.flac");
    _embed_cover_art(audio, (*media / "c.jpg").string());
    _embed_cover_art(audio, (*media / "c.jpg").string());
    _embed_cover_art(audio, (*media / "c.png").string());
    {
        // Closed before the check below: Windows lets only one handle write a file.
        TagLib::FLAC::File file(audio.c_str());
        ASSERT_TRUE(file.isValid());
        const auto pictures = file.pictureList();
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures.front()->type(), TagLib::FLAC::Picture::FrontCover);
        EXPECT_EQ(pictures.front()->mimeType(), "image/png");
        const std::string png = read_all((*media / "c.png").string());
        EXPECT_EQ(std::string(pictures.front()->data().data(), pictures.front()->data().size()), png);
    }
    // The verifier answers with a found flag and a message that counts the pictures it accepted.
    EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{true, "FLAC pictures found: 1"}));
}

TEST_F(CoverFilesTest, FlacTagNamesKeepTheirCase) {
    // Vorbis comments take names as written; the cover step must not upper-case them.
    const std::string audio = (dir / "tagged.flac").string();
    // ffmpeg builds a FLAC that already holds an attached JPEG and two comments with mixed-case
    // names, all stream-copied so the audio is unchanged.
    ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", (*media / "a.flac").string(), "-i",
                         (*media / "c.jpg").string(), "-map", "0:0", "-map", "1:0", "-disposition:v", "attached_pic",
                         "-c", "copy", "-metadata", "bpm=126", "-metadata", "initialKey=F Minor", audio});
    ASSERT_EQ(ffmpeg.wait(), 0);
    _embed_cover_art(audio, (*media / "c.png").string());
    // The raw file bytes are searched, so the test sees the comment names exactly as they were
    // written back.
    const std::string bytes = read_all(audio);
    EXPECT_NE(bytes.find("bpm=126"), std::string::npos);
    EXPECT_NE(bytes.find("initialKey=F Minor"), std::string::npos);
    TagLib::FLAC::File file(audio.c_str());
    ASSERT_TRUE(file.isValid());
    // The picture attached by ffmpeg and the new PNG must not both survive.
    ASSERT_EQ(file.pictureList().size(), 1u) << "the picture ffmpeg attached is replaced";
    EXPECT_EQ(file.pictureList().front()->mimeType(), "image/png");
    // The audio still lasts the 1000 ms it was generated with, so rewriting the tags left the
    // stream intact.
    EXPECT_EQ(file.audioProperties()->lengthInMilliseconds(), 1000);
    // No side file named with the .cover suffix may be left next to the audio.
    EXPECT_FALSE(fs::exists(audio + ".cover"));
}

// A web page (or anything else that is no JPEG or PNG) never becomes a file's
// picture, and pictures already there stay.
TEST_F(CoverFilesTest, OnlyJpegOrPngIsEmbedded) {
    std::ofstream(dir / "page.img", std::ios::binary) << kHtmlPage;
    std::ofstream(dir / "c.gif", std::ios::binary) << "GIF89a-not-really";
    // The same sequence runs for all three containers: refused inputs first, then a real JPEG,
    // then an HTML page, which must not remove that JPEG.
    for (const char* name : {"a.flac", "a.m4a", "a.mp3"}) {
        SCOPED_TRACE(name);
        const std::string audio = copy(name);
        for (const char* cover : {"page.img", "c.gif"}) EXPECT_NO_THROW(_embed_cover_art(audio, (dir / cover).string()));
        EXPECT_FALSE(_verify_artwork_in_file(audio).first);
        _embed_cover_art(audio, (*media / "c.jpg").string());
        _embed_cover_art(audio, (dir / "page.img").string());
        EXPECT_TRUE(_verify_artwork_in_file(audio).first);
    }
    // After the HTML page was offered, the FLAC still holds exactly the JPEG.
    TagLib::FLAC::File file((dir / "a.flac").c_str());
    ASSERT_EQ(file.pictureList().size(), 1u);
    EXPECT_EQ(file.pictureList().front()->mimeType(), "image/jpeg");
}

// Verification counts pictures whose bytes are an image, whatever the
// container claims about them.
TEST_F(CoverFilesTest, VerifyCountsOnlyRealImages) {
    const std::string jpeg = read_all((*media / "c.jpg").string());
    const auto bytes = [](const std::string& data) {
        return TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size()));
    };
    {
        const std::string audio = copy("a.flac");
        // Adds a front-cover picture with whatever MIME type it is told, regardless of its bytes.
        auto add = [&](TagLib::FLAC::File& file, const std::string& data, const char* mime) {
            auto* picture = new TagLib::FLAC::Picture;
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType(mime);
            picture->setData(bytes(data));
            file.addPicture(picture);
        };
        {
            TagLib::FLAC::File file(audio.c_str());
            add(file, kHtmlPage, "image/jpeg");
            add(file, kHtmlPage, "application/octet-stream");
            ASSERT_TRUE(file.save());
        }
        // Both HTML pictures are present but not counted, whether labelled JPEG or octet-stream.
        EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{false, "FLAC pictures found: 0"}));
        {
            TagLib::FLAC::File file(audio.c_str());
            add(file, jpeg, "image/jpeg");
            ASSERT_TRUE(file.save());
        }
        // The HTML pictures are still in the file; only the real JPEG is counted.
        EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{true, "FLAC pictures found: 1"}));
    }
    {
        const std::string audio = copy("a.m4a");
        {
            TagLib::MP4::File file(audio.c_str());
            TagLib::MP4::CoverArtList covers;
            // An MP4 cover flagged as JPEG whose bytes are the HTML page.
            covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, bytes(kHtmlPage)));
            file.tag()->setItem("covr", TagLib::MP4::Item(covers));
            ASSERT_TRUE(file.save());
        }
        EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{false, "MP4 covers found: 0"}));
    }
    {
        const std::string audio = copy("a.mp3");
        {
            TagLib::MPEG::File file(audio.c_str());
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/jpeg");
            frame->setPicture(bytes(kHtmlPage));
            // ID3v2Tag(true) creates the tag when the generated MP3 has none, and only that tag is
            // saved below.
            file.ID3v2Tag(true)->addFrame(frame);
            ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
        }
        EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{false, "ID3 APIC frames found: 0"}));
    }
}

TEST_F(CoverFilesTest, Mp4GetsExactlyOneCover) {
    const std::string audio = copy("a.m4a");
    // A fresh M4A reports a zero count rather than a failure.
    EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{false, "MP4 covers found: 0"}));
    _embed_cover_art(audio, (*media / "c.jpg").string());
    _embed_cover_art(audio, (*media / "c.png").string());
    {
        TagLib::MP4::File file(audio.c_str());
        ASSERT_TRUE(file.isValid());
        const auto covers = file.tag()->item("covr").toCoverArtList();
        ASSERT_EQ(covers.size(), 1u);
        EXPECT_EQ(covers.front().format(), TagLib::MP4::CoverArt::PNG);
    }
    // An unknown format writes nothing into MP4 files.
    std::ofstream(dir / "c.img", std::ios::binary) << "GIF89a";
    // Data with a GIF signature has no MP4 format, so the existing PNG cover stays as it is.
    _embed_cover_art(audio, (dir / "c.img").string());
    EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{true, "MP4 covers found: 1"}));
    TagLib::MP4::File file(audio.c_str());
    EXPECT_EQ(file.tag()->item("covr").toCoverArtList().front().format(), TagLib::MP4::CoverArt::PNG);
}

TEST_F(CoverFilesTest, Mp3GetsOneApicInId3v23) {
    const std::string audio = copy("a.mp3");
    // A fresh MP3 gives a failure message, not a zero count like the M4A; only the message's
    // prefix is fixed.
    const auto before = _verify_artwork_in_file(audio);
    EXPECT_FALSE(before.first);
    EXPECT_EQ(before.second.rfind("Artwork check failed: ", 0), 0u) << before.second;
    _embed_cover_art(audio, (*media / "c.jpg").string());
    _embed_cover_art(audio, (*media / "c.jpg").string());
    {
        TagLib::MPEG::File file(audio.c_str());
        ASSERT_TRUE(file.hasID3v2Tag());
        // The tag is written as ID3v2 version 2.3, and embedding the same JPEG twice still leaves
        // one APIC frame.
        EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 3u);
        const auto frames = file.ID3v2Tag()->frameListMap()["APIC"];
        ASSERT_EQ(frames.size(), 1u);
        const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
        ASSERT_NE(apic, nullptr);
        EXPECT_EQ(apic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        EXPECT_EQ(apic->mimeType(), "image/jpeg");
        EXPECT_EQ(apic->description(), "Cover");
    }
    EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{true, "ID3 APIC frames found: 1"}));
}

// An empty picture, missing files, an empty picture path and an unsupported container are all
// passed over quietly. Only an audio file that exists but cannot be parsed raises an error.
TEST_F(CoverFilesTest, EmbeddingSkipsMissingOrEmptyInputsAndRaisesOnDamage) {
    const std::string audio = copy("a.flac");
    std::ofstream(dir / "empty.jpg");
    EXPECT_NO_THROW(_embed_cover_art(audio, (dir / "empty.jpg").string()));
    EXPECT_NO_THROW(_embed_cover_art(audio, (dir / "missing.jpg").string()));
    EXPECT_NO_THROW(_embed_cover_art((dir / "missing.flac").string(), (*media / "c.jpg").string()));
    EXPECT_NO_THROW(_embed_cover_art(audio, ""));
    EXPECT_NO_THROW(_embed_cover_art(copy("a.m4a") + "", (*media / "c.jpg").string()));
    std::ofstream(dir / "x.ogg") << "whatever";
    EXPECT_NO_THROW(_embed_cover_art((dir / "x.ogg").string(), (*media / "c.jpg").string()));
    // None of the quiet calls above wrote anything into the FLAC.
    EXPECT_EQ(_verify_artwork_in_file(audio), (std::pair<bool, std::string>{false, "FLAC pictures found: 0"}));

    std::ofstream(dir / "damaged.flac", std::ios::binary) << "this is not flac at all";
    // The file has a .flac name but no FLAC content, so the embed throws.
    EXPECT_ANY_THROW(_embed_cover_art((dir / "damaged.flac").string(), (*media / "c.jpg").string()));
    const auto check = _verify_artwork_in_file((dir / "damaged.flac").string());
    EXPECT_FALSE(check.first);
    // The verifier does not throw on the same damaged file; it reports the failure in its message.
    EXPECT_EQ(check.second.rfind("Artwork check failed: ", 0), 0u) << check.second;
}

// A path that does not exist and a directory both count as not found.
TEST_F(CoverFilesTest, VerifyDetailsForOtherCases) {
    EXPECT_EQ(_verify_artwork_in_file((dir / "none.flac").string()),
              (std::pair<bool, std::string>{false, "File not found on disk."}));
    EXPECT_EQ(_verify_artwork_in_file(dir.string()), (std::pair<bool, std::string>{false, "File not found on disk."}));
    std::ofstream(dir / "x.OGG") << "x";
    std::ofstream(dir / "noext") << "x";
    // The extension in the message is lower-cased, so ".OGG" is reported as ".ogg".
    EXPECT_EQ(_verify_artwork_in_file((dir / "x.OGG").string()),
              (std::pair<bool, std::string>{false, "Unsupported format for verification: .ogg"}));
    // A file with no extension is reported with a placeholder instead of an empty string.
    EXPECT_EQ(_verify_artwork_in_file((dir / "noext").string()),
              (std::pair<bool, std::string>{false, "Unsupported format for verification: (no extension)"}));
}

// Each test gets a fresh download folder and its own server, whose routes cover a usable image, a
// refused answer, an empty answer, an HTML answer and a track page.
class CoverFetchTest : public ::testing::Test {
protected:
    CoverFetchTest() {
        dir = fs::temp_directory_path() / ("veltrano-cover-fetch-" + std::to_string(veltrano::testing::test_process_id()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left under this name by an earlier run before the test starts.
        fs::remove_all(dir);
        auto& s = server.server();
        // Only the 1400x1400 size is served, and the body is a JPEG signature followed by the
        // captured name, so reading the file back shows which address was fetched.
        s.Get(R"(/img/image_size/1400x1400/(\w+)\.jpg)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string("\xFF\xD8\xFF") + req.matches[1].str(), "image/jpeg");
        });
        s.Get("/png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\x89PNG\r\n\x1A\nxx", 10), "image/png");
        });
        // The not-found, HTML-page and empty-body routes each stand for one way a cover download
        // fails.
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kHtmlPage, "text/html"); });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        // The page names a 500x500 image, so following it proves both the page lookup and the
        // rewrite to 1400. It captures this to read the server's address when the request arrives.
        s.Get(R"(/track/(\w+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><head><meta content='" + server.base_url() + "/img/image_size/500x500/" +
                                req.matches[1].str() + ".jpg' property='og:image'></head></html>",
                            "text/html");
        });
        // Started only after every route is registered.
        server.start();
    }
    ~CoverFetchTest() override { fs::remove_all(dir); }
    testing::LocalServer server;
    fs::path dir;
};

TEST_F(CoverFetchTest, FetchesAt1400IntoTheDownloadFolder) {
    // The record asks for 500x500, and the server only answers 1400x1400, so a downloaded file
    // proves the address was rewritten.
    const json track = {{"id", 77}, {"release", {{"image", {{"uri", server.base_url() + "/img/image_size/500x500/abc.jpg"}}}}}};
    const std::string path = _download_cover(track, (dir / "dl").string());
    const std::string pid = std::to_string(veltrano::testing::test_process_id());
    // The process id in the name lets a later run remove it if we die.
    EXPECT_EQ(fs::path(path), dir / "dl" / (".veltrano-cover-77-" + pid + ".jpg"));
    EXPECT_EQ(read_all(path), "\xFF\xD8\xFF" "abc");
    // Exactly one request, with no credentials attached.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().header("Authorization"), "") << "outside the API session";
    EXPECT_EQ(server.requests().front().header("Cookie"), "");

    const json png = {{"id", 78}, {"image", server.base_url() + "/png"}};
    // The PNG route's bytes give the .png extension, although the address has none.
    EXPECT_EQ(fs::path(_download_cover(png, (dir / "dl").string())), dir / "dl" / (".veltrano-cover-78-" + pid + ".png"));
}

// A record without a cover of its own takes the one its public page names,
// as the window's art does.
TEST_F(CoverFetchTest, ARecordWithoutCoverTakesItsPublicPagesImage) {
    const std::string folder = (dir / "dl").string();
    const StorePages pages{server.base_url(), server.base_url().substr(std::string("http://").size())};
    // source_url points to another host and is ignored; track_url on the store's domain is the
    // page that gets read.
    const json bare = {{"id", 79}, {"name", "No release"}, {"source_url", "https://elsewhere.test/track/no/79"},
                       {"track_url", server.base_url() + "/track/pg/79"}};
    const std::string path = _download_cover(bare, folder, pages);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(read_all(path), "\xFF\xD8\xFF" "pg") << "the page's image at 1400";
    EXPECT_EQ(server.requests_to("/track/pg/79").size(), 1u);
    // The page is asked for as HTML.
    EXPECT_EQ(server.requests_to("/track/pg/79").front().header("Accept"), "text/html,application/xhtml+xml");
    // The record's own cover comes first; without the store's pages there is no fallback.
    json own = bare;
    own["id"] = 80;
    own["image"] = server.base_url() + "/png";
    // A record with its own image does not fetch the page; the request count for page 79 stays at
    // 1.
    EXPECT_TRUE(_download_cover(own, folder, pages).ends_with(".png"));
    EXPECT_EQ(server.requests_to("/track/pg/79").size(), 1u);
    // Without StorePages the page fallback is off, and no request reaches page 81.
    EXPECT_EQ(_download_cover(json{{"id", 81}, {"track_url", server.base_url() + "/track/pg/81"}}, folder), "");
    EXPECT_TRUE(server.requests_to("/track/pg/81").empty());
}

TEST_F(CoverFetchTest, NoCoverCases) {
    const std::string folder = (dir / "dl").string();
    // No address, a 404, an empty 200 body, an HTML page, a refused connection and a file: address
    // each give an empty result.
    for (const json& track : {json{{"id", 1}},
                              json{{"id", 2}, {"image", server.base_url() + "/missing"}},
                              json{{"id", 3}, {"image", server.base_url() + "/empty"}},
                              json{{"id", 6}, {"image", server.base_url() + "/page"}},
                              json{{"id", 4}, {"image", "http://127.0.0.1:1/refused.jpg"}},
                              json{{"id", 5}, {"image", "file:///etc/hostname"}}}) {
        EXPECT_EQ(_download_cover(track, folder), "") << track.dump();
    }
    // A failed download must leave no file behind, though an empty folder may remain.
    EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
    // Only /missing, /empty and /page reach this server; the other three records have no address,
    // use another port, or use a file: address.
    EXPECT_EQ(server.requests().size(), 3u) << "no request without a web address";
}

}  // namespace
}  // namespace veltrano
