/*
 * Makes small media files by running ffmpeg on its built-in lavfi sources: a sine tone for audio
 * and a solid colour for pictures. Both builders pass their arguments to run_ffmpeg. It puts the
 * common flags in front and the output path last, waits for the child, and throws when the child
 * fails or leaves no file.
 */
#include "support/generated_media.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/child_process.h"

namespace veltrano::testing {

namespace {
void run_ffmpeg(std::vector<std::string> args, const std::string& path) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    args.push_back(path);
    ChildProcess child(args);
    // The child's output is read to its end before the exit code is waited for.
    while (child.read_line()) {
    }
    if (child.wait() != 0 || !std::filesystem::exists(path))
        throw std::runtime_error("ffmpeg could not make " + path);
}
}  // namespace

void generate_audio(const std::string& path, double seconds, int frequency) {
    const std::string ext = std::filesystem::path(path).extension().string();
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100:duration=" +
                                         std::to_string(seconds)};
    if (ext == ".flac") {
        args.insert(args.end(), {"-c:a", "flac"});
    } else if (ext == ".m4a") {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    } else if (ext == ".mp3") {
        // MP3 output is written with no Xing header and no ID3v2 tag.
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"});
    } else {
        throw std::runtime_error("no audio recipe for " + path);
    }
    run_ffmpeg(args, path);
}

void generate_picture(const std::string& path, const std::string& colour, int size) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=" + dim, "-frames:v", "1"}, path);
}

}  // namespace veltrano::testing
