#pragma once
// Generated audio and cover images of the demo store. Files are made once with
// the `ffmpeg` program in a cache folder and reused by later runs; generation
// writes under a temporary name and renames, so a crash or a concurrent run
// never leaves a half file under a final name.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::demo {

struct MediaOptions {
    std::filesystem::path dir;  // cache folder; a subfolder per clip layout is used
    int clips = 8;
    double min_seconds = 6.0;
    double max_seconds = 20.0;
    int jpeg_covers = 6;
    int png_covers = 2;
};

class Media {
public:
    explicit Media(MediaOptions options);

    // Makes every missing file. Throws std::runtime_error when ffmpeg fails.
    void ensure() const;

    // Folder that holds this layout's files.
    const std::filesystem::path& root() const { return root_; }

    // Store download quality ("lossless", "256k-aac", ...) → media folder name;
    // empty for an unknown quality.
    static std::string folder_for_quality(const std::string& quality);
    static std::string extension_for_folder(const std::string& folder);

    // The file behind /media/{folder}/{name}, or nothing when it is not ours.
    std::optional<std::filesystem::path> audio_file(const std::string& folder, const std::string& name) const;
    // The file behind /images/image_size/{W}x{H}/{name}; the smaller variant
    // serves sizes up to 500 pixels wide.
    std::optional<std::filesystem::path> image_file(const std::string& name, int width) const;

    static std::string content_type(const std::filesystem::path& file);

private:
    void _make_clip(int index) const;
    void _make_image(const std::string& name, const std::string& source, bool png, int width, int height) const;

    MediaOptions options_;
    std::filesystem::path root_;
};

// Runs a program found on PATH with the given arguments (no shell), output
// discarded; returns its exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv);

}  // namespace veltrano::demo
