/*
 * Generates the store's audio clips and cover images on disk and maps request names back to those
 * files. The constructor normalises the options and derives root_, a folder named after the clip
 * and cover layout. ensure() creates the folders, then calls _make_clip per clip and _make_image
 * per cover size and for the banner. Each of these skips files that already exist, runs ffmpeg
 * through run_program into temp_name files, and renames them only on success. audio_file and
 * image_file accept only names matching the generated patterns, and content_type picks a MIME type
 * from the extension.
 */
#include "demo-store/media.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace veltrano::demo {
namespace fs = std::filesystem;

namespace {

// One encoding of every clip: its subfolder, its file extension, and the ffmpeg options placed
// just before that output's file name.
struct AudioVariant {
    const char* folder;
    const char* extension;
    std::vector<std::string> codec_args;
};

// Order matters because _make_clip pairs finals[k] and temps[k] with entry k of this list.
const std::vector<AudioVariant>& audio_variants() {
    static const std::vector<AudioVariant> variants = {
        {"lossless", ".flac", {"-c:a", "flac", "-f", "flac"}},
        {"aac256", ".m4a", {"-c:a", "aac", "-b:a", "256k", "-f", "ipod"}},
        {"aac128", ".m4a", {"-c:a", "aac", "-b:a", "128k", "-f", "ipod"}},
        {"aac96", ".m4a", {"-c:a", "aac", "-b:a", "96k", "-f", "ipod"}},
        {"preview", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}},
    };
    return variants;
}

// lavfi video sources, chosen per cover by index modulo 8.
const std::array<const char*, 8> IMAGE_SOURCES = {"testsrc2", "testsrc", "smptebars", "mandelbrot",
                                                  "rgbtestsrc", "smptehdbars", "yuvtestsrc", "cellauto"};

// Zero-pads to two digits: 3 gives "03" and 12 gives "12".
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string temp_name(const fs::path& final_path) {
    // The process id plus a per-process atomic counter keep temp names distinct across concurrent
    // runs and threads, e.g. "clip_00.flac.tmp-4242-0".
    static std::atomic<int> counter{0};
    return final_path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Three fixed decimals keep folder names and ffmpeg durations deterministic: 6.0 gives "6.000".
std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

}  // namespace

// posix_spawnp looks up argv[0] on PATH. The const_cast only matches the exec argument type, and
// the strings stay owned by argv for the whole call.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so ffmpeg neither reads the store's stdin nor
    // writes into the stdout where main prints the base URL.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // Retries waitpid after a signal interruption. Any other error, or a child killed by a signal,
    // returns -1 like a failed start.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Media::Media(MediaOptions options) : options_(std::move(options)) {
    // Clamps the options: at least one clip, at least 0.5 s per clip, max never below min, and at
    // least one cover of each kind.
    options_.clips = std::max(1, options_.clips);
    options_.min_seconds = std::max(0.5, options_.min_seconds);
    options_.max_seconds = std::max(options_.min_seconds, options_.max_seconds);
    options_.jpeg_covers = std::max(1, options_.jpeg_covers);
    options_.png_covers = std::max(1, options_.png_covers);
    // Without a dir the cache lives in the system temp folder. root_ below then adds the layout
    // folder, which for the defaults is "media-8x6.000-20.000-6j2p".
    if (options_.dir.empty()) options_.dir = fs::temp_directory_path() / "veltrano-demo-store";
    // Layouts with different clip counts or lengths never share files.
    root_ = options_.dir / ("media-" + std::to_string(options_.clips) + "x" + number_text(options_.min_seconds) + "-" +
                            number_text(options_.max_seconds) + "-" + std::to_string(options_.jpeg_covers) + "j" +
                            std::to_string(options_.png_covers) + "p");
}

// Only four qualities map to a folder; preview has no quality name here. Any other text gives an
// empty folder, which extension_for_folder and audio_file treat as unknown.
std::string Media::folder_for_quality(const std::string& quality) {
    if (quality == "lossless") return "lossless";
    if (quality == "256k-aac") return "aac256";
    if (quality == "128k-aac") return "aac128";
    if (quality == "96k-aac") return "aac96";
    return {};
}

