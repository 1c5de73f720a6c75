// Waveform points: JSON extraction, WAV reading (8/16-bit), peak binning and
// normalisation.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/media/waveform_data.h"
#include "platform/child_process.h"

using nlohmann::json;
using veltrano::WaveformPoints;

namespace {

// Writes little-endian, low byte first: 0x1234 becomes the bytes 0x34, 0x12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// The low 16 bits go first, keeping the whole value little-endian.
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A WAV file with the given format fields and raw data, optionally with an
// odd-sized chunk before "data" (chunks are padded to even sizes).
std::string wav_bytes(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, const std::string& data,
                      bool extra_chunk = false) {
    // Starts at "WAVE" because the RIFF size field, written last, counts the bytes from here on.
    std::string body = "WAVE";
    body += "fmt ";
    // A 16-byte fmt chunk holds only the basic PCM fields, with the sample rate fixed at 22050.
    put32(body, 16);
    put16(body, format);
    put16(body, channels);
    put32(body, 22050);
    // Byte rate and block align follow from the fields: stereo 16-bit gives 22050 × 2 × 2 = 88200
    // bytes per second and 4 bytes per frame.
    put32(body, 22050u * channels * bits / 8);
    put16(body, static_cast<std::uint16_t>(channels * bits / 8));
    put16(body, bits);
    if (extra_chunk) {
        body += "LIST";
        // The size says 3 but four bytes follow, so a reader that ignores the pad byte lands one
        // byte short of "data".
        put32(body, 3);
        body += "abc";
        body += '\0';
    }
    body += "data";
    put32(body, static_cast<std::uint32_t>(data.size()));
    body += data;
    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

std::string s16(std::initializer_list<int> samples) {
    std::string out;
    // Going through int16_t keeps the two's-complement bits: -1 is written as 0xFFFF and -32768 as
    // 0x8000.
    for (int s : samples) put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
    return out;
}

void expect_points(const WaveformPoints& actual, const WaveformPoints& expected) {
    // Sizes are asserted first so the loop never indexes past either vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "at " << i;
}

}  // namespace

TEST(WaveformExtract, FindsPointsInTheStoreShapes) {
    const struct {
        const char* payload;
        WaveformPoints points;
    } cases[] = {
        {R"([0.1, 2, 3])", {0.1, 2, 3}},
        {R"([{"value": 0.5}, {"peak": 2}, {"other": 1}, {"amp": "x", "y": 4}])", {0.5, 2, 4}},
        {R"({"waveform": {"points": [1, 2]}})", {1, 2}},
        // The first present key decides, even when it holds nothing usable.
        {R"({"data": "text", "waveform": [1, 2]})", {}},
        {R"({"samples": [], "peaks": [1]})", {}},
        {R"([1, "2"])", {}},
        {R"([1, {"value": 2}])", {}},
        {R"([true, false])", {}},
        {R"([])", {}},
        {R"("0.5")", {}},
        {R"(null)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        expect_points(veltrano::_extract_waveform_points(json::parse(c.payload)), c.points);
    }
}

TEST(WaveformNormalize, ScalesToTheLoudestAndPicksByFractionalSteps) {
    expect_points(veltrano::_normalize_points({}), {});
    expect_points(veltrano::_normalize_points({0.5, 2}), {0.25, 1});
    // Values are scaled by the largest magnitude and come out as magnitudes: -4 over 4 gives 1,
    // not -1.
    expect_points(veltrano::_normalize_points({-4, 2}), {1, 0.5});
    // Silence stays silence (the maximum counts as 1).
    expect_points(veltrano::_normalize_points({0, 0, 0}), {0, 0, 0});

    WaveformPoints ramp;
    for (int i = 0; i < 1000; ++i) ramp.push_back(i);
    // A ramp 0..999 picked down to 520: pick k takes index floor(k × 1000 / 520), so pick 1 is
    // index 1 (1.92) and pick 519 is index 998 (998.08), each divided by the maximum 999.
    const WaveformPoints picked = veltrano::_normalize_points(ramp, 520);
    ASSERT_EQ(picked.size(), 520u);
    double position = 0;
    for (std::size_t k = 0; k < picked.size(); ++k, position += 1000.0 / 520.0)
        EXPECT_DOUBLE_EQ(picked[k], static_cast<int>(position) / 999.0) << "pick " << k;
    // Without a count the target is 520, so 520 points stay 520.
    EXPECT_EQ(veltrano::_normalize_points(WaveformPoints(520, 1.0)).size(), 520u);
}

TEST(WaveformPeaks, BinsRunsOfSamplesAndCapsAtOne) {
    const struct {
        std::size_t samples;
        std::size_t points;
    } sizes[] = {{1, 1}, {519, 519}, {520, 520}, {1000, 1000}, {1039, 1039}, {1040, 520}, {1041, 521}};
    for (const auto& s : sizes)
        EXPECT_EQ(veltrano::_peak_bins(std::vector<int>(s.samples, 5), 10.0).size(), s.points) << s.samples;

    // Peaks of runs of two, the last run shorter.
    expect_points(veltrano::_peak_bins({1, 4, 2, 2, 3}, 4.0, 2), {1, 0.5, 0.75});
    // -32768 is just above full scale before the cap.
    expect_points(veltrano::_peak_bins({32768, 16384}, 32767.0, 2), {1, 16384 / 32767.0});
    EXPECT_TRUE(veltrano::_peak_bins({}, 1.0).empty());
}

TEST(WavReader, ReadsEightAndSixteenBitPcmOnly) {
    const auto read = [](const std::string& bytes) { return veltrano::_parse_wav_magnitudes(bytes); };

    // The extra chunk checks that the reader skips the padded LIST chunk; magnitudes are absolute
    // values, so -32768 becomes 32768 and -1 becomes 1.
    const auto sixteen = read(wav_bytes(1, 1, 16, s16({0, 16384, -32768, 32767, -1}), true));
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->magnitudes, (std::vector<int>{0, 16384, 32768, 32767, 1}));
    EXPECT_EQ(sixteen->scale, 32767.0);

    // 8-bit samples are unsigned around 128: 0x80 is 0, 0x00 is 128, 0xFF is 127, 0x7F is 1, over
    // the scale 128.
    const auto eight = read(wav_bytes(1, 1, 8, std::string{'\x80', '\x00', '\xFF', '\x7F'}));
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->magnitudes, (std::vector<int>{0, 128, 127, 1}));
    EXPECT_EQ(eight->scale, 128.0);

