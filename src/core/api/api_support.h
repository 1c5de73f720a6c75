#pragma once
// Small helpers of the store client: address pieces, query texts and the
// tolerant JSON readings that several operations share. Internal to api/.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "text.h"

namespace veltrano::api_support {

using Json = nlohmann::json;

// RFC 3986 split; `has_*` tell an empty part from a missing one.
struct UrlParts {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
    bool has_scheme = false;
    bool has_authority = false;
    bool has_query = false;
    bool has_fragment = false;
};

UrlParts split_url(const std::string& url);
std::string join_url(const UrlParts& parts);
// Resolves `reference` against the absolute address `base` (RFC 3986 section 5.2).
std::string resolve_reference(const std::string& base, const std::string& reference);
// The same merge without removing dot segments, for callers that must see
// where the dots lead before accepting the address.
std::string merge_reference(const std::string& base, const std::string& reference);
// RFC 3986 section 5.2.4.
std::string remove_dot_segments(const std::string& path);
// RFC 3986 section 6.2.2: escapes of unreserved characters decoded, the
// others written with upper-case hex digits.
std::string normalize_percent_escapes(const std::string& text);
// A byte below 0x20 or 0x7F.
bool has_control_character(const std::string& text);

std::string percent_decode(const std::string& text, bool plus_as_space);
// Query pairs, decoded, in order; pairs with an empty value are dropped.
std::vector<std::pair<std::string, std::string>> parse_query(const std::string& query);
// Encodes a caller's id so it stays one path segment.
std::string encode_path_segment(const std::string& text);

bool starts_with_ci(const std::string& text, const std::string& prefix);
bool all_digits(const std::string& text);  // non-empty, 0-9 only
// A whole signed decimal integer ("+" or "-" allowed), nothing else.
std::optional<long long> parse_signed_integer(const std::string& text);
// An id given as an integer, an integral number or the text of a whole
// number (blanks around allowed); nullopt otherwise.
std::optional<long long> whole_number(const Json& value);

// Store answers nested deeper than this are refused while they are parsed:
// copying, printing and rendering JSON recurse once per level.
inline constexpr int MAX_JSON_DEPTH = 128;
class JsonTooDeep : public std::runtime_error {
public:
    JsonTooDeep();
};
// Json::parse with the depth bound; throws JsonTooDeep or the library's
// exceptions (Json::exception).
Json parse_bounded(const std::string& text);

// The member when `object` is an object holding it, else nullptr (null counts as present).
const Json* find_member(const Json& object, const char* key);
// Absent, null, empty text, 0 and false are empty; so are empty lists and objects.
bool is_non_empty(const Json* value);
// First non-empty value of the list, or nullptr.
const Json* first_non_empty(std::initializer_list<const Json*> values);
// A text as it is, any other value as its JSON text.
std::string as_text(const Json& value);
// JSON rendered for people: like dump(), but text values are written unchanged.
std::string render_plain(const Json& value);
// At most `count` UTF-8 characters of `text`.
std::string utf8_prefix(const std::string& text, std::size_t count);

}  // namespace veltrano::api_support
