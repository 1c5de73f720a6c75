/*
 * ASCII-only case changes and trimming, a Unicode case fold through utf8proc with an ASCII
 * fallback, a web-address test and a UTF-8 encoder; none of them read the locale.
 */
#include "text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace veltrano {

std::string_view trim_view(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // Example: "  ab \n" gives first 2 and last 3, so substr(2, 2) is "ab"; empty or all-blank
    // text has already returned an empty view.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string to_lower_ascii(std::string text) {
    // Only A to Z change, so the bytes of multi-byte UTF-8 sequences, all at or above 0x80, pass
    // through untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string to_upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool is_web_address(std::string_view url) {
    const std::string head = to_lower_ascii(std::string(url.substr(0, 8)));
    return (head.starts_with("http://") && url.size() > 7) || (head.starts_with("https://") && url.size() > 8);
}

std::string fold_case(std::string_view text) {
    bool ascii = true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Pure-ASCII text skips utf8proc, since folding ASCII is the same as lowering A to Z.
    if (ascii) return to_lower_ascii(std::string(text));
    utf8proc_uint8_t* out = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &out,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                                                    UTF8PROC_CASEFOLD));
    // A negative length is an utf8proc error code, such as for invalid UTF-8.
    if (length < 0) return to_lower_ascii(std::string(text));
    // On success utf8proc allocated the result; it is freed through std::free once copied into the
    // returned string.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

bool contains_folded(std::string_view haystack, std::string_view needle) {
    return fold_case(haystack).find(fold_case(needle)) != std::string::npos;
}

void append_utf8(std::string& out, char32_t c) {
    // Example: U+00E9 takes the two-byte branch, where 0xC0|(0xE9>>6) is 0xC3 and 0x80|(0xE9&0x3F)
    // is 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace veltrano
