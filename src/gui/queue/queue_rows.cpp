/*
 * Reads the engine's download statuses, each either an integer percent or a text, into the queue's
 * decisions and display texts. Texts are matched lower-cased: any done token marks an ended entry,
 * only the engine's exact outcome texts or a completed path mark a finished one, and an ended
 * entry that is not finished counts as failed. Further helpers parse a percent from a status,
 * compose a row's track line and quality label, fold the counts into one overall percent, and
 * check a downloaded file on disk by its extension.
 */
#include "gui/queue/queue_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "api/track_record.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace {

// Matched as substrings of the lowered status, so any longer text that contains one of them also
// reads as done.
constexpr std::array<const char*, 8> DONE_TOKENS{"kon",   "done",   "complete", "finished",
                                                 "exists", "already", "napaka",   "error"};

// Rounds halves to even before clamping: 12.5 gives 12, 100.4 gives 100, -3 gives 0.
int clamp_percent(double value) { return std::clamp(round_half_even(value), 0, 100); }

QString text_member(const nlohmann::json& object, const char* key) {
    return QString::fromStdString(track::text(object, key));
}

}  // namespace

std::string status_lower_text(const DownloadStatus& status) {
    // An integer becomes its decimal digits, so callers can run one text search whichever
    // alternative the status holds.
    if (const int* percent = std::get_if<int>(&status)) return std::to_string(*percent);
    return to_lower_ascii(std::get<std::string>(status));
}

bool _is_done_download_status(const std::optional<DownloadStatus>& status) {
    // An integer is a running percent, even 100; only a text can be done. A missing status reads
    // as empty text, which holds no token.
    if (status && std::holds_alternative<int>(*status)) return false;
    const std::string lowered = status ? status_lower_text(*status) : std::string();
    return std::any_of(DONE_TOKENS.begin(), DONE_TOKENS.end(),
                       [&](const char* token) { return lowered.find(token) != std::string::npos; });
}

bool _is_finished_download_status(const std::optional<DownloadStatus>& status, bool has_completed_path) {
    // A completed path settles it before the status is looked at.
    if (has_completed_path) return true;
    const std::string* text = status ? std::get_if<std::string>(&*status) : nullptr;
    // Only the engine's own outcomes: a store or ffmpeg message that happens
    // to say "already" or "exists" is a failure like any other.
    return text != nullptr && (*text == "Done" || *text == "Already downloaded");
}

bool failed_by_status_text(const std::optional<DownloadStatus>& status, bool has_completed_path) {
    // Done by a token but neither with a file nor with an exact outcome text: "Error 404" is done
    // and not finished, so failed; "Done" is not failed.
    return status && _is_done_download_status(status) && !_is_finished_download_status(status, has_completed_path);
}

bool _is_sign_in_refusal(const DownloadStatus& status) {
    // Searches the lowered text, so case does not matter; an integer status is never a refusal.
    return !std::holds_alternative<int>(status) && status_lower_text(status).find("api napaka 401") != std::string::npos;
}

