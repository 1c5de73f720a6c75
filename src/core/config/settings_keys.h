#pragma once
// Every key of config.json with the value a reader uses when it is absent.
// Front ends read names and defaults from here, never from their own copies.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

namespace veltrano {

struct TextSetting {
    const char* key;
    const char* fallback;
};
struct BoolSetting {
    const char* key;
    bool fallback;
};
struct ShortcutSetting {
    const char* key;
    const char* default_sequence;
};

namespace settings {

// client_id is read without a fallback: a file that lacks it gives no client id.
inline constexpr const char* CLIENT_ID = "client_id";
// Default: DEFAULT_DL_FOLDER.
inline constexpr const char* DOWNLOAD_FOLDER = "download_folder";

inline constexpr TextSetting TRACK_EXISTS{"track_exists", "duplicate"};
inline constexpr TextSetting KEY_SYSTEM{"key_system", "standard"};
inline constexpr TextSetting DOWNLOAD_SUBFOLDER_TEMPLATE{"download_subfolder_template", ""};
inline constexpr TextSetting TRACK_FILENAME_TEMPLATE{"track_filename_template",
                                                     "{artists} - {name} ({mix_name}) [{id}]"};
inline constexpr TextSetting RELEASE_DIRECTORY_TEMPLATE{"release_directory_template", "{label}/{name} ({year})"};
inline constexpr TextSetting PLAYLIST_DIRECTORY_TEMPLATE{"playlist_directory_template", "Playlists/{name}"};
inline constexpr TextSetting CHART_DIRECTORY_TEMPLATE{"chart_directory_template", "Charts/{name}"};
inline constexpr TextSetting ARTIST_DIRECTORY_TEMPLATE{"artist_directory_template", "Artists/{name}"};
inline constexpr TextSetting LABEL_DIRECTORY_TEMPLATE{"label_directory_template", "Labels/{name}"};
// Absent: the default mapping text of the tag mapper, for the engine and the
// Settings page alike; read it through _tag_mappings_text (downloader.h).
inline constexpr TextSetting TAG_MAPPINGS_TEXT{"tag_mappings_text", ""};
inline constexpr TextSetting DOWNLOAD_QUALITY_LEVEL{"download_quality_level", "4"};
inline constexpr TextSetting STARTUP_WINDOW_MODE{"startup_window_mode", "adaptive"};
inline constexpr TextSetting STARTUP_WINDOW_GEOMETRY{"startup_window_geometry", ""};

// Vocabularies of the text settings that hold one of a few words.
inline constexpr std::array<const char*, 4> TRACK_EXISTS_POLICIES{"duplicate", "skip", "update", "overwrite"};
inline constexpr std::array<const char*, 4> KEY_SYSTEMS{"standard", "standard-short", "openkey", "camelot"};

inline constexpr BoolSetting AUTO_START_QUEUE_ON_ADDED{"auto_start_queue_on_added", false};
inline constexpr BoolSetting SHOW_QUEUE_TOASTS{"show_queue_toasts", true};
inline constexpr BoolSetting ALLOW_OS_NOTIFICATIONS{"allow_os_notifications", true};
inline constexpr BoolSetting CONFIRM_QUEUE_DESTRUCTIVE_ACTIONS{"confirm_queue_destructive_actions", true};
inline constexpr BoolSetting OPEN_FOLDER_AFTER_QUEUE_COMPLETE{"open_folder_after_queue_complete", false};
inline constexpr BoolSetting SHOW_PLAYLIST_PREVIEW_BEFORE_QUEUE{"show_playlist_preview_before_queue", true};
// The window brings back the queue it saved in queue.json (waiting and running entries).
inline constexpr BoolSetting RESTORE_QUEUE_ON_START{"restore_queue_on_start", true};
// A download that failed for a passing reason (time-out, reset connection, a 5xx answer) is queued again
// by itself, a few times, with a growing wait; never after a refusal (4xx).
inline constexpr BoolSetting AUTO_RETRY_TRANSIENT_FAILURES{"auto_retry_transient_failures", true};
// Queueing the tracks of a playlist, release or chart link leaves an .m3u8 of them in the download folder.
inline constexpr BoolSetting WRITE_PLAYLIST_FILES{"write_playlist_files", true};

inline constexpr ShortcutSetting SHORTCUT_SEARCH_FOCUS{"shortcut_search_focus", "Ctrl+F"};
inline constexpr ShortcutSetting SHORTCUT_URL_INPUT{"shortcut_url_input", "Ctrl+L"};
inline constexpr ShortcutSetting SHORTCUT_NAV_SEARCH{"shortcut_nav_search", "Ctrl+1"};
inline constexpr ShortcutSetting SHORTCUT_NAV_QUEUE{"shortcut_nav_queue", "Ctrl+2"};
inline constexpr ShortcutSetting SHORTCUT_NAV_DOWNLOADED{"shortcut_nav_downloaded", "Ctrl+3"};
inline constexpr ShortcutSetting SHORTCUT_NAV_SETTINGS{"shortcut_nav_settings", "Ctrl+4"};
inline constexpr ShortcutSetting SHORTCUT_QUEUE_SELECTED{"shortcut_queue_selected", "Ctrl+Return"};
inline constexpr ShortcutSetting SHORTCUT_QUEUE_ALL{"shortcut_queue_all", "Ctrl+Shift+Return"};
inline constexpr ShortcutSetting SHORTCUT_RESET_COLUMNS{"shortcut_reset_columns", "Ctrl+Shift+R"};
inline constexpr ShortcutSetting SHORTCUT_PREVIEW_PLAY{"shortcut_preview_play", "Ctrl+P"};
inline constexpr ShortcutSetting SHORTCUT_SELECT_ALL_ROWS{"shortcut_select_all_rows", "Ctrl+A"};
inline constexpr ShortcutSetting SHORTCUT_INVERT_SELECTION{"shortcut_invert_selection", "Ctrl+I"};
inline constexpr ShortcutSetting SHORTCUT_CLEAR_SELECTION{"shortcut_clear_selection", "Escape"};
inline constexpr ShortcutSetting SHORTCUT_REMOVE_SELECTED_QUEUE{"shortcut_remove_selected_queue", "Delete"};
inline constexpr ShortcutSetting SHORTCUT_REMOVE_SELECTED_QUEUE_ALT{"shortcut_remove_selected_queue_alt",
                                                                    "Backspace"};
inline constexpr ShortcutSetting SHORTCUT_RETRY_FAILED{"shortcut_retry_failed", "Ctrl+R"};

// The sixteen shortcut settings in the order of the Settings page.
inline constexpr std::array<ShortcutSetting, 16> SHORTCUTS{
    SHORTCUT_SEARCH_FOCUS,    SHORTCUT_URL_INPUT,        SHORTCUT_NAV_SEARCH,
    SHORTCUT_NAV_QUEUE,       SHORTCUT_NAV_DOWNLOADED,   SHORTCUT_NAV_SETTINGS,
    SHORTCUT_QUEUE_SELECTED,  SHORTCUT_QUEUE_ALL,        SHORTCUT_RESET_COLUMNS,
    SHORTCUT_PREVIEW_PLAY,    SHORTCUT_SELECT_ALL_ROWS,  SHORTCUT_INVERT_SELECTION,
    SHORTCUT_CLEAR_SELECTION, SHORTCUT_REMOVE_SELECTED_QUEUE, SHORTCUT_REMOVE_SELECTED_QUEUE_ALT,
    SHORTCUT_RETRY_FAILED,
};

}  // namespace settings

// Stored `download_quality_level` → quality name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> DOWNLOAD_QUALITY_LEVEL_TO_KEY{{
    {"0", "low"},
    {"1", "medium"},
    {"2", "high"},
    {"3", "lossless"},
    {"4", "lossless"},
}};

