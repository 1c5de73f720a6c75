#include "downloader/downloader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "config/constants.h"
#include "config/settings_keys.h"
#include "downloader/cover_art.h"
#include "downloader/download_journal.h"
#include "downloader/ffmpeg_command.h"
#include "downloader/file_check.h"
#include "downloader/mp4_tags.h"
#include "downloader/output_naming.h"
#include "downloader/temporaries.h"
#include "errors.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Thrown inside a worker when the engine is stopping; never recorded as a status.
struct Cancelled {};

// An error of an auxiliary thread, with the kind decided there, where the
// original exception was still known.
struct AuxError : VeltranoError {
    AuxError(const std::string& message, FailureKind k, int status)
        : VeltranoError(message), kind(k), http_status(status) {}
    FailureKind kind;
    int http_status;
};

// Time a stopping ffmpeg gets between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds kTerminateGrace{300};

std::string lower_trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) return {};
    std::string out = s.substr(b, s.find_last_not_of(" \t\n\r\f\v") - b + 1);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string setting_text(const ConfigManager& config, const TextSetting& setting) {
    const ConfigValue value = config.get(setting.key);
    if (value.is_null()) return setting.fallback;
    if (value.is_string()) return value.get<std::string>();
    // A list or an object is no template or policy: its JSON text would become a name.
    if (value.is_structured()) return setting.fallback;
    return value.dump();
}

void remove_quietly(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path_from_utf8(path), ec);
}

// Moves a finished file into place. Without `replace` an existing file is
// never touched: false is returned and the caller picks another name.
bool move_into_place(const std::string& from, const std::string& to, bool replace) {
    const fs::path source = path_from_utf8(from);
    const fs::path target = path_from_utf8(to);
    if (replace) {
        if (const std::error_code ec = move_file_replacing(from, to))
            throw fs::filesystem_error("cannot move file", source, target, ec);
        return true;
    }
#ifdef _WIN32
    if (MoveFileExW(source.c_str(), target.c_str(), 0)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw fs::filesystem_error("cannot move file", source, target,
                               std::error_code(static_cast<int>(error), std::system_category()));
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS) {  // file system without renameat2 flags
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST) return false;
    }
    throw fs::filesystem_error("cannot move file", source, target, std::error_code(errno, std::generic_category()));
#endif
}

}  // namespace

struct Downloader::Impl {
    Impl(VeltranoAPI& a, ConfigManager& c) : api(a), config(c) {}

    VeltranoAPI& api;
    ConfigManager& config;

    mutable std::mutex maps_mutex;  // active, completed, failed
    // Held shared for the length of every callback call: replacing the
    // callback waits until no call of the old one is in flight.
    std::shared_mutex callback_mutex;
    std::map<long long, DownloadStatus> active;
    std::map<long long, std::string> completed;
    std::map<long long, DownloadFailure> failed;
    // Written under maps_mutex, read without it (change_count).
    std::atomic<std::uint64_t> changes{0};
    CompletionCallback callback;

    mutable std::mutex folder_mutex;  // folder, ffmpeg_program, stall_timeout_seconds, swept, journal
    std::string folder;
    std::string journal;
    std::string ffmpeg_program = "ffmpeg";
    int stall_timeout_seconds = 30;
    // Folders already cleared of temporaries that dead processes left.
    std::set<std::string> swept;

    struct Item {
        json track;
        std::string quality;
    };
    mutable std::mutex queue_mutex;
    std::condition_variable_any queue_cv;
    std::deque<Item> queue;
    bool started = false;
    bool stopping = false;

    std::atomic<std::size_t> running{0};
    std::stop_source stop_source;
    std::vector<std::thread> workers;
    std::mutex live_mutex;
    std::condition_variable live_cv;
    int live = 0;

    // Auxiliary threads for blocking calls (store address, cover fetch,
    // embedding). A stopping worker abandons them; they are joined at
    // destruction, bounded by their own time-outs.
    struct Aux {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex aux_mutex;
    std::vector<Aux> aux;