    // Stereo: one sample per frame, the first channel's.
    const auto stereo = read(wav_bytes(1, 2, 16, s16({100, -5, -200, 7})));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->magnitudes, (std::vector<int>{100, 200}));

    EXPECT_FALSE(read(wav_bytes(1, 1, 24, std::string(6, '\0'))));   // 24-bit
    EXPECT_FALSE(read(wav_bytes(3, 1, 32, std::string(8, '\0'))));   // float
    EXPECT_FALSE(read("RIFF\x04\0\0\0WAVE"));                        // no chunks
    EXPECT_FALSE(read("not a wav file at all"));
    // A file that cannot be read gives no result, like a malformed one.
    EXPECT_FALSE(veltrano::_read_wav_magnitudes("/nonexistent/preview.wav"));
}

TEST(WavReader, ReadsWhatFfmpegWritesAtBothWidths) {
    QTemporaryDir dir;
    for (const char* codec : {"pcm_s16le", "pcm_u8"}) {
        SCOPED_TRACE(codec);
        const std::string path = QDir(dir.path()).filePath(QString::fromLatin1(codec) + ".wav").toStdString();
        // Each codec writes one second of a 440 Hz sine at 22050 Hz, mono, at half volume, so
        // 22050 samples are expected.
        veltrano::ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=22050:duration=1", "-af", "volume=0.5",
                                       "-ac", "1", "-c:a", codec, path});
        ASSERT_EQ(ffmpeg.wait(), 0);
        const auto wav = veltrano::_read_wav_magnitudes(path);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->magnitudes.size(), 22050u);
        const WaveformPoints peaks = veltrano::_peak_bins(wav->magnitudes, wav->scale);
        // 22050 / 520 is 42 whole samples per run, and 22050 / 42 rounds up to 525 points.
        EXPECT_EQ(peaks.size(), 525u);  // step 42
        // A sine at half volume (lavfi's sine is at 1/8 full scale).
        double loudest = 0;
        for (double p : peaks) loudest = std::max(loudest, p);
        // Half of 1/8 full scale is about 0.0625, inside these bounds at either sample width.
        EXPECT_GT(loudest, 0.03);
        EXPECT_LT(loudest, 0.1);
        const WaveformPoints points = veltrano::_normalize_points(peaks);
        // Normalising brings the 525 peaks down to 520 points with the loudest at 1.
        EXPECT_EQ(points.size(), 520u);
        EXPECT_DOUBLE_EQ(*std::max_element(points.begin(), points.end()), 1.0);
    }
}
