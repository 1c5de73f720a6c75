// A store answer, read as every operation reads it: parsing (depth bound,
// numbers out of range), the search and next-page readings, result lists,
// and every track-record reader. Any failure must be the client's own error.
#include <cstdint>
#include <string>

#include "api/api_support.h"
#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "api/veltrano_api_state.h"
#include "errors.h"

namespace {

using veltrano::Json;

void read_track(const Json& t) {
    namespace track = veltrano::track;
    (void)track::id(t);
    (void)track::artists_text(t);
    (void)track::remixers_text(t);
    (void)track::display_title(t);
    (void)track::label_text(t);
    (void)track::_track_genre_display(t);
    (void)track::bpm_int(t);
    (void)track::length_ms(t);
    (void)track::key_name(t);
    (void)track::text(t, "number");
    (void)track::named(t, "genre");
    (void)track::release(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    HttpResponse response;
    response.body.assign(reinterpret_cast<const char*>(data), size);
    Json answer;
    try {
        answer = parse_json_body(response, "/catalog/search/");
    } catch (const VeltranoError&) {
        return 0;
    }
    JsonList tracks;
    try {
        tracks = VeltranoAPI::_read_search_answer(answer, 3, 25).first;
    } catch (const VeltranoError&) {
    }
    const NextPage next = VeltranoAPI::_read_next_page(answer);
    tracks.insert(tracks.end(), next.tracks.begin(), next.tracks.end());
    for (const Json& item : VeltranoAPI::_normalize_track_items(VeltranoAPI::_extract_results(answer)))
        tracks.push_back(item);
    tracks.push_back(answer);
    for (const Json& t : tracks) read_track(t);
    (void)VeltranoAPI::_to_int(answer, 0);
    (void)api_support::render_plain(answer);
    return 0;
}