    // --- maps ---
    // Caller holds maps_mutex.
    void changed() { changes.fetch_add(1, std::memory_order_release); }
    void set_status(const std::optional<long long>& id, DownloadStatus status) {
        if (!id) return;
        std::lock_guard lock(maps_mutex);
        // ffmpeg reports the same percent many times: only a new value is a change.
        auto [at, inserted] = active.try_emplace(*id, status);
        if (!inserted && at->second == status) return;
        if (!inserted) at->second = std::move(status);
        changed();
    }
    void set_failure(const std::optional<long long>& id, DownloadFailure failure) {
        if (!id) return;
        std::lock_guard lock(maps_mutex);
        active[*id] = failure.message;
        failed[*id] = std::move(failure);
        changed();
    }
    void set_failure(const std::optional<long long>& id, FailureKind kind, const std::string& message,
                     int http_status = 0) {
        set_failure(id, _make_failure(kind, message, http_status));
    }
    // A new transfer: no earlier outcome of the track stays.
    void begin(const std::optional<long long>& id) {
        if (!id) return;
        std::lock_guard lock(maps_mutex);
        active[*id] = 0;
        completed.erase(*id);
        failed.erase(*id);
        changed();
    }
    void set_completed(const std::optional<long long>& id, const std::string& path) {
        if (!id) return;
        std::lock_guard lock(maps_mutex);
        completed[*id] = path;
        changed();
    }
    std::string dl_folder() const {
        std::lock_guard lock(folder_mutex);
        return folder;
    }

    void _emit_completed(const json& track, const std::string& path) {
        std::shared_lock lock(callback_mutex);
        if (!callback) return;
        try {
            callback(track, path);
        } catch (...) {
            // The callback's failure is the front end's; the transfer stays done.
        }
    }

    // Runs `fn` on an auxiliary thread and waits for it unless the engine
    // stops. When abandoned, `cleanup` runs on the result once it arrives.
    template <class T>
    T run_aux(std::function<T()> fn, std::stop_token stop, std::function<void(T&)> cleanup = {}) {
        struct State {
            std::mutex m;
            std::condition_variable_any cv;
            std::optional<T> value;
            std::optional<std::string> error;
            FailureKind kind = FailureKind::Other;
            int http_status = 0;
            bool done = false;
            bool abandoned = false;
        };
        auto state = std::make_shared<State>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([state, finished, fn = std::move(fn), cleanup] {
            // Only the message crosses threads: the caller needs nothing else,
            // and exception objects shared between threads outlive their catch.
            std::optional<T> value;
            std::optional<std::string> error;
            FailureKind kind = FailureKind::Other;
            int http_status = 0;
            try {
                value = fn();
            } catch (const std::exception& e) {
                error = e.what();
                kind = _failure_kind_of(e, &http_status);
            } catch (...) {
                error = "neznana napaka";
            }
            bool abandoned;
            {
                std::lock_guard lock(state->m);
                abandoned = state->abandoned;
                if (!abandoned) {
                    state->value = std::move(value);
                    state->error = error;
                    state->kind = kind;
                    state->http_status = http_status;
                    state->done = true;
                }
                state->cv.notify_all();
            }
            if (abandoned && value && cleanup) cleanup(*value);
            finished->store(true);
        });
        {
            std::lock_guard lock(aux_mutex);
            // Join auxiliary threads that have ended, so the list stays short.
            for (auto it = aux.begin(); it != aux.end();) {
                if (it->finished->load()) {
                    it->thread.join();
                    it = aux.erase(it);
                } else {
                    ++it;
                }
            }
            aux.push_back({std::move(thread), finished});
        }
        std::unique_lock lock(state->m);
        // Polled for a stop rather than a stop-token wait (see the worker).
        while (!state->done) {
            if (stop.stop_requested()) {
                state->abandoned = true;
                throw Cancelled{};
            }
            state->cv.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (state->error) throw AuxError(*state->error, state->kind, state->http_status);
        return std::move(*state->value);
    }

    // The first time the engine works in a folder, the temporaries of
    // processes that are gone go (a killed front end leaves them behind).
    void sweep_once(const std::string& dir) {
        {
            std::lock_guard lock(folder_mutex);
            if (!swept.insert(dir).second) return;
        }
        _remove_stale_temporaries(dir);
    }

    struct FfmpegRun {
        int code = 0;
        TransferReport report;
        std::optional<FfmpegProblem> problem;  // first read or write failure ffmpeg logged
        std::string last_log_line;             // the last other line, for an exit without a known cause
    };

    void worker(std::stop_token stop);
    void _process_download(const json& track, const std::string& quality, std::stop_token stop);
    FfmpegRun run_ffmpeg(const FfmpegTransfer& transfer, const std::optional<long long>& id, long long total_ms,
                         std::stop_token stop);
};

void Downloader::Impl::worker(std::stop_token stop) {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(queue_mutex);
            // The engine's own flag, not a stop-token wait: those hung at
            // stop under the Windows (MinGW) thread library.
            queue_cv.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping || queue.empty()) break;
            item = std::move(queue.front());
            queue.pop_front();
            running.fetch_add(1);
        }
        const std::optional<long long> id = track::id(item.track);
        try {
            _process_download(item.track, item.quality, stop);
        } catch (const Cancelled&) {
        } catch (const AuxError& e) {
            if (!stop.stop_requested()) set_failure(id, e.kind, "Napaka: " + std::string(e.what()), e.http_status);
        } catch (const std::exception& e) {
            int http_status = 0;
            const FailureKind kind = _failure_kind_of(e, &http_status);
            if (!stop.stop_requested()) set_failure(id, kind, "Napaka: " + std::string(e.what()), http_status);
        } catch (...) {
            if (!stop.stop_requested()) set_failure(id, FailureKind::Other, "Napaka: neznana napaka");
        }
        running.fetch_sub(1);
    }
    std::lock_guard lock(live_mutex);
    --live;
    live_cv.notify_all();
}

