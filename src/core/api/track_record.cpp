/*
 * Reads fields of track records held as Json, tolerating missing, null and mistyped members.
 * member treats a null value like an absent one, text renders scalars as text and gives empty for
 * objects and arrays, and numbers may arrive as numbers or as numeric text. Display helpers for
 * artists, title, label and genre are built from these readers. split_preorders separates
 * pre-order tracks from the rest and records the earliest and latest release day found among them.
 */
#include "text.h"
#include "api/track_record.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace veltrano::track {

namespace {

// Joins the name of each element with ", ". A non-object element or an object without a name still
// adds a slot, so [{name:A}, 5, {name:B}] gives "A, , B".
std::string join_names(const Json* list) {
    if (list == nullptr || !list->is_array()) return {};
    std::string out;
    bool first = true;
    for (const Json& element : *list) {
        if (!first) out += ", ";
        first = false;
        if (element.is_object()) out += text(element, "name");
    }
    return out;
}

// Finite number read from a number or a numeric text.
std::optional<double> number_of(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) {
        const double d = value->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    std::string t = trim(value->get<std::string>());
    // from_chars accepts no leading +, so one is dropped first: " +120.5 " reads as 120.5, while
    // "+-1" still fails.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return std::nullopt;
    // from_chars ignores the process locale (strtod would stop at "." under a
    // decimal-comma locale) and reads no hexadecimal forms.
    double d = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

long long integer_part(const std::optional<double>& d) {
    // Missing, unreadable and out-of-range values give 0, the bound keeping the cast within long
    // long. Other values are truncated toward zero, so 127.9 gives 127 and -0.5 gives 0.
    if (!d || *d >= 9.2e18 || *d <= -9.2e18) return 0;
    return static_cast<long long>(std::trunc(*d));
}

}  // namespace

// A present null counts as absent, so callers only need to check for nullptr.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Strings are returned as they are and other scalars as their JSON text, so 128 gives "128" and
// true gives "true"; objects and arrays give empty.
std::string text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr || value->is_structured()) return {};
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

std::string named(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && value->is_object() ? text(*value, "name") : std::string();
}

// A missing or non-object release gives a static empty object, on which every lookup finds
// nothing.
const Json& release(const Json& track) {
    static const Json kEmpty = Json::object();
    const Json* value = member(track, "release");
    return value && value->is_object() ? *value : kEmpty;
}

// Only JSON integers count, and an unsigned value above the long long maximum gives no id instead
// of wrapping; the text "42" gives none either.
std::optional<long long> id(const Json& track) {
    const Json* value = member(track, "id");
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<unsigned long long>() >
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return value->get<long long>();
}

std::string artists_text(const Json& track) { return join_names(member(track, "artists")); }

std::string remixers_text(const Json& track) { return join_names(member(track, "remixers")); }

// A present mix_name is used even when it renders empty; only a missing or null one becomes
// "Original Mix".
std::string mix_name(const Json& track) {
    return member(track, "mix_name") ? text(track, "mix_name") : std::string("Original Mix");
}

std::string display_title(const Json& track) {
    return text(track, "name") + " (" + mix_name(track) + ")";
}

std::string label_text(const Json& track) { return named(release(track), "label"); }

std::string genre_name(const Json& track) { return trim(named(track, "genre")); }

std::string subgenre_name(const Json& track) { return trim(named(track, "subgenre")); }

// Both names are shown only when they differ ignoring ASCII case: House and house give "House",
// House and Deep give "House / Deep", and neither present gives "-".
std::string _track_genre_display(const Json& track) {
    const std::string genre = genre_name(track);
    const std::string sub = subgenre_name(track);
    if (!genre.empty() && !sub.empty() && to_lower_ascii(genre) != to_lower_ascii(sub)) return genre + " / " + sub;
    if (!genre.empty()) return genre;
    if (!sub.empty()) return sub;
    return "-";
}

long long bpm_int(const Json& track) { return integer_part(number_of(member(track, "bpm"))); }

// Signed integers are taken exactly; unsigned ones, fractions and numeric text go through
// integer_part, so 215000.7 becomes 215000.
long long length_ms(const Json& track) {
    const Json* value = member(track, "length_ms");
    if (value && value->is_number_integer() && !value->is_number_unsigned()) return value->get<long long>();
    return integer_part(number_of(value));
}

std::string key_name(const Json& track) { return named(track, "key"); }

namespace {

bool flag(const Json& object, const char* key) {
    const Json* value = member(object, key);
    // A missing or null flag is false.
    if (value == nullptr) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Flags sent as 0/1 count too; any other type does not.
    if (value->is_number_integer()) return value->get<long long>() != 0;
    return false;
}

}  // namespace

// Either spelling on the track, or any of three spellings on its release, marks a pre-order.
bool is_preorder(const Json& track) {
    if (flag(track, "is_preorder") || flag(track, "is_pre_order")) return true;
    const Json& rel = release(track);
    return flag(rel, "is_preorder") || flag(rel, "is_pre_order") || flag(rel, "preorder");
}

// The track and the release try their fields in different orders. The first non-empty string wins,
// and the release is consulted only when the track yields no day.
std::string release_day(const Json& track) {
    static constexpr const char* TRACK_FIELDS[] = {"new_release_date", "publish_date", "release_date", "date"};
    static constexpr const char* RELEASE_FIELDS[] = {"new_release_date", "release_date", "publish_date", "date"};
    const auto first = [](const Json& node, const auto& fields) -> std::string {
        for (const char* field : fields) {
            const Json* value = member(node, field);
            if (value == nullptr || !value->is_string()) continue;
            std::string day = trim(value->get<std::string>());
            // "2027-01-15T00:00:00Z" is the day 2027-01-15.
            if (day.size() > 10 && (day[10] == 'T' || day[10] == ' ')) day.resize(10);
            if (!day.empty()) return day;
        }
        return {};
    };
    std::string day = first(track, TRACK_FIELDS);
    return day.empty() ? first(release(track), RELEASE_FIELDS) : day;
}

// Pre-orders are counted and left out of kept; one without a day is still counted but moves
// neither first_day nor last_day.
PreorderSplit split_preorders(const std::vector<Json>& tracks) {
    PreorderSplit split;
    split.kept.reserve(tracks.size());
    for (const Json& t : tracks) {
        if (!is_preorder(t)) {
            split.kept.push_back(t);
            continue;
        }
        ++split.preorders;
        const std::string day = release_day(t);
        if (day.empty()) continue;
        // ISO days compare as texts.
        if (split.first_day.empty() || day < split.first_day) split.first_day = day;
        if (split.last_day.empty() || day > split.last_day) split.last_day = day;
    }
    return split;
}

}  // namespace veltrano::track