std::string Media::extension_for_folder(const std::string& folder) {
    for (const auto& v : audio_variants()) {
        if (folder == v.folder) return v.extension;
    }
    return {};
}

std::string Media::content_type(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".flac") return "audio/flac";
    if (ext == ".m4a") return "audio/mp4";
    if (ext == ".mp3") return "audio/mpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg") return "image/jpeg";
    return "application/octet-stream";
}

std::optional<fs::path> Media::audio_file(const std::string& folder, const std::string& name) const {
    const std::string ext = extension_for_folder(folder);
    // Only "clip_NN" + the folder's extension: nothing else of the disk is reachable.
    if (ext.empty() || name.size() != 7 + ext.size() || name.rfind("clip_", 0) != 0 ||
        !all_digits(name.substr(5, 2)) || name.substr(7) != ext) {
        return std::nullopt;
    }
    // With 8 clips, "clip_07.flac" passes and "clip_08.flac" is refused, since ensure made only
    // clip_00 to clip_07.
    if (std::stoi(name.substr(5, 2)) >= options_.clips) return std::nullopt;
    return root_ / folder / name;
}

std::optional<fs::path> Media::image_file(const std::string& name, int width) const {
    auto numbered = [&name](const std::string& prefix, const std::string& suffix) {
        return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               all_digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    };
    // Accepted names are banner.jpg, cover_<digits>.jpg and cover_png_<digits>.png. The
    // digits-only middle leaves no room for path separators.
    if (name != "banner.jpg" && !numbered("cover_", ".jpg") && !numbered("cover_png_", ".png")) return std::nullopt;
    // The banner has a single size and is returned without an existence check.
    if (name == "banner.jpg") return root_ / "images" / name;
    // Widths 1 to 500 use the 500 folder, and 0, negative or wider requests use 1400: width 300
    // maps to images/500/ and 800 to images/1400/. Cover numbers beyond those generated fail the
    // exists check.
    const fs::path file = root_ / "images" / (width > 0 && width <= 500 ? "500" : "1400") / name;
    if (!fs::exists(file)) return std::nullopt;
    return file;
}

void Media::ensure() const {
    for (const auto& v : audio_variants()) fs::create_directories(root_ / v.folder);
    fs::create_directories(root_ / "images" / "500");
    fs::create_directories(root_ / "images" / "1400");
    // Clips are made before covers. If ffmpeg fails, ensure throws and the rest waits for the next
    // call, which skips whatever already exists.
    for (int i = 0; i < options_.clips; ++i) _make_clip(i);
    for (int i = 0; i < options_.jpeg_covers; ++i) {
        const std::string source = IMAGE_SOURCES[static_cast<std::size_t>(i) % IMAGE_SOURCES.size()];
        // The hue rotates 47 degrees per cover so covers sharing a source still differ; cover 8
        // reuses testsrc2 with h=376.
        const std::string hue = ",hue=h=" + std::to_string(i * 47);
        _make_image("cover_" + std::to_string(i) + ".jpg", source + hue, false, 1400, 1400);
        _make_image("cover_" + std::to_string(i) + ".jpg", source + hue, false, 500, 500);
    }
    for (int i = 0; i < options_.png_covers; ++i) {
        // PNG covers start four sources later (cover_png_0 uses rgbtestsrc) and get no hue filter.
        const std::string source = IMAGE_SOURCES[static_cast<std::size_t>(i + 4) % IMAGE_SOURCES.size()];
        _make_image("cover_png_" + std::to_string(i) + ".png", source, true, 1400, 1400);
        _make_image("cover_png_" + std::to_string(i) + ".png", source, true, 500, 500);
    }
    // Far wider than high: clients must refuse it as a cover.
    _make_image("banner.jpg", "smptebars", false, 1400, 300);
}