void Downloader::Impl::_process_download(const json& track, const std::string& quality, std::stop_token stop) {
    const std::optional<long long> id = track::id(track);
    if (!id) return;  // only tracks with an integer id can be queued
    begin(id);

    const QualityRow& row = quality_row(quality);
    const std::string folder = dl_folder();
    const std::string existing = _existing_download_path(track, row.ext, folder);
    std::string policy = lower_trim(setting_text(config, settings::TRACK_EXISTS));
    if (policy == "error") policy = "duplicate";

    if (!existing.empty() && policy == "skip") {
        set_completed(id, existing);
        set_status(id, std::string("Already downloaded"));
        _emit_completed(track, existing);
        return;
    }

    std::string location;
    try {
        VeltranoAPI* api_ptr = &api;
        const long long track_id = *id;
        const std::string dl = row.dl;
        location = run_aux<std::string>([api_ptr, track_id, dl] { return api_ptr->get_track_download_location(track_id, dl); },
                                        stop);
    } catch (const Cancelled&) {
        throw;
    } catch (const AuxError& e) {
        FailureKind kind = e.kind;
        // The store refuses a pre-order's address; the track record says why.
        if (kind == FailureKind::StoreRefused && e.http_status == 403 && _track_is_preorder(track))
            kind = FailureKind::PreOrder;
        set_failure(id, kind, "Napaka pri URL: " + std::string(e.what()), e.http_status);
        return;
    }
    // ffmpeg opens whatever it is given: only web addresses from the store.
    if (!is_web_address(location)) {
        set_failure(id, FailureKind::Other,
                    "Napaka pri URL: naslov za prenos ni spletni naslov (dovoljena sta le http in https)");
        return;
    }

    std::string title = track::text(track, "name");
    if (title.empty()) title = "Track";
    const std::string artists = track::artists_text(track);
    const std::string album = track::text(track::release(track), "name");

    const bool replace = !existing.empty() && (policy == "update" || policy == "overwrite");
    const TemplateContext context = _template_context(track);
    std::string base;
    std::string output_folder;
    std::string output;
    if (replace) {
        output = existing;
    } else {
        base = _output_base_name(setting_text(config, settings::TRACK_FILENAME_TEMPLATE), context);
        output_folder =
            absolute_path(_output_folder(folder, setting_text(config, settings::DOWNLOAD_SUBFOLDER_TEMPLATE), context));
        fs::create_directories(path_from_utf8(output_folder));
        output = _free_path(output_folder, base, row.ext);
        _ensure_inside_folder(folder, output);
    }
    sweep_once(absolute_path(folder));
    sweep_once(path_to_utf8(path_from_utf8(output).parent_path()));
    const TagPairs tags = _metadata_from_mapping(track, row.ext, _parse_tag_mappings(_tag_mappings_text(config)));

    const json track_copy = track;
    const std::string cover = run_aux<std::string>([track_copy, folder, pages = StorePages{WEB_BASE_URL(), api.web_domain()}] {
        return _download_cover(track_copy, folder, pages);
    },
                                                   stop, [](std::string& path) { remove_quietly(path); });
    const std::string temp = _temporary_output_path(output, *id);
    // From here on the cover file and an unfinished output go, whatever happens.
    struct Cleanup {
        std::string cover, temp;
        void now() const {
            remove_quietly(cover);
            remove_quietly(temp);
        }
        ~Cleanup() { now(); }
    } cleanup{cover, temp};
    // A failure is reported once its files are gone, so a reader of the status never sees them.
    const auto fail = [&](FailureKind kind, const std::string& status, int http_status = 0) {
        cleanup.now();
        set_failure(id, kind, status, http_status);
    };

    FfmpegTransfer transfer;
    {
        std::lock_guard lock(folder_mutex);
        transfer.program = ffmpeg_program;
        transfer.stall_timeout_seconds = stall_timeout_seconds;
    }
    transfer.overwrite = replace;
    transfer.input_url = location;
    // Only a JPEG or PNG is ever attached (the fetch keeps nothing else): other
    // bytes would fail the transfer or become the file's picture.
    const bool attachable = cover.ends_with(".jpg") || cover.ends_with(".png");
    transfer.cover_path = attachable ? cover : std::string();
    transfer.tags = tags;
    transfer.title = title;
    transfer.artists = artists;
    transfer.album = album;
    transfer.container = _container_for(row.ext);
    transfer.output_path = temp;

    std::string embed_cover = transfer.cover_path;
    FfmpegRun run = run_ffmpeg(transfer, id, track::length_ms(track), stop);
    // Not when the store's side failed: that would only ask the address once more.
    if (run.code != 0 && !transfer.cover_path.empty() && run.report.muxed_ms <= 0 &&
        !(run.problem && run.problem->input)) {
        // An image ffmpeg cannot read ("No JPEG data found in image") fails the
        // run before any audio is copied. A cover never fails a transfer: once
        // more without it.
        remove_quietly(temp);
        transfer.cover_path.clear();
        embed_cover.clear();
        run = run_ffmpeg(transfer, id, track::length_ms(track), stop);
    }
    const std::string stalled_text =
        "Napaka: povezava za prenos je obstala (" + std::to_string(transfer.stall_timeout_seconds) + " s brez podatkov)";
    if (run.code != 0) {
        // The exit code alone says nothing; ffmpeg's own line says what failed.
        const std::string code_text = "FFmpeg error (" + std::to_string(run.code) + ")";
        if (run.problem) {
            fail(run.problem->kind, run.problem->stalled ? stalled_text : code_text + ": " + run.problem->line,
                 run.problem->http_status);
        } else if (run.code < 0) {
            // Ended by a signal from outside (a kill, the system short of memory):
            // its last line is only a progress figure.
            fail(FailureKind::Other,
                 code_text + ": ffmpeg je bil ustavljen od zunaj (signal " + std::to_string(-run.code) + ")");
        } else {
            fail(FailureKind::Other, run.last_log_line.empty() ? code_text : code_text + ": " + run.last_log_line);
        }
        return;
    }
    // Exit code 0 is not enough: ffmpeg 5.1 ends with 0 after a failed write
    // of the file's end, after a reset or cut connection and after a stalled input.
    if (run.problem) {
        const std::string text = run.problem->stalled ? stalled_text
                                 : run.problem->input ? "Napaka: povezava za prenos je bila prekinjena: " + run.problem->line
                                                      : "Napaka: ffmpeg ni zapisal cele datoteke: " + run.problem->line;
        fail(run.problem->kind, text, run.problem->http_status);
        return;
    }
    if (!embed_cover.empty() || row.ext == ".m4a") {
        std::string write_error;
        try {
            const std::string ext = row.ext;
            write_error = run_aux<std::string>(
                [temp, embed_cover, ext, tags] {
                    try {
                        if (ext == ".m4a") _write_dropped_mp4_tags(temp, tags);
                        _embed_cover_art_as(temp, embed_cover, ext);
                    } catch (const MetadataWriteError& e) {
                        return std::string(e.what());
                    } catch (...) {
                        // The audio and ffmpeg's own tags and cover are in place; an
                        // unusable cover or tag is not worth losing the transfer for.
                    }
                    return std::string();
                },
                stop);
        } catch (const Cancelled&) {
            throw;
        }
        if (!write_error.empty()) {
            fail(FailureKind::Other, "Napaka: zapis oznak ni uspel: " + write_error);
            return;
        }
    }
    if (stop.stop_requested()) throw Cancelled{};
    // The folder removed while ffmpeg wrote into it: the file check would only
    // say the file is no audio file.
    {
        const fs::path target = path_from_utf8(output).parent_path();
        std::error_code ec;
        if (!fs::is_directory(target, ec)) {
            fail(FailureKind::FolderNotWritable,
                 "Napaka: mapa za prenos je med prenosom izginila: " + path_to_utf8(target));
            return;
        }
    }
    // Nothing replaces a file (or counts as "Done") before it proves whole.
    if (const std::string why = _incomplete_reason(temp, row.ext, run.report); !why.empty()) {
        fail(FailureKind::FileCheckFailed, "Napaka: " + why);
        return;
    }
    const std::string journal_path = [this] {
        std::lock_guard lock(folder_mutex);
        return journal;
    }();
    for (;;) {
        // Before the name appears: a kill between the rename and the front
        // end's history record must still leave the file recognisable.
        if (!journal_path.empty()) _append_download_journal(journal_path, *id, output, track);
        if (move_into_place(temp, output, replace)) break;
        // Another transfer took the name meanwhile: next free counter.
        output = _free_path(output_folder, base, row.ext);
    }
    // The cover goes before "Done", so a reader of the status never sees it.
    remove_quietly(cleanup.cover);
    set_completed(id, output);
    set_status(id, std::string("Done"));
    _emit_completed(track, output);
}

