/*
 * Produces waveform points for one track by trying, in order, the caller's cached points, the
 * points in the store's track detail, and the preview audio. For the preview, the address comes
 * from the shared PreviewUrlCache or the API. The bytes are fetched into a temporary file, ffmpeg
 * decodes them to mono WAV, and the WAV peaks are binned and normalised. Temporary names are
 * unique per call and removed on every exit path.
 */
#include "gui/media/waveform_builder.h"

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "api/http_session.h"
#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Removes both temporary files whatever the outcome of a generation.
struct TemporaryFiles {
    std::string audio;
    std::string wav;
    // Errors are ignored because, after an early return, one or both files were never written.
    ~TemporaryFiles() {
        std::error_code ignored;
        fs::remove(path_from_utf8(audio), ignored);
        fs::remove(path_from_utf8(wav), ignored);
    }
};

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path_from_utf8(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// True when ffmpeg ended with exit code 0 within the limit; a child that
// overruns it is ended.
bool run_decoder(const std::vector<std::string>& args, std::chrono::seconds limit) {
    ChildProcess child(args);
    if (const auto code = child.wait_for(limit)) return *code == 0;
    // wait_for gave no exit code because the limit passed; the child then gets 300 ms to end.
    child.end(std::chrono::milliseconds(300));
    return false;
}

}  // namespace

WaveformBuilder::WaveformBuilder(VeltranoAPI& api, std::shared_ptr<PreviewUrlCache> url_cache, std::string cache_dir)
    : api_(api), url_cache_(std::move(url_cache)), cache_dir_(std::move(cache_dir)) {}

std::pair<long long, WaveformPoints> WaveformBuilder::_build_waveform_for_track(
    const nlohmann::json& track, const std::optional<WaveformPoints>& cached) {
    const long long id = track::id(track).value_or(0);
    // A record without a positive id yields id 0 and no points before any network work.
    if (id <= 0) return {0, {}};
    // Cached points are returned even when empty, so such an entry is not rebuilt here.
    if (cached) return {id, *cached};
    if (WaveformPoints points = _download_waveform_from_veltrano(id); !points.empty()) return {id, points};

    // A cached address is reused before asking the API. get_preview_url is not guarded here, so
    // its exceptions reach the caller. The address is stored before generation, so a later build
    // skips the lookup even if this one fails.
    std::string url = url_cache_->get(id).value_or(std::string());
    if (url.empty()) url = api_.get_preview_url(track);
    if (url.empty()) return {id, {}};
    url_cache_->put(id, url);
    return {id, _generate_waveform_from_preview(id, url)};
}

WaveformPoints WaveformBuilder::_download_waveform_from_veltrano(long long track_id) {
    try {
        return _normalize_points(_extract_waveform_points(api_.get_track_detail(track_id)));
    } catch (const std::exception&) {
        return {};
    }
}

std::pair<std::string, std::string> WaveformBuilder::_temporary_paths(long long track_id) const {
    // One counter shared by every builder in the process, atomic so concurrent calls never draw
    // the same number. E.g. track 42 in process 1234 on the seventh call gives
    // preview_42_1234_7.tmp and preview_42_1234_7.wav.
    static std::atomic<unsigned long long> counter{0};
    // The process id keeps two windows of different runs apart in the shared folder.
    const std::string stem = "preview_" + std::to_string(track_id) + "_" +
                             std::to_string(QCoreApplication::applicationPid()) + "_" +
                             std::to_string(++counter);
    const fs::path folder = path_from_utf8(cache_dir_);
    return {path_to_utf8(folder / (stem + ".tmp")), path_to_utf8(folder / (stem + ".wav"))};
}

std::vector<std::string> WaveformBuilder::_decode_args(const std::string& input, const std::string& output) {
    // The input is a downloaded file of unknown content; ffmpeg must not follow
    // addresses a playlist-like body could name, so only local files are readable.
    return {"ffmpeg", "-y", "-protocol_whitelist", "file", "-i", input, "-ac", "1", "-ar", "22050",
            "-f", "wav", output, "-loglevel", "error"};
}

WaveformPoints WaveformBuilder::_generate_waveform_from_preview(long long track_id, const std::string& preview_url) {
    // Only web addresses are fetched; a local path held in the URL cache yields no points.
    if (!is_web_address(preview_url)) return {};
    const auto [audio_path, wav_path] = _temporary_paths(track_id);
    // Declared before the try so the files are removed after every return and exception.
    const TemporaryFiles cleanup{audio_path, wav_path};
    try {
        HttpRequest request;
        request.url = preview_url;
        request.timeout = FETCH_TIMEOUT;
        HttpResponse response = api_.session.perform(request);
        // A failed answer through the API's session is tried once more as a plain request.
        if (response.status >= 400) response = plain_http_request(request);
        if (response.status >= 400 || response.body.empty()) return {};

        std::error_code ignored;
        fs::create_directories(path_from_utf8(cache_dir_), ignored);
        if (!write_bytes(audio_path, response.body)) return {};
        if (!run_decoder(_decode_args(audio_path, wav_path), DECODE_TIME_LIMIT)) return {};

        const std::optional<WavMagnitudes> wav = _read_wav_magnitudes(wav_path);
        if (!wav || wav->magnitudes.empty()) return {};
        // _peak_bins measures against full scale. _normalize_points then rescales to the loudest
        // peak and thins to 520 points, so a quiet preview still fills the height.
        return _normalize_points(_peak_bins(wav->magnitudes, wav->scale), WAVEFORM_POINT_TARGET);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace veltrano
