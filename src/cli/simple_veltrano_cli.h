#pragma once
// SimpleVeltranoCLI: the Slovenian line-oriented console.
//
// Threads: the console thread reads lines and runs every command, including
// the blocking store calls. Transfers run on the Downloader's own four worker
// threads, which never wait on the console, so downloads progress while the
// console waits for input or for the store. Only the console thread writes to
// the output stream.
#include <atomic>
#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/veltrano_api.h"
#include "cli/audio_player.h"
#include "cli/console_format.h"
#include "cli/line_input.h"
#include "config/config_manager.h"
#include "downloader/downloader.h"

namespace veltrano::cli {

inline constexpr int CLI_WORKER_COUNT = 4;
inline constexpr const char* CLI_QUALITY = "lossless";
// Exit status when the console ends with any of its downloads failed.
inline constexpr int CLI_EXIT_DOWNLOADS_FAILED = 2;

struct CliOptions {
    bool color = false;           // ANSI colours in the output
    bool input_is_terminal = false;  // hide the password with the terminal's echo off
    std::string config_path;      // empty: the default config.json
    StoreAddresses addresses;     // empty fields: the run's store addresses
    // Credentials for unattended runs, used instead of the prompts when both are set.
    std::optional<std::string> username;
    std::optional<std::string> password;
    AudioPlayer::Loader vlc_loader = load_vlc_module;
    // How often the end-of-input wait looks at the downloads.
    std::chrono::milliseconds drain_poll{250};
};

class SimpleVeltranoCLI {
public:
    SimpleVeltranoCLI(std::istream& in, std::ostream& out, CliOptions options = {});
    ~SimpleVeltranoCLI();
    SimpleVeltranoCLI(const SimpleVeltranoCLI&) = delete;
    SimpleVeltranoCLI& operator=(const SimpleVeltranoCLI&) = delete;

    // 0 after exit/quit or the end of input, 1 when sign-in failed,
    // CLI_EXIT_DOWNLOADS_FAILED when any download this console queued failed.
    int run();
    // One typed line; false ends the console.
    bool handle_command(const std::string& line);

    void print_sys(const std::string& msg);
    std::string format_track(long long idx, const nlohmann::json& track) const;
    void show_results();
    std::string get_track_name(long long track_id) const;
    std::string help_text() const;

    // The interrupt path: silence() first, so the main thread prints nothing
    // after "Izhod..." (its input may end while transfers are being stopped);
    // then abandon_downloads ends running transfers within `bound`.
    void silence() { silenced_ = true; }
    void abandon_downloads(std::chrono::milliseconds bound);

    int current_page = 1;
    std::string last_query;

    ConfigManager config;
    VeltranoAPI api;
    AudioPlayer player;
    Downloader downloader;

private:
    bool _sign_in();
    void _finish_queued_downloads();
    // Says how many of this console's downloads failed, when any did; the exit status.
    int _report_failed_downloads();
    bool _downloads_pending() const;
    // Queues the tracks in lossless quality, in list order; the number queued.
    // Queues the tracks that can be downloaded; pre-orders are left out with one line.
    std::size_t _queue_tracks(const JsonList& tracks);
    // An index into `tracks`, when valid.
    static std::optional<std::size_t> _valid_index(long long idx, const JsonList& tracks);
    // The current result at `idx`; says "Neveljaven indeks pesmi." when there is none.
    std::optional<nlohmann::json> _chosen_result(long long idx);

    void cmd_search(const std::string& args);
    void cmd_next();
    void cmd_playlists();
    void cmd_mydownloads();
    void cmd_addtoplaylist(const std::string& args);
    void cmd_play(const std::string& args);
    void cmd_vol(const std::string& args);
    void cmd_dlfull(const std::string& args);
    void cmd_dltop(const std::string& args);
    void cmd_dl(const std::string& args);
    void cmd_dlall();
    void cmd_queue();

    void _line(const std::string& text = "");
    std::string _paint(const char* sequence, const std::string& text) const;

    std::ostream& out_;
    CliOptions options_;
    Palette palette_;
    LineInput input_;
    // Track ids in the order this console queued them; the status listing
    // follows it (the engine's map is ordered by id).
    std::vector<long long> queued_order_;
    std::set<long long> queued_ids_;
    // Pre-orders the last _queue_tracks left out.
    std::size_t preorders_left_out_ = 0;
    std::atomic<bool> silenced_{false};
};

}  // namespace veltrano::cli
