#pragma once
// Small media files made with the real ffmpeg for tests: a few seconds of
// sine tone as FLAC, M4A (AAC) or MP3, and tiny JPEG/PNG pictures.
#include <string>

namespace veltrano::testing {

// Writes `seconds` of a sine tone to `path`; the codec follows the
// extension (.flac, .m4a, .mp3). Throws std::runtime_error on failure.
void generate_audio(const std::string& path, double seconds = 3.0, int frequency = 440);
// A solid-colour picture; .jpg or .png by the extension.
void generate_picture(const std::string& path, const std::string& colour = "red", int size = 32);

}  // namespace veltrano::testing