Downloader::Impl::FfmpegRun Downloader::Impl::run_ffmpeg(const FfmpegTransfer& transfer,
                                                         const std::optional<long long>& id, long long total_ms,
                                                         std::stop_token stop) {
    FfmpegRun run;
    // Its error log shares the pipe with the progress lines.
    ChildProcess child(_ffmpeg_args(transfer), ChildStderr::MergeIntoOutput);
    while (auto line = child.read_line(stop)) {
        const std::string text = _utf8_clean(*line);
        if (const auto micros = _progress_micros(text)) {
            run.report.muxed_ms = *micros / 1000;
            if (const auto percent = _progress_percent(text, total_ms)) set_status(id, *percent);
        } else if (trim_view(text) == "progress=end") {
            run.report.finished = true;
        } else if (!_is_progress_line(text) && !trim_view(text).empty()) {
            if (!run.problem) run.problem = _ffmpeg_log_problem(text);
            run.last_log_line = _ffmpeg_log_text(text);
        }
    }
    for (;;) {
        if (stop.stop_requested()) {
            child.end(kTerminateGrace);
            throw Cancelled{};
        }
        if (const auto code = child.wait_for(std::chrono::milliseconds(50))) {
            run.code = *code;
            return run;
        }
    }
}

std::string _existing_download_path(const json& track, const std::string& extension, const std::string& folder) {
    try {
        const std::optional<long long> id = track::id(track);
        const std::string id_text = id ? std::to_string(*id) : track::text(track, "id");
        const fs::path root = path_from_utf8(folder);
        if (id_text.empty() || folder.empty() || !fs::is_directory(root)) return {};
        const std::string token = "[" + id_text + "]";
        auto lower = [](std::string s) {
            for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        const std::string want = lower(extension);
        // Top-down walk: the files of a folder before its subfolders, so a
        // copy nearer the download folder wins. Linked folders are not entered;
        // a subfolder we may not read is passed over.
        std::vector<fs::path> pending{root};
        while (!pending.empty()) {
            const fs::path dir = std::move(pending.back());
            pending.pop_back();
            std::vector<fs::path> subfolders;
            std::error_code ec;
            fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
            if (ec) {
                if (dir == root) return {};
                continue;
            }
            for (const fs::directory_entry& entry : it) {
                if (entry.is_directory() && !entry.is_symlink()) {
                    subfolders.push_back(entry.path());
                    continue;
                }
                if (!entry.is_regular_file()) continue;
                const fs::path& p = entry.path();
                if (lower(path_to_utf8(p.extension())) != want) continue;
                if (path_to_utf8(p.stem()).find(token) != std::string::npos) return path_to_utf8(p);
            }
            pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
        }
    } catch (...) {
    }
    return {};
}

// --- Downloader ---

Downloader::Downloader(VeltranoAPI& api, ConfigManager& config) : impl_(std::make_unique<Impl>(api, config)) {
    impl_->folder = config.get_string(settings::DOWNLOAD_FOLDER, DEFAULT_DL_FOLDER());
}

Downloader::~Downloader() {
    stop(std::chrono::milliseconds(2000));
    for (auto& t : impl_->workers)
        if (t.joinable()) t.join();
    std::lock_guard lock(impl_->aux_mutex);
    for (auto& a : impl_->aux)
        if (a.thread.joinable()) a.thread.join();
}

void Downloader::start(int worker_count) {
    std::lock_guard lock(impl_->queue_mutex);
    if (impl_->started || impl_->stopping) return;
    impl_->started = true;
    const int n = std::max(1, worker_count);
    {
        std::lock_guard live_lock(impl_->live_mutex);
        impl_->live = n;
    }
    for (int i = 0; i < n; ++i)
        impl_->workers.emplace_back([impl = impl_.get(), stop = impl_->stop_source.get_token()] { impl->worker(stop); });
}

void Downloader::enqueue(const nlohmann::json& track, const std::string& quality) {
    {
        std::lock_guard lock(impl_->queue_mutex);
        if (impl_->stopping) return;
        impl_->queue.push_back({track, quality});
    }
    impl_->queue_cv.notify_one();
}

bool Downloader::stop(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        std::lock_guard lock(impl_->queue_mutex);
        impl_->stopping = true;
        impl_->queue.clear();  // items not yet taken are dropped
    }
    impl_->stop_source.request_stop();
    impl_->queue_cv.notify_all();
    std::unique_lock lock(impl_->live_mutex);
    if (!impl_->live_cv.wait_until(lock, deadline, [&] { return impl_->live == 0; })) return false;
    lock.unlock();
    for (auto& t : impl_->workers)
        if (t.joinable()) t.join();
    return true;
}

