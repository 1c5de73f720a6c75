#pragma once
// Readings of the store's track record that every part shares, so the same
// record gives the same text everywhere. A member that is null reads like an
// absent one.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::track {

using Json = nlohmann::json;

// The member when present and not null, else nullptr.
const Json* member(const Json& object, const char* key);
// Text of a scalar member ("" when absent, null or not a scalar; numbers as their text).
std::string text(const Json& object, const char* key);
// `name` of an object member (e.g. genre, key, release.label); "" when absent.
std::string named(const Json& object, const char* key);
// The `release` object, or an empty object.
const Json& release(const Json& track);

std::optional<long long> id(const Json& track);   // integer ids only
std::string artists_text(const Json& track);      // artist names joined with ", "
std::string remixers_text(const Json& track);
std::string mix_name(const Json& track);          // "Original Mix" when absent
std::string display_title(const Json& track);     // name (mix)
std::string label_text(const Json& track);        // release.label.name
std::string genre_name(const Json& track);        // trimmed
std::string subgenre_name(const Json& track);     // trimmed
std::string _track_genre_display(const Json& track);
long long bpm_int(const Json& track);             // integer part, 0 when absent or unreadable
long long length_ms(const Json& track);           // 0 when absent or unreadable
std::string key_name(const Json& track);

// The store sells the track ahead of its release and refuses its download
// until then: `is_preorder` or `is_pre_order` of the track, or `is_preorder`,
// `is_pre_order` or `preorder` of its release, is true.
bool is_preorder(const Json& track);
// The day the track comes out, "YYYY-MM-DD" as the store writes it (the date
// of a date-time): the track's dates, then the release's; "" when none.
std::string release_day(const Json& track);

// Tracks split into the ones that can be downloaded and the pre-orders
// left out, with the first and last day those can be downloaded from.
struct PreorderSplit {
    std::vector<Json> kept;
    int preorders = 0;
    std::string first_day, last_day;  // "" when no pre-order names a day
};
PreorderSplit split_preorders(const std::vector<Json>& tracks);

}  // namespace veltrano::track
