/*
 * Address, query-text and JSON helpers for the store client. split_url and join_url convert
 * between an address and its five parts, and resolve builds on both to merge a reference into a
 * base, with or without dot-segment removal. The text helpers decode and normalise percent
 * escapes, split query strings and encode single path segments. The JSON helpers read values
 * leniently (whole_number, is_non_empty, first_non_empty) and bound nesting both while parsing and
 * while rendering. No function keeps state between calls.
 */
#include "api/api_support.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace veltrano::api_support {

namespace {

// A scheme is a letter followed by letters, digits, "+", "-" or "."; an empty text fails, so ":x"
// has no scheme.
bool valid_scheme(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

}  // namespace

// Moves the input to out one segment at a time. Trace "/a/b/../c": "/a" and "/b" go to out,
// "/../c" becomes "/c" and out loses "/b", then "/c" is appended, giving "/a/c". A ".." above the
// root only empties out, so "/../x" gives "/x".
std::string remove_dot_segments(const std::string& path) {
    std::string in = path;
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            auto cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // A leading slash travels with its segment, so the segment ends at the next slash
            // after it.
            std::size_t start = in[0] == '/' ? 1 : 0;
            std::size_t next = in.find('/', start);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

namespace {

// -1 marks a non-hex digit, which makes both decoders keep the "%" as a literal character.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strings and keys are written between quotes without escaping, so a quote or newline inside them
// appears as it is; other scalars use dump(). Nesting past MAX_JSON_DEPTH levels below the top
// prints "..." in place of the value.
void render_into(const Json& value, std::string& out, int depth) {
    // Parsed answers never nest this deep; a value built otherwise is cut.
    if (depth > MAX_JSON_DEPTH) {
        out += "...";
        return;
    }
    switch (value.type()) {
        case Json::value_t::string:
            out += '"';
            out += value.get_ref<const std::string&>();
            out += '"';
            break;
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += '"';
                out += key;
                out += "\": ";
                render_into(item, out, depth + 1);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                render_into(item, out, depth + 1);
            }
            out += ']';
            break;
        }
        default:
            out += value.dump();
    }
}

}  // namespace

UrlParts split_url(const std::string& url) {
    UrlParts p;
    std::size_t pos = 0;
    std::size_t colon = url.find_first_of(":/?#");
    if (colon != std::string::npos && url[colon] == ':' && valid_scheme(url.substr(0, colon))) {
        p.scheme = url.substr(0, colon);
        p.has_scheme = true;
        pos = colon + 1;
    }
    if (url.compare(pos, 2, "//") == 0) {
        std::size_t end = url.find_first_of("/?#", pos + 2);
        if (end == std::string::npos) end = url.size();
        p.authority = url.substr(pos + 2, end - pos - 2);
        p.has_authority = true;
        pos = end;
    }
    std::size_t end = url.find_first_of("?#", pos);
    if (end == std::string::npos) end = url.size();
    p.path = url.substr(pos, end - pos);
    pos = end;
    if (pos < url.size() && url[pos] == '?') {
        end = url.find('#', pos);
        if (end == std::string::npos) end = url.size();
        p.query = url.substr(pos + 1, end - pos - 1);
        p.has_query = true;
        pos = end;
    }
    if (pos < url.size() && url[pos] == '#') {
        p.fragment = url.substr(pos + 1);
        p.has_fragment = true;
    }
    return p;
}

std::string join_url(const UrlParts& p) {
    std::string out;
    if (p.has_scheme) out += p.scheme + ":";
    if (p.has_authority) out += "//" + p.authority;
    out += p.path;
    if (p.has_query) out += "?" + p.query;
    if (p.has_fragment) out += "#" + p.fragment;
    return out;
}

namespace {

std::string resolve(const std::string& base, const std::string& reference, bool remove_dots) {
    // The lambda shadows the namespace function, so every branch calls one name and remove_dots
    // decides once whether dots are removed.
    const auto remove_dot_segments = [remove_dots](const std::string& path) {
        return remove_dots ? api_support::remove_dot_segments(path) : path;
    };
    const UrlParts b = split_url(base);
    const UrlParts r = split_url(reference);
    UrlParts t;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else {
        t.scheme = b.scheme;
        t.has_scheme = b.has_scheme;
        if (r.has_authority) {
            t.authority = r.authority;
            t.has_authority = true;
            t.path = remove_dot_segments(r.path);
            t.query = r.query;
            t.has_query = r.has_query;
        } else {
            t.authority = b.authority;
            t.has_authority = b.has_authority;
            // An empty reference path keeps the base path, and the base query unless the reference
            // brings its own.
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.has_query ? r.query : b.query;
                t.has_query = r.has_query || b.has_query;
            } else {
                if (r.path[0] == '/') {
                    t.path = remove_dot_segments(r.path);
                } else {
                    std::string merged;
                    if (b.has_authority && b.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        auto cut = b.path.rfind('/');
                        merged = (cut == std::string::npos ? std::string() : b.path.substr(0, cut + 1)) +
                                 r.path;
                    }
                    t.path = remove_dot_segments(merged);
                }
                t.query = r.query;
                t.has_query = r.has_query;
            }
        }
        // The fragment always comes from the reference, never from the base.
        t.fragment = r.fragment;
        t.has_fragment = r.has_fragment;
    }
    return join_url(t);
}

}  // namespace

