#pragma once
// Text building blocks of the console: ANSI colours, UTF-8 aware cutting and
// padding, the 20-cell progress bar and the tolerant integer reading that the
// commands use for indexes and the volume.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config_manager.h"
#include "text.h"

namespace veltrano::cli {

// SGR sequences of the console's colour roles.
inline constexpr const char* CYAN = "\x1b[96m";
inline constexpr const char* GREEN = "\x1b[92m";
inline constexpr const char* YELLOW = "\x1b[93m";
inline constexpr const char* RED = "\x1b[91m";
inline constexpr const char* MAGENTA = "\x1b[95m";
inline constexpr const char* GRAY = "\x1b[90m";
inline constexpr const char* RESET = "\x1b[0m";

// Wraps text in one colour role; plain text when colours are off.
class Palette {
public:
    explicit Palette(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    std::string paint(const char* sequence, const std::string& text) const;

private:
    bool enabled_;
};

std::size_t utf8_length(const std::string& text);
// At most `count` characters (code points) of `text`.
std::string utf8_cut(const std::string& text, std::size_t count);
// `text` followed by blanks up to `width` characters; longer text unchanged.
std::string utf8_pad(const std::string& text, std::size_t width);

// "#" for every full 5 % and "." for the rest, always 20 cells.
std::string progress_bar(int percent);

// One row of the download listing for a track and its status (percent or
// text); nothing for "Done", which the listing leaves out.
std::optional<std::string> queue_line(const std::string& track_name,
                                      const std::variant<int, std::string>& status,
                                      const Palette& palette);
// A track this console queued that no worker has taken yet.
std::string waiting_queue_line(const std::string& track_name, const Palette& palette);

// Text from the store or from an error, made safe to print: control
// characters (C0, DEL and the two-byte C1 range) become blanks, so a name
// cannot move the cursor, break a line or send the terminal an escape
// sequence of its own.
std::string printable(const std::string& text);

// An error's message for the console, made printable. A failure below HTTP
// gets a Slovenian lead before the transport's own (English) words: "povezava
// s trgovino ni uspela — Failed to connect to ...".
std::string error_text(const std::exception& error);

// Why config.json could not be read, in Slovenian; "" when it could.
std::string config_damage_text(ConfigDamage damage);

// Split at runs of white space; no empty pieces.
std::vector<std::string> split_blanks(const std::string& text);
bool all_ascii_digits(const std::string& text);  // non-empty, 0-9 only

// A whole decimal integer with optional sign and surrounding blanks. Values
// beyond the range saturate, so a huge index is simply not valid and a huge
// volume clamps like any other. Anything else throws std::invalid_argument.
long long parse_int(const std::string& text);

}  // namespace veltrano::cli