// Readers compare vocabulary settings trimmed and lower-cased.
inline std::string trimmed_lower(std::string_view text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Any level outside the table reads as "4" (lossless).
inline std::string quality_for_download_level(std::string_view level) {
    const std::string wanted = trimmed_lower(level);
    for (const auto& [stored, quality] : DOWNLOAD_QUALITY_LEVEL_TO_KEY) {
        if (stored == wanted) return std::string(quality);
    }
    return "lossless";
}

// "duplicate", "skip", "update" or "overwrite"; "error" and anything unknown
// read as "duplicate".
inline std::string track_exists_policy(std::string_view value) {
    const std::string policy = trimmed_lower(value);
    if (policy == "skip" || policy == "update" || policy == "overwrite") return policy;
    return "duplicate";
}

// The window's start-up modes; the first is the default.
inline constexpr std::array<std::string_view, 3> STARTUP_WINDOW_MODES{"adaptive", "maximized", "remember"};

// One of STARTUP_WINDOW_MODES; anything else reads as "adaptive".
inline std::string startup_window_mode(std::string_view value) {
    const std::string mode = trimmed_lower(value);
    for (std::string_view known : STARTUP_WINDOW_MODES)
        if (mode == known) return mode;
    return std::string(STARTUP_WINDOW_MODES.front());
}

}  // namespace veltrano
