#pragma once
// Text helpers shared by the core and the console. ASCII rules on purpose:
// the window sets the user's locale, and <cctype> under a single-byte locale
// would change bytes inside UTF-8 sequences.
#include <string>
#include <string_view>

namespace veltrano {

// Without leading and trailing blanks, tabs and line breaks; trim_view
// returns a view into `text`.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
std::string to_lower_ascii(std::string text);
std::string to_upper_ascii(std::string text);
// "http://" or "https://" (any case) followed by something: the only
// addresses handed to ffmpeg, libVLC or the cover fetch.
bool is_web_address(std::string_view url);
// Unicode case folding (utf8proc) for every "ignoring case" rule over store
// and user texts: fold_case("Électronica") == fold_case("éLECTRONICA").
// Invalid UTF-8 falls back to ASCII lower case. Protocol texts (schemes,
// hosts, commands) keep to_lower_ascii.
std::string fold_case(std::string_view text);
// Whether `haystack` contains `needle`, both compared folded.
bool contains_folded(std::string_view haystack, std::string_view needle);
// Appends the UTF-8 bytes of the code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

}  // namespace veltrano
