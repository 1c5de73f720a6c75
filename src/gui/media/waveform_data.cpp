/*
 * Turns waveform sources into points between 0 and 1. JSON payloads go through
 * _extract_waveform_points; WAV bytes go through _parse_wav_magnitudes, then _peak_bins.
 * _normalize_points rescales either kind to its loudest value and thins it to the target count.
 * The little-endian readers serve only the WAV parser, which checks bounds before each read.
 */
#include "gui/media/waveform_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/atomic_file.h"

namespace veltrano {
namespace {

using nlohmann::json;

// Booleans are not amplitudes, although JSON libraries keep them beside numbers.
bool is_amplitude(const json& value) { return value.is_number(); }

// Assembles four bytes low byte first. The parser's loop test at + 8 <= size keeps the size field
// in range.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

// Arrays must be uniform. An array of numbers is copied as is. In an array of objects, each object
// gives the first numeric value among the four keys, and an object with none is skipped, so the
// result can be short or empty. A mixed array gives nothing.
WaveformPoints _extract_waveform_points(const json& payload) {
    if (payload.is_array() && !payload.empty()) {
        if (std::all_of(payload.begin(), payload.end(), is_amplitude)) {
            WaveformPoints out;
            out.reserve(payload.size());
            for (const json& value : payload) out.push_back(value.get<double>());
            return out;
        }
        if (std::all_of(payload.begin(), payload.end(), [](const json& v) { return v.is_object(); })) {
            WaveformPoints out;
            for (const json& object : payload) {
                for (const char* key : {"amp", "value", "peak", "y"}) {
                    const auto found = object.find(key);
                    if (found != object.end() && is_amplitude(*found)) {
                        out.push_back(found->get<double>());
                        break;
                    }
                }
            }
            return out;
        }
        return {};
    }
    // Only the first key present is followed, even when its value yields nothing; e.g. {"data":
    // {"points": [3, -1]}} gives [3, -1].
    if (payload.is_object()) {
        for (const char* key : {"data", "points", "waveform", "samples", "peaks"}) {
            const auto found = payload.find(key);
            if (found != payload.end()) return _extract_waveform_points(*found);
        }
    }
    return {};
}

WaveformPoints _normalize_points(const WaveformPoints& points, std::size_t target) {
    if (points.empty()) return {};
    WaveformPoints magnitudes;
    magnitudes.reserve(points.size());
    double peak = 0.0;
    for (double value : points) {
        // Non-finite values count as silence and signs are dropped. E.g. [-2, 1, NaN] becomes [2,
        // 1, 0], then, over the peak 2, becomes [1, 0.5, 0].
        const double magnitude = std::isfinite(value) ? std::fabs(value) : 0.0;
        magnitudes.push_back(magnitude);
        peak = std::max(peak, magnitude);
    }
    // Keeps an all-zero input at zero instead of dividing by zero.
    if (peak == 0.0) peak = 1.0;
    for (double& value : magnitudes) value = std::min(1.0, value / peak);
    if (target == 0 || magnitudes.size() <= target) return magnitudes;

    // Fractional stepping keeps the first point and spreads the picks evenly. E.g. 1000 points at
    // target 520 step by about 1.923 and take indexes 0, 1, 3, 5, 7, 9 and so on; the min guards
    // against rounding past the end.
    const double step = static_cast<double>(magnitudes.size()) / static_cast<double>(target);
    WaveformPoints picked;
    picked.reserve(target);
    double position = 0.0;
    for (std::size_t i = 0; i < target; ++i) {
        const auto index = std::min(static_cast<std::size_t>(position), magnitudes.size() - 1);
        picked.push_back(magnitudes[index]);
        position += step;
    }
    return picked;
}

std::optional<WavMagnitudes> _parse_wav_magnitudes(const std::string& data) {
    const std::string_view bytes(data);
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;

    std::optional<std::uint16_t> format, channels, bits;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t declared = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        // ffmpeg writing to a pipe leaves the size unknown (0 or 0xFFFFFFFF):
        // the data then runs to the end of the file.
        const std::size_t size = std::min(declared, bytes.size() - body);
        if (id == "fmt ") {
            // Fewer than 16 bytes cannot hold the bits-per-sample field at offset 14.
            if (size < 16) return std::nullopt;
            format = le16(bytes, body);
            channels = le16(bytes, body + 2);
            bits = le16(bytes, body + 14);
            // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format GUID.
            if (*format == 0xFFFE && size >= 26) format = le16(bytes, body + 24);
        } else if (id == "data") {
            // The data chunk must follow fmt, with format tag 1, at least one channel and whole 8
            // or 16 bits. E.g. 12 bits gives width 1 but fails the % 8 test.
            if (!format || *format != 1 || !channels || *channels == 0 || !bits) return std::nullopt;
            const std::size_t width = *bits / 8;
            if ((width != 1 && width != 2) || *bits % 8 != 0) return std::nullopt;
            // Only the first channel's sample of each frame is read, and a trailing partial frame
            // is dropped.
            const std::size_t frame = width * *channels;
            WavMagnitudes out;
            out.scale = width == 2 ? 32767.0 : 128.0;
            out.magnitudes.reserve(size / frame);
            for (std::size_t p = body; p + frame <= body + size; p += frame) {
                if (width == 2) {
                    // A 16-bit sample of -32768 gives 32768, just above the scale; _peak_bins caps
                    // it at 1. 8-bit samples are unsigned around 128.
                    const auto sample = static_cast<std::int16_t>(le16(bytes, p));
                    out.magnitudes.push_back(std::abs(static_cast<int>(sample)));
                } else {
                    out.magnitudes.push_back(std::abs(static_cast<int>(static_cast<unsigned char>(bytes[p])) - 128));
                }
            }
            return out;
        }
        at = body + size + (size % 2);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

std::optional<WavMagnitudes> _read_wav_magnitudes(const std::string& path) {
    std::string bytes;
    if (!read_file_text(path, bytes)) return std::nullopt;
    return _parse_wav_magnitudes(bytes);
}

WaveformPoints _peak_bins(const std::vector<int>& magnitudes, double scale, std::size_t bins) {
    if (magnitudes.empty() || scale <= 0.0) return {};
    // The run length is floor(n / bins), so the output can exceed bins and the last run can be
    // short. E.g. 1041 samples give step 2 and 521 peaks, while 1,300,000 samples give step 2500
    // and exactly 520 peaks.
    const std::size_t step = std::max<std::size_t>(1, magnitudes.size() / std::max<std::size_t>(1, bins));
    WaveformPoints out;
    out.reserve(magnitudes.size() / step + 1);
    for (std::size_t start = 0; start < magnitudes.size(); start += step) {
        const auto end = magnitudes.begin() + static_cast<std::ptrdiff_t>(std::min(magnitudes.size(), start + step));
        const int peak = *std::max_element(magnitudes.begin() + static_cast<std::ptrdiff_t>(start), end);
        out.push_back(std::min(1.0, peak / scale));
    }
    return out;
}

}  // namespace veltrano