void Media::_make_clip(int index) const {
    const std::string name = "clip_" + two(index);
    std::vector<fs::path> finals;
    // One ffmpeg run writes all five variants, so if any one is missing, every variant is
    // regenerated and the renames overwrite the existing files.
    bool missing = false;
    for (const auto& v : audio_variants()) {
        finals.push_back(root_ / v.folder / (name + v.extension));
        if (!fs::exists(finals.back())) missing = true;
    }
    if (!missing) return;

    const double span = options_.max_seconds - options_.min_seconds;
    // Lengths spread linearly from min to max by index. For 8 clips from 6 to 20 s, clip 0 is 6 s,
    // clip 1 is 8 s and clip 7 is 20 s; a single clip gets min.
    const double seconds =
        options_.clips == 1 ? options_.min_seconds : options_.min_seconds + span * index / (options_.clips - 1);
    // Alternate tones and noise so clips differ audibly and in their waveforms.
    std::string source;
    if (index % 2 == 0) {
        // Even clips are sine tones 110 Hz apart: clip 0 plays 220 Hz and clip 2 plays 440 Hz.
        source = "sine=frequency=" + std::to_string(220 + 110 * index) + ":sample_rate=44100:duration=" + number_text(seconds);
    } else {
        static const std::array<const char*, 3> colours = {"pink", "brown", "white"};
        // Odd clips cycle through the noise colours: clip 1 pink, 3 brown, 5 white, 7 pink again.
        source = "anoisesrc=color=" + std::string(colours[static_cast<std::size_t>(index / 2) % colours.size()]) +
                 ":amplitude=0.25:sample_rate=44100:duration=" + number_text(seconds);
    }
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source};
    std::vector<std::string> temps;
    for (std::size_t k = 0; k < audio_variants().size(); ++k) {
        temps.push_back(temp_name(finals[k]));
        // ffmpeg applies output options to the next output file named, so each variant's channel,
        // title and codec options come just before its own temp path.
        argv.insert(argv.end(), {"-ac", "2", "-metadata", "title=Demo clip " + std::to_string(index)});
        argv.insert(argv.end(), audio_variants()[k].codec_args.begin(), audio_variants()[k].codec_args.end());
        argv.push_back(temps.back());
    }
    const int rc = run_program(argv);
    // On success each temp is renamed over its final name, so the remove finds nothing; the
    // error_code overloads keep both calls from throwing. On failure every temp is removed before
    // the throw, so a final name never holds a partial file.
    for (std::size_t k = 0; k < temps.size(); ++k) {
        std::error_code ec;
        if (rc == 0) {
            fs::rename(temps[k], finals[k], ec);
        }
        fs::remove(temps[k], ec);
    }
    if (rc != 0) throw std::runtime_error("ffmpeg could not generate " + name + " (exit " + std::to_string(rc) + ")");
}

void Media::_make_image(const std::string& name, const std::string& source, bool png, int width, int height) const {
    const fs::path final_path = name == "banner.jpg" ? root_ / "images" / name
                                                      : root_ / "images" / std::to_string(width) / name;
    if (fs::exists(final_path)) return;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The filter chain starts with the source's own options, then any extra filters.
    std::string graph = source;
    std::string extra;
    // Size and rate must attach to the source before any appended filter: "testsrc2,hue=h=94"
    // becomes "testsrc2=size=1400x1400:rate=1,hue=h=94".
    if (const auto comma = graph.find(','); comma != std::string::npos) {
        extra = graph.substr(comma);
        graph = graph.substr(0, comma);
    }
    graph += "=size=" + size + ":rate=1" + extra;
    const std::string temp = temp_name(final_path);
    // -frames:v 1 stops after one frame, giving a single still image.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", graph,
                                     "-frames:v", "1"};
    if (png) {
        argv.insert(argv.end(), {"-c:v", "png", "-f", "image2", temp});
    } else {
        argv.insert(argv.end(), {"-pix_fmt", "yuvj420p", "-q:v", "4", "-c:v", "mjpeg", "-f", "image2", temp});
    }
    const int rc = run_program(argv);
    std::error_code ec;
    if (rc == 0) fs::rename(temp, final_path, ec);
    fs::remove(temp, ec);
    if (rc != 0) throw std::runtime_error("ffmpeg could not generate " + name + " (exit " + std::to_string(rc) + ")");
}

}  // namespace veltrano::demo