std::map<long long, DownloadStatus> Downloader::active_downloads() const {
    std::lock_guard lock(impl_->maps_mutex);
    return impl_->active;
}

std::optional<DownloadStatus> Downloader::status(long long track_id) const {
    std::lock_guard lock(impl_->maps_mutex);
    const auto it = impl_->active.find(track_id);
    if (it == impl_->active.end()) return std::nullopt;
    return it->second;
}

std::map<long long, std::string> Downloader::completed_paths() const {
    std::lock_guard lock(impl_->maps_mutex);
    return impl_->completed;
}

std::optional<DownloadFailure> Downloader::failure(long long track_id) const {
    std::lock_guard lock(impl_->maps_mutex);
    const auto it = impl_->failed.find(track_id);
    if (it == impl_->failed.end()) return std::nullopt;
    return it->second;
}

std::map<long long, DownloadFailure> Downloader::failures() const {
    std::lock_guard lock(impl_->maps_mutex);
    return impl_->failed;
}

DownloadSnapshot Downloader::snapshot() const {
    std::lock_guard lock(impl_->maps_mutex);
    return {impl_->active, impl_->completed, impl_->failed, impl_->changes.load(std::memory_order_relaxed)};
}

std::uint64_t Downloader::change_count() const { return impl_->changes.load(std::memory_order_acquire); }

