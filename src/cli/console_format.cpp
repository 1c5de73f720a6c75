/*
 * Text helpers for the console. They cover colouring through a palette that can be switched off,
 * UTF-8 counting, cutting and padding for fixed-width queue rows, a 20-cell progress bar, and
 * swapping control characters for spaces before text is shown. They also give Slovenian messages
 * for transport errors and config damage, and do whitespace splitting and strict integer parsing.
 * queue_line and waiting_queue_line clean a name with printable before they cut and pad it, so the
 * measuring sees the cleaned text.
 */
#include "cli/console_format.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "errors.h"

namespace veltrano::cli {

// With colours off the text comes back bare, without a reset sequence either.
std::string Palette::paint(const char* sequence, const std::string& text) const {
    if (!enabled_) return text;
    return std::string(sequence) + text + RESET;
}

namespace {
bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }
}  // namespace

// Counts code points, not display columns: a lead byte counts 1 and its continuation bytes count
// 0, so the two-byte "Ž" counts 1.
std::size_t utf8_length(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char byte : text) {
        if (!is_continuation(byte)) ++count;
    }
    return count;
}

// Cuts at the lead byte of code point count+1, so a multi-byte character is never split: count 2
// on "aŽb" stops at "b" (byte 3) and returns "aŽ". Shorter text comes back whole.
std::string utf8_cut(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string utf8_pad(const std::string& text, std::size_t width) {
    const std::size_t length = utf8_length(text);
    if (length >= width) return text;
    return text + std::string(width - length, ' ');
}

// Each cell stands for 5 percent, rounded down, so 47 fills 9 cells; values outside 0-100 give an
// empty or a full bar.
std::string progress_bar(int percent) {
    const int filled = std::clamp(percent / 5, 0, 20);
    return std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(20 - filled), '.');
}

std::optional<std::string> queue_line(const std::string& track_name,
                                      const std::variant<int, std::string>& status,
                                      const Palette& palette) {
    // Cut to 35 code points and padded to 37, so for single-width names the bracket or status
    // starts in the same column on every row.
    const std::string name = utf8_pad(utf8_cut(printable(track_name), 35), 37);
    if (const auto* percent = std::get_if<int>(&status)) {
        return palette.paint(CYAN, name + " [" + progress_bar(*percent) + "] " +
                                       std::to_string(*percent) + "%");
    }
    const auto& text = std::get<std::string>(status);
    // A finished track gets no row at all.
    if (text == "Done") return std::nullopt;
    return name + " " + palette.paint(RED, printable(text));
}

std::string waiting_queue_line(const std::string& track_name, const Palette& palette) {
    return utf8_pad(utf8_cut(printable(track_name), 35), 37) + " " + palette.paint(YELLOW, "čaka na prenos");
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20U || byte == 0x7FU) {
            out += ' ';
        } else if (byte == 0xC2U && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80U &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9FU) {
            out += ' ';  // U+0080..U+009F, e.g. the one-character CSI
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string error_text(const std::exception& error) {
    const std::string message = printable(error.what());
    // Only a TransportError gets a prefix naming the failure; Other falls through to the general
    // prefix below.
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    if (!transport) return message;
    switch (transport->reason()) {
        case TransportError::Reason::TimedOut: return "trgovina ni odgovorila pravočasno — " + message;
        case TransportError::Reason::Connection: return "povezava s trgovino ni uspela — " + message;
        case TransportError::Reason::Other: break;
    }
    return "napaka pri povezavi s trgovino — " + message;
}

std::string config_damage_text(ConfigDamage damage) {
    switch (damage) {
        case ConfigDamage::None: return {};
        case ConfigDamage::Unreadable: return "dostop zavrnjen ali napaka pri branju";
        case ConfigDamage::Folder: return "na njenem mestu je mapa";
        case ConfigDamage::TooDeep: return "je pregloboko gnezdena";
        case ConfigDamage::NotJson: return "ni veljaven JSON";
        case ConfigDamage::NotObject: return "ne vsebuje JSON objekta z nastavitvami";
    }
    return {};
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        // A run of blanks is one separator, so leading, trailing or doubled blanks make no empty
        // parts, and text that is all blanks gives an empty list.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

bool all_ascii_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long long parse_int(const std::string& text) {
    const std::string body = trim(text);
    std::size_t pos = 0;
    bool negative = false;
    // The text is trimmed first and one sign at most is taken, so " -12 " gives -12 and "--1"
    // throws.
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) {
        negative = body[pos] == '-';
        ++pos;
    }
    const std::string digits = body.substr(pos);
    if (!all_ascii_digits(digits)) {
        throw std::invalid_argument("neveljavno celo število: '" + text + "'");
    }
    unsigned long long value = 0;
    // The negative limit is one larger, so LLONG_MIN itself can be reached.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                                              : static_cast<unsigned long long>(LLONG_MAX);
    for (char c : digits) {
        const auto digit = static_cast<unsigned long long>(c - '0');
        // The test comes before the multiply, so value never overflows; a longer number saturates,
        // e.g. twenty 9s give LLONG_MAX and not an error.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (negative) {
        // LLONG_MIN cannot be made by negating a long long, so the limit case returns it directly.
        return value == limit ? LLONG_MIN : -static_cast<long long>(value);
    }
    return static_cast<long long>(value);
}

}  // namespace veltrano::cli
