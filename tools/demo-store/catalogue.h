#pragma once
// The demo store's generated catalogue: tracks, releases, labels, artists,
// genres, charts and public playlists, built once from a seed and read-only
// afterwards, so any number of server threads may read it without a lock.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::demo {

// Render-time oddities a track record may carry, so clients meet the shapes
// the real store sends now and then.
enum TrackQuirk : unsigned {
    QUIRK_NO_RELEASE = 1u << 0,
    QUIRK_NO_MIX_NAME = 1u << 1,
    QUIRK_NO_BPM = 1u << 2,
    QUIRK_NO_KEY = 1u << 3,
    QUIRK_NO_SUBGENRE = 1u << 4,
    QUIRK_TEXT_NUMBERS = 1u << 5,  // number, bpm and length_ms as text
    QUIRK_NO_IMAGE = 1u << 6,      // no image members at all (track nor release)
    QUIRK_NULL_MEMBERS = 1u << 7,  // some members present but null
};

// How a release's cover is offered; the odd ones exercise the client's cover rules.
enum class CoverKind { Jpeg, Png, DynamicOnly, PlainText, ImagesSetOnly, Banner, Broken, Missing };

struct Named {
    int id = 0;
    std::string name;
    std::string slug;
};

struct GenreRec {
    int id = 0;
    std::string name;
    std::string slug;
    std::vector<Named> subgenres;
};

struct ReleaseRec {
    int id = 0;
    std::string name;
    std::string slug;
    int label_id = 0;
    std::vector<int> artist_ids;
    std::string release_date;
    std::string new_release_date;
    std::string publish_date;
    std::string catalog_number;
    std::string upc;
    CoverKind cover = CoverKind::Jpeg;
    int cover_index = 0;
    bool is_preorder = false;
    std::vector<int> track_ids;
};

struct TrackRec {
    int id = 0;
    std::string name;
    std::string mix_name;
    std::string slug;
    std::vector<int> artist_ids;
    std::vector<int> remixer_ids;
    int number = 1;
    int length_ms = 0;
    int bpm = 0;
    std::string key;
    int genre_id = 0;
    int subgenre_id = 0;
    std::string isrc;
    int release_id = 0;
    int clip = 0;
    int popularity = 0;
    unsigned quirks = 0;
    std::string haystack;  // folded names a search matches: title, mix, release, label, genre, artists
};

struct ChartRec {
    int id = 0;
    std::string name;
    std::string slug;
    int genre_id = 0;
    std::vector<int> track_ids;
};

struct PlaylistRec {
    int id = 0;
    std::string name;
    std::string slug;
    int share_id = 0;
    std::vector<int> track_ids;
};

struct CatalogueOptions {
    int tracks = 12000;
    std::uint64_t seed = 1;
    int audio_clips = 8;   // tracks share clips: track id mod this
    int jpeg_covers = 6;   // number of distinct JPEG cover designs
    int png_covers = 2;
};

class Catalogue {
public:
    explicit Catalogue(const CatalogueOptions& options);

    const std::vector<TrackRec>& tracks() const { return tracks_; }
    const std::vector<GenreRec>& genres() const { return genres_; }
    const std::vector<ChartRec>& charts() const { return charts_; }
    const std::vector<PlaylistRec>& playlists() const { return playlists_; }
    const std::vector<Named>& labels() const { return labels_; }
    const std::vector<Named>& artists() const { return artists_; }
    const std::vector<ReleaseRec>& releases() const { return releases_; }

    const TrackRec* track(int id) const;
    const ReleaseRec* release(int id) const;
    const Named* label(int id) const;
    const Named* artist(int id) const;
    const GenreRec* genre(int id) const;
    const ChartRec* chart(int id) const;
    const PlaylistRec* playlist(int id) const;
    const PlaylistRec* playlist_by_share(int share_id) const;
    // For ids taken from the catalogue itself (never from a request).
    const TrackRec& track_ref(int id) const;
    const ReleaseRec& release_ref(int id) const;
    const GenreRec& genre_ref(int id) const;
    const Named& label_ref(int id) const;

    // Ids of tracks whose names (artists, title, mix, release, label, genre)
    // contain every word of the query (case-insensitive); an empty query matches all. Filters:
    // genre_id, subgenre_id, label_id, artist_id, release_id.
    std::vector<int> search(const std::string& query, const std::map<std::string, std::string>& filters) const;
    std::vector<int> release_search(const std::string& query) const;
    std::vector<int> tracks_where(const std::string& field, int id) const;
    // Most popular first; genre 0 means all genres.
    std::vector<int> top_tracks(int genre_id, int n) const;
    // Tracks the demo account has bought.
    std::vector<int> purchased_tracks() const;

    // JSON renderers; base is "http://127.0.0.1:PORT" for absolute links.
    nlohmann::json track_json(const TrackRec& t, const std::string& base) const;
    nlohmann::json release_json(const ReleaseRec& r, const std::string& base, bool with_tracks) const;
    nlohmann::json label_json(const Named& l) const;
    nlohmann::json artist_json(const Named& a) const;
    nlohmann::json genre_json(const GenreRec& g) const;
    // The cover address offered to public pages for a track (may be empty).
    std::string cover_url(const TrackRec& t, const std::string& base, int size) const;

    // Unicode case folding (the core's fold_case).
    static std::string fold(const std::string& text);

private:
    nlohmann::json _image_node(const ReleaseRec& r, const std::string& base) const;
    nlohmann::json _images_set(const ReleaseRec& r, const std::string& base) const;
    std::string _cover_name(const ReleaseRec& r) const;

    CatalogueOptions options_;
    std::vector<GenreRec> genres_;
    std::vector<Named> labels_;
    std::vector<Named> artists_;
    std::vector<ReleaseRec> releases_;
    std::vector<TrackRec> tracks_;
    std::vector<ChartRec> charts_;
    std::vector<PlaylistRec> playlists_;
    std::vector<int> by_popularity_;
};

}  // namespace veltrano::demo
