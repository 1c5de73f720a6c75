#pragma once
// Waveform points: the amplitude envelope of a track as at most 520 values
// between 0 and 1. Pure functions, safe on any thread.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veltrano {

using WaveformPoints = std::vector<double>;

inline constexpr std::size_t WAVEFORM_POINT_TARGET = 520;

// Sample magnitudes of a PCM WAV file and the full-scale value they are
// measured against (32767 for 16-bit, 128 for 8-bit).
struct WavMagnitudes {
    std::vector<int> magnitudes;  // one per frame (first channel)
    double scale = 1.0;
};

// Numbers found in a JSON value: a list of numbers, a list of objects with
// "amp"/"value"/"peak"/"y", or an object whose first of "data", "points",
// "waveform", "samples", "peaks" holds one of these.
WaveformPoints _extract_waveform_points(const nlohmann::json& payload);

// Magnitudes scaled so the loudest is 1 (all-zero input stays zero), then
// picked down to at most `target` points by fractional stepping.
WaveformPoints _normalize_points(const WaveformPoints& points, std::size_t target = WAVEFORM_POINT_TARGET);

// Reads a RIFF/WAVE file of 8-bit unsigned or 16-bit signed PCM. nullopt for
// anything else (other widths, compressed formats, damaged files).
std::optional<WavMagnitudes> _read_wav_magnitudes(const std::string& path);
std::optional<WavMagnitudes> _parse_wav_magnitudes(const std::string& bytes);

// One peak per run of floor(n / bins) samples (at least 1), each the largest
// magnitude of the run over `scale`, capped at 1.
WaveformPoints _peak_bins(const std::vector<int>& magnitudes, double scale,
                          std::size_t bins = WAVEFORM_POINT_TARGET);

}  // namespace veltrano