std::string resolve_reference(const std::string& base, const std::string& reference) {
    return resolve(base, reference, true);
}

std::string merge_reference(const std::string& base, const std::string& reference) {
    return resolve(base, reference, false);
}

// Example: "%7e%2f" becomes "~%2F". A "%" without two hex digits after it is copied unchanged.
std::string normalize_percent_escapes(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const auto c = static_cast<unsigned char>(hi * 16 + lo);
                // ASCII only: the window runs under the user's locale.
                const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                        c == '~';
                if (unreserved) {
                    out += static_cast<char>(c);
                } else {
                    out += '%';
                    out += kHex[hi];
                    out += kHex[lo];
                }
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Bytes from 0x80 up pass, so UTF-8 text counts as free of control characters.
bool has_control_character(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("gnezdenje je globlje od " + std::to_string(MAX_JSON_DEPTH) + " ravni") {}

// The callback throws at an opening bracket once the depth reaches the bound, before that nested
// value is built; the exception leaves Json::parse to the caller.
Json parse_bounded(const std::string& text) {
    return Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_JSON_DEPTH)
            throw JsonTooDeep();
        return true;
    });
}

// Invalid escapes stay literal ("%zz"), and decoded bytes are not decoded again. Only a literal
// "+" becomes a space, so "%2B" still decodes to "+".
std::string percent_decode(const std::string& text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plus_as_space && c == '+') ? ' ' : c;
    }
    return out;
}

// The loop runs while pos is at most the size, so the text after the last "&" is read; an empty
// query yields nothing. Example "a=1&&b&c=&d=%20" gives ("a","1") and ("d"," ").
std::vector<std::pair<std::string, std::string>> parse_query(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos <= query.size()) {
        // Only "&" separates pairs; a ";" belongs to the value.
        std::size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        pos = amp + 1;
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;  // no value at all
        std::string value = percent_decode(pair.substr(eq + 1), true);
        // Emptiness is judged after decoding, so "c=" is dropped; an empty key is kept, "=v"
        // giving ("","v").
        if (value.empty()) continue;
        out.emplace_back(percent_decode(pair.substr(0, eq), true), std::move(value));
    }
    return out;
}

// Every byte other than letters, digits and "-_.~" is escaped with upper-case hex, UTF-8
// characters byte by byte.
std::string encode_path_segment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // "." and ".." would still walk the path.
    if (out == "." || out == "..") {
        std::string dots;
        // Each dot becomes "%2E", so "." gives "%2E" and ".." gives "%2E%2E".
        for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
        return dots;
    }
    return out;
}

// Compares only the first prefix.size() bytes, case-folded; an empty prefix always matches.
bool starts_with_ci(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           to_lower_ascii(text.substr(0, prefix.size())) == to_lower_ascii(prefix);
}

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The sign is checked apart from the digits, so "-", "+-1" and " 1" fail. from_chars takes "-" but
// not "+", hence the skip; overflow returns an error and gives nullopt. Example "+42" gives 42.
std::optional<long long> parse_signed_integer(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const std::size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (!all_digits(text.substr(start))) return std::nullopt;
    long long value = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Unsigned values above the long long maximum are refused. Floats must be finite and whole with
// magnitude below the bound, which is 2^63 as a double, so the cast cannot overflow: 12.0 gives
// 12, 12.5 nullopt. Strings are trimmed first, " 7 " giving 7.
std::optional<long long> whole_number(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<unsigned long long>() >
                static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9223372036854775807.0)
            return std::nullopt;
        return static_cast<long long>(d);
    }
    if (value.is_string()) return parse_signed_integer(trim(value.get<std::string>()));
    return std::nullopt;
}

const Json* find_member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Any other type, such as binary, counts as non-empty.
bool is_non_empty(const Json* value) {
    if (value == nullptr) return false;
    switch (value->type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::string:
            return !value->get_ref<const std::string&>().empty();
        case Json::value_t::boolean:
            return value->get<bool>();
        case Json::value_t::number_integer:
            return value->get<long long>() != 0;
        case Json::value_t::number_unsigned:
            return value->get<unsigned long long>() != 0;
        case Json::value_t::number_float:
            return value->get<double>() != 0.0;
        case Json::value_t::array:
        case Json::value_t::object:
            return !value->empty();
        default:
            return true;
    }
}

// Entries may be nullptr, such as find_member's result for an absent key.
const Json* first_non_empty(std::initializer_list<const Json*> values) {
    for (const Json* v : values)
        if (is_non_empty(v)) return v;
    return nullptr;
}

// dump() would put a string in quotes, so strings are returned as they are.
std::string as_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

std::string render_plain(const Json& value) {
    std::string out;
    render_into(value, out, 0);
    return out;
}

// Counts lead bytes and stops at lead number count+1, so the continuation bytes of the last kept
// character stay. Example "čas" with count 1 gives "č" (two bytes); count 0 gives "".
std::string utf8_prefix(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A character starts at every byte that is not a continuation byte.
        if ((c & 0xC0) != 0x80) {
            if (chars == count) break;
            ++chars;
        }
        ++i;
    }
    return text.substr(0, i);
}

}  // namespace veltrano::api_support