void Downloader::forget(long long track_id) {
    std::lock_guard lock(impl_->maps_mutex);
    const std::size_t erased =
        impl_->active.erase(track_id) + impl_->completed.erase(track_id) + impl_->failed.erase(track_id);
    if (erased > 0) impl_->changed();
}

std::size_t Downloader::queued() const {
    std::lock_guard lock(impl_->queue_mutex);
    return impl_->queue.size();
}

std::size_t Downloader::running() const { return impl_->running.load(); }

void Downloader::set_completion_callback(CompletionCallback callback) {
    std::unique_lock lock(impl_->callback_mutex);
    impl_->callback = std::move(callback);
}

std::string Downloader::dl_folder() const { return impl_->dl_folder(); }

void Downloader::set_ffmpeg_program(const std::string& program) {
    std::lock_guard lock(impl_->folder_mutex);
    impl_->ffmpeg_program = program;
}

void Downloader::set_stall_timeout(std::chrono::seconds timeout) {
    std::lock_guard lock(impl_->folder_mutex);
    impl_->stall_timeout_seconds = static_cast<int>(std::max<long long>(1, timeout.count()));
}

void Downloader::set_journal_path(const std::string& path) {
    std::lock_guard lock(impl_->folder_mutex);
    impl_->journal = path;
}

void Downloader::set_dl_folder(const std::string& folder) {
    std::lock_guard lock(impl_->folder_mutex);
    impl_->folder = folder;
}

std::string _tag_mappings_text(const ConfigManager& config) {
    const ConfigValue value = config.get(settings::TAG_MAPPINGS_TEXT.key);
    if (value.is_null()) return _default_tag_mappings_text();
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace veltrano