bool _is_transient_download_failure(const DownloadStatus& status) {
    if (std::holds_alternative<int>(status)) return false;
    const std::string lowered = status_lower_text(status);
    // "API napaka 503 na /catalog/...": the store's answer code decides.
    if (const std::size_t at = lowered.find("api napaka "); at != std::string::npos) {
        // Skips the 11 characters of the matched prefix and takes the next three; only the first
        // match is read, and once a code is found it decides alone, even when a time-out word
        // follows. "API napaka 503" is transient, "API napaka 404" is not.
        const std::string code = lowered.substr(at + 11, 3);
        return code.size() == 3 && code[0] == '5' && std::isdigit(static_cast<unsigned char>(code[1])) &&
               std::isdigit(static_cast<unsigned char>(code[2]));
    }
    // Without an answer code, any of these connection words makes the failure transient.
    for (const char* word : {"timeout", "timed out", "time-out", "obstala", "connection reset", "couldn't connect",
                             "could not connect", "connection refused", "recv failure", "send failure",
                             "empty reply"})
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

int round_half_even(double value) {
    // nearbyint under the default rounding mode rounds halves to even.
    return static_cast<int>(std::nearbyint(value));
}

std::optional<int> _extract_percent(const DownloadStatus& status) {
    // An integer passes through clamped: 150 gives 100, -5 gives 0.
    if (const int* percent = std::get_if<int>(&status)) return std::clamp(*percent, 0, 100);
    std::string text = trim(std::get<std::string>(status));
    if (text.empty()) return std::nullopt;
    // A trailing percent sign is dropped and the rest trimmed again: " 42.4 %" becomes "42.4".
    if (text.back() == '%') text = trim(std::string_view(text).substr(0, text.size() - 1));
    // std::from_chars rejects a leading plus, so it is removed first.
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse as one finite number: "42abc", a lone "%" or "nan" give no
    // percent.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    // 42.5 rounds to 42 and 250 clamps to 100.
    return clamp_percent(value);
}

QString _format_download_row_text(const nlohmann::json& track, const QString& fallback_id) {
    const QString artists = QString::fromStdString(track::artists_text(track));
    QString name = text_member(track, "name");
    // A record without a name member shows the fallback id in its place.
    if (!track::member(track, "name")) name = fallback_id;
    const QString mix =
        track::member(track, "mix_name") ? text_member(track, "mix_name") : QStringLiteral("Original Mix");
    const QString title = name + QStringLiteral(" (") + mix + QLatin1Char(')');
    const auto or_dash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    // bpm falls back to a dash only when its member is absent; key and label whenever their text
    // is empty.
    const QString bpm = track::member(track, "bpm") ? text_member(track, "bpm") : QStringLiteral("-");
    const QString key = or_dash(QString::fromStdString(track::named(track, "key")));
    const QString label = or_dash(QString::fromStdString(track::named(track::release(track), "label")));
    // Without artists the line starts at the title, with no leading separator.
    const QString head = artists.isEmpty() ? title : artists + QStringLiteral(" - ") + title;
    return head + QStringLiteral(" | ") + bpm + QStringLiteral(" BPM | ") + key + QStringLiteral(" | ") + label;
}

QString status_display_text(const DownloadStatus& status) {
    if (const int* percent = std::get_if<int>(&status))
        return QString::number(std::clamp(*percent, 0, 100)) + QLatin1Char('%');
    const QString text = QString::fromStdString(std::get<std::string>(status));
    return text.isEmpty() ? QStringLiteral("Queued") : text;
}

QString quality_display_text(const std::string& quality) {
    if (quality == "low") return QStringLiteral("Low (AAC 96k)");
    if (quality == "medium") return QStringLiteral("Medium (AAC 128k)");
    if (quality == "high") return QStringLiteral("High (AAC 256k)");
    if (quality == "lossless") return QStringLiteral("Lossless (FLAC)");
    // Any other name, an empty one included, is shown unchanged.
    return QString::fromStdString(quality);
}

int overall_progress(int waiting, int active, int done, double running_percent_sum) {
    const int total = waiting + active + done;
    // No tracks at all gives 0 instead of dividing by zero.
    if (total <= 0) return 0;
    // Each ended track counts whole, a running percent as a fraction: 1 waiting, 1 active at 50
    // and 2 done give (2 + 0.5) / 4 = 62.5 %, which rounds to 62.
    return clamp_percent((done + running_percent_sum / 100.0) / total * 100.0);
}

QString plural_s(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

std::string lower_extension(const std::string& path) {
    return to_lower_ascii(path_to_utf8(path_from_utf8(path).extension()));
}

bool file_present_as(const std::string& path, const std::string& ext) {
    // ext must be lower-case with its dot, as ".flac"; a wrong or empty path returns before the
    // disk is read.
    if (path.empty() || lower_extension(path) != ext) return false;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of throwing.
    return std::filesystem::is_regular_file(path_from_utf8(expand_user(path)), ec);
}

}  // namespace veltrano
