/*
 * Builds a fake music store catalogue of genres, labels, artists, releases, tracks, charts and
 * playlists from one seed, then answers lookups and searches and renders records as JSON. Each
 * record kind lives in a vector in id order starting at its own base, so an id minus its base is
 * the vector index; the *_ref accessors assume the id exists, while the pointer accessors check
 * the range. Every random choice is drawn from one generator in a fixed order, so equal options
 * give an equal catalogue. The JSON renderers vary field names, types and presence per record
 * through id arithmetic and quirk bits.
 */
#include "demo-store/catalogue.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "text.h"

namespace veltrano::demo {
namespace {

using nlohmann::json;

// Id ranges: records are stored in id order, so a lookup is an index.
constexpr int GENRE_BASE = 1;
// Subgenre ids run on from 100 across all genres in table order, so the first genre's three
// subgenres are 100 to 102 and the second genre's start at 103.
constexpr int SUBGENRE_BASE = 100;
constexpr int LABEL_BASE = 1000;
constexpr int ARTIST_BASE = 50000;
constexpr int RELEASE_BASE = 300000;
constexpr int TRACK_BASE = 1000000;
constexpr int CHART_BASE = 700;
constexpr int PLAYLIST_BASE = 9000;
// A playlist's share id is its id plus this offset, which lets playlist_by_share reuse by_id with
// a shifted base: share id 49003 finds playlist 9003.
constexpr int SHARE_OFFSET = 40000;

// Fixed counts of labels, artists, charts and playlists; the track count comes from the options,
// and releases are made until it is reached.
constexpr int LABEL_COUNT = 120;
constexpr int ARTIST_COUNT = 800;
constexpr int CHART_COUNT = 30;
constexpr int PLAYLIST_COUNT = 24;

// Deterministic 64-bit generator: next() advances the state by a fixed step and mixes it, so one
// seed always yields the same sequence of values.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // below(n) gives 0 to n-1 by remainder and 0 for n <= 0; between includes both ends, so
    // between(1, 8) is 1 + below(8).
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // pick indexes the array with below(N), one draw from the generator per call.
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) { return items[static_cast<std::size_t>(below(static_cast<int>(N)))]; }

private:
    std::uint64_t state_;
};

const std::array<const char*, 32> WORDS_A = {
    "Midnight", "Neon", "Silver", "Deep", "Electric", "Lost", "Golden", "Velvet",
    "Broken", "Distant", "Hidden", "Endless", "Crystal", "Solar", "Frozen", "Wild",
    "Silent", "Burning", "Liquid", "Cosmic", "Urban", "Secret", "Falling", "Rising",
    "Northern", "Shadow", "Lunar", "Hollow", "Bright", "Analog", "Digital", "Eternal"};
const std::array<const char*, 32> WORDS_B = {
    "Horizon", "Signal", "Pulse", "River", "Echo", "Dreams", "Machine", "Garden",
    "Skyline", "Voltage", "Motion", "Harbor", "Circuit", "Frequency", "Tide", "Mirage",
    "Fever", "Gravity", "Journey", "Orbit", "Rhythm", "Station", "Thunder", "Waves",
    "Memory", "Paradise", "Vision", "Storm", "Groove", "Nights", "City", "Light"};
// Names that trip file systems, encodings and layouts.
const std::array<const char*, 14> AWKWARD_NAMES = {
    "Čarobna noč", "Šumenje žita", "Žarki sonca", "Été indien", "Café Noir", "夜明けのビート",
    "東京ナイト", "AC/DC: What? <Live>", "Back\\Slash | \"Quoted\" *Star*", "Who? What: Where/When",
    "Über Straße", "Ljubljana ob 3:00", "Ça va? <Nuit> Blanche", "Pipe|Dream*"};
const std::array<const char*, 24> FIRST = {
    "Kaja", "Luka", "Nina", "Marko", "Eva", "Jan", "Sara", "Tim", "Ana", "Nejc", "Maja", "Rok",
    "Lena", "Alex", "Mia", "Leo", "Zoe", "Max", "Ida", "Oskar", "Vita", "Tara", "Ben", "Ela"};
const std::array<const char*, 24> LAST = {
    "Kovač", "Novak", "Horvat", "Krajnc", "Zupan", "Potočnik", "Vidmar", "Mlakar", "Kos", "Golob",
    "Turk", "Božič", "Rozman", "Jereb", "Hribar", "Petek", "Kern", "Dolenc", "Medved", "Bizjak",
    "Šuštar", "Žagar", "Sever", "Fischer"};
const std::array<const char*, 12> ALIASES = {
    "DJ Nova", "Mr. Slash/Back\\", "坂本 ハルカ", "Émile Roux", "Žiga & The Ščepec", "MC Öztürk",
    "Kid:Night", "The \"Quotes\"", "Velvet*Noise", "Sound|System", "Lunar <Tides>", "Ωmega"};
const std::array<const char*, 6> LABEL_SUFFIX = {"Records", "Music", "Recordings", "Audio", "Sounds", "Digital"};
const std::array<const char*, 6> MIXES = {"Original Mix", "Extended Mix", "Radio Edit", "Club Mix", "Dub", "Instrumental"};
const std::array<const char*, 24> KEYS = {
    "A Minor", "E Minor", "B Minor", "F# Minor", "C# Minor", "G# Minor", "Eb Minor", "Bb Minor",
    "F Minor", "C Minor", "G Minor", "D Minor", "C Major", "G Major", "D Major", "A Major",
    "E Major", "B Major", "F# Major", "Db Major", "Ab Major", "Eb Major", "Bb Major", "F Major"};

// One genre's name and its subgenre names, in the order the subgenres receive ids.
struct GenreSeed {
    const char* name;
    std::vector<const char*> subgenres;
};
const std::vector<GenreSeed> GENRES = {
    {"House", {"Deep Tech", "Classic House", "Afro / Latin"}},
    {"Techno (Peak Time / Driving)", {"Driving", "Peak Time"}},
    {"Techno (Raw / Deep / Hypnotic)", {"Raw", "Deep / Hypnotic", "Dub Techno"}},
    {"Deep House", {"Soulful", "Lounge"}},
    {"Tech House", {"Minimal Tech", "Latin Tech"}},
    {"Melodic House & Techno", {"Melodic House", "Melodic Techno"}},
    {"Drum & Bass", {"Liquid", "Jump Up", "Neurofunk"}},
    {"Trance (Main Floor)", {"Uplifting", "Progressive Trance"}},
    {"Progressive House", {"Dark Progressive", "Melodic Progressive"}},
    {"Afro House", {"Afro / Tribal", "3Step"}},
    {"Dubstep", {"Riddim", "Melodic Dubstep"}},
    {"Indie Dance", {"Dark Disco", "Nu Disco"}},
    {"Electronica", {"Downtempo", "Ambient"}},
    {"Minimal / Deep Tech", {"Bounce", "Deep Tech"}},
    {"Hard Techno", {"Industrial", "Schranz"}},
};

// Keeps ASCII letters and digits in lower case and turns each run of other bytes into one dash,
// dropping leading and trailing dashes: "AC/DC: What? <Live>" becomes "ac-dc-what-live". Non-ASCII
// bytes count as separators, so an all-Japanese name leaves nothing and becomes "untitled".
std::string slugify(const std::string& text) {
    std::string out;
    bool dash = false;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0 && c < 0x80) {
            out.push_back(static_cast<char>(std::tolower(c)));
            dash = false;
        } else if (!out.empty() && !dash) {
            out.push_back('-');
            dash = true;
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "untitled" : out;
}

// Zero-pads to two digits: 7 gives "07", 12 stays "12", and 100 or more keeps all its digits.
std::string two(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Chooses one of three spellings by release id modulo 3: release 300000 gets "is_preorder", 300001
// "is_pre_order", 300002 "preorder".
const char* preorder_flag_name(const ReleaseRec& r) {
    static constexpr const char* NAMES[] = {"is_preorder", "is_pre_order", "preorder"};
    return NAMES[static_cast<unsigned>(r.id) % 3];
}

// Counts days from 2015-01-01 by subtracting whole years, then whole months with February
// lengthened in leap years: 0 gives 2015-01-01, 365 gives 2016-01-01, and 424 (365 + 59) gives
// 2016-02-29.
std::string date_for(int days_from_2015) {
    static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 2015;
    int d = days_from_2015;
    for (;;) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int len = leap ? 366 : 365;
        if (d < len) break;
        d -= len;
        ++year;
    }
    int month = 0;
    for (; month < 12; ++month) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int len = DAYS[static_cast<std::size_t>(month)] + (month == 1 && leap ? 1 : 0);
        if (d < len) break;
        d -= len;
    }
    return std::to_string(year) + "-" + two(month + 1) + "-" + two(d + 1);
}

// A two-word title such as "Neon Pulse", using two draws from the generator.
std::string words(Rng& rng) {
    return std::string(rng.pick(WORDS_A)) + " " + rng.pick(WORDS_B);
}

// Each id must lie inside pool's range; the index is not checked here.
json named_list(const std::vector<int>& ids, const std::vector<Named>& pool, int base) {
    json list = json::array();
    for (int id : ids) {
        const Named& n = pool[static_cast<std::size_t>(id - base)];
        list.push_back({{"id", n.id}, {"name", n.name}, {"slug", n.slug}});
    }
    return list;
}

// Ids below base or past the end give nullptr instead of reading outside the vector.
template <typename T>
const T* by_id(const std::vector<T>& items, int base, int id) {
    const long index = static_cast<long>(id) - base;
    if (index < 0 || index >= static_cast<long>(items.size())) return nullptr;
    return &items[static_cast<std::size_t>(index)];
}

}  // namespace

// Search queries and haystacks both pass through this, so they are compared in the same folded
// form.
std::string Catalogue::fold(const std::string& text) { return veltrano::fold_case(text); }

Catalogue::Catalogue(const CatalogueOptions& options) : options_(options) {
    // The raw options.seed feeds the generator; adding, removing or reordering any draw below
    // changes every later name, date and choice for the same seed.
    Rng rng(options.seed * 0x2545F4914F6CDD1DULL + 17);
    // At least one clip and one cover of each kind, so t.id % audio_clips and the cover draws
    // below always have a nonzero range.
    options_.audio_clips = std::max(1, options_.audio_clips);
    options_.jpeg_covers = std::max(1, options_.jpeg_covers);
    options_.png_covers = std::max(1, options_.png_covers);

    int sub_id = SUBGENRE_BASE;
    for (std::size_t i = 0; i < GENRES.size(); ++i) {
        GenreRec g{GENRE_BASE + static_cast<int>(i), GENRES[i].name, slugify(GENRES[i].name), {}};
        for (const char* s : GENRES[i].subgenres) g.subgenres.push_back({sub_id++, s, slugify(s)});
        genres_.push_back(std::move(g));
    }

    for (int i = 0; i < LABEL_COUNT; ++i) {
        // Index 7 and every 29th after it gets an awkward name plus " Records"; index 3 and every
        // 31st after it, unless already awkward, gets "Label: Test/One 3" style names with a colon
        // and slash.
        std::string name = (i % 29 == 7)   ? std::string(rng.pick(AWKWARD_NAMES)) + " Records"
                           : (i % 31 == 3) ? "Label: Test/One " + std::to_string(i)
                                           : std::string(rng.pick(WORDS_A)) + " " + rng.pick(LABEL_SUFFIX);
        labels_.push_back({LABEL_BASE + i, name, slugify(name)});
    }
    for (int i = 0; i < ARTIST_COUNT; ++i) {
        // Artists at i % 13 == 5 take an alias; from i = 18 on the index is appended, so the 12
        // aliases can recur without two artists sharing a name.
        std::string name = (i % 13 == 5) ? std::string(rng.pick(ALIASES))
                                         : std::string(rng.pick(FIRST)) + " " + rng.pick(LAST);
        if (i % 13 == 5 && i > 13) name += " " + std::to_string(i);
        artists_.push_back({ARTIST_BASE + i, name, slugify(name)});
    }

    // At least one track is made; each pass builds one release with 1 to 8 tracks, the last
    // release taking only what remains, so track ids are consecutive and each release id matches
    // its position in releases_.
    const int total = std::max(1, options.tracks);
    int track_index = 0;
    while (track_index < total) {
        ReleaseRec r;
        r.id = RELEASE_BASE + static_cast<int>(releases_.size());
        const int ri = static_cast<int>(releases_.size());
        r.name = (ri % 41 == 9) ? std::string(rng.pick(AWKWARD_NAMES)) + " EP" : words(rng) + (rng.below(3) == 0 ? " EP" : "");
        r.slug = slugify(r.name);
        r.label_id = LABEL_BASE + rng.below(LABEL_COUNT);
        r.artist_ids.push_back(ARTIST_BASE + rng.below(ARTIST_COUNT));
        if (rng.below(4) == 0) r.artist_ids.push_back(ARTIST_BASE + rng.below(ARTIST_COUNT));
        // Release days fall within the first 3900 days from 2015-01-01; the new-release date is up
        // to 2 days later and the publish date up to 19 days earlier, clamped at day 0.
        const int day = rng.below(3900);
        r.release_date = date_for(day);
        r.new_release_date = date_for(day + rng.below(3));
        r.publish_date = date_for(std::max(0, day - rng.below(20)));
        r.catalog_number = "VLT" + std::to_string(1000 + ri);
        r.upc = std::to_string(860000000000LL + static_cast<long long>(ri) * 7919);
        // Index 5 and every 97th release after it is a pre-order; its day of 4400 or more lies
        // past every ordinary date, whose day is at most 3901.
        r.is_preorder = (ri % 97 == 5);
        if (r.is_preorder) {
            // Pre-orders come out after everything else, so a newest-first sort shows them on top.
            const int ahead = 4400 + ri % 90;
            r.release_date = date_for(ahead);
            r.new_release_date = r.release_date;
            r.publish_date = date_for(ahead - 30);
        }
        // Cover kind by release index modulo 40: indexes 3 and 43 get a PNG, 29 a broken image, 37
        // a missing one; every other remainder gets a JPEG.
        switch (ri % 40) {
            case 3: r.cover = CoverKind::Png; break;
            case 7: r.cover = CoverKind::DynamicOnly; break;
            case 11: r.cover = CoverKind::PlainText; break;
            case 17: r.cover = CoverKind::ImagesSetOnly; break;
            case 23: r.cover = CoverKind::Banner; break;
            case 29: r.cover = CoverKind::Broken; break;
            case 37: r.cover = CoverKind::Missing; break;
            default: r.cover = CoverKind::Jpeg; break;
        }
        // PNG covers draw their index from png_covers and every other kind from jpeg_covers, even
        // kinds whose file name ignores the index.
        r.cover_index = rng.below(r.cover == CoverKind::Png ? options_.png_covers : options_.jpeg_covers);

        const int count = std::min(total - track_index, rng.between(1, 8));
        for (int n = 1; n <= count; ++n, ++track_index) {
            TrackRec t;
            t.id = TRACK_BASE + track_index;
            const int i = track_index;
            // Name quirks follow the overall track index: 13, 110, 207 and so on get an awkward
            // name; 41, 540 and so on get words repeated to at least 320 characters plus a suffix.
            if (i % 97 == 13) {
                t.name = rng.pick(AWKWARD_NAMES);
            } else if (i % 499 == 41) {
                std::string long_name;
                while (long_name.size() < 320) long_name += words(rng) + " ";
                t.name = long_name + "(Very Long Title)";
            } else {
                t.name = words(rng);
            }
            t.artist_ids = r.artist_ids;
            // Roughly one track in six gets an extra artist, and roughly one in five a remixer
            // whose name forms the mix name, such as "Nina Kovač Remix"; the others get a stock
            // mix name.
            if (rng.below(6) == 0) t.artist_ids.push_back(ARTIST_BASE + rng.below(ARTIST_COUNT));
            if (rng.below(5) == 0) {
                const int remixer = ARTIST_BASE + rng.below(ARTIST_COUNT);
                t.remixer_ids.push_back(remixer);
                t.mix_name = artists_[static_cast<std::size_t>(remixer - ARTIST_BASE)].name + " Remix";
            } else {
                t.mix_name = rng.pick(MIXES);
            }
            t.slug = slugify(t.name);
            t.number = n;
            // Length is 150 to 520 whole seconds plus up to 999 ms: 245 seconds and 300 ms give
            // 245300.
            t.length_ms = rng.between(150, 520) * 1000 + rng.below(1000);
            t.bpm = rng.between(85, 175);
            t.key = rng.pick(KEYS);
            const GenreRec& g = genres_[static_cast<std::size_t>(rng.below(static_cast<int>(genres_.size())))];
            t.genre_id = g.id;
            t.subgenre_id = g.subgenres[static_cast<std::size_t>(rng.below(static_cast<int>(g.subgenres.size())))].id;
            // Track index 42 gives "SIVLT0100042": the two digits are 1 + index / 100000, and the
            // last five are the index padded by the 8-digit number cut after three characters;
            // index 123456 gives "SIVLT0223456".
            t.isrc = "SI" + std::string("VLT") + two((1 + i / 100000) % 100) + std::to_string(10000000 + i).substr(3);
            t.release_id = r.id;
            // Clips cycle by track id, so consecutive tracks use consecutive clips modulo
            // audio_clips.
            t.clip = t.id % options_.audio_clips;
            t.popularity = rng.below(1000000);
            // Quirk bits come from fixed residues of the track index, so they recur at regular
            // intervals and can combine on one track; for example index 4 has no subgenre and
            // index 29 uses text numbers.
            if (i % 211 == 17) t.quirks |= QUIRK_NO_RELEASE;
            if (i % 53 == 11) t.quirks |= QUIRK_NO_MIX_NAME;
            if (i % 71 == 19) t.quirks |= QUIRK_NO_BPM;
            if (i % 83 == 23) t.quirks |= QUIRK_NO_KEY;
            if (i % 9 == 4) t.quirks |= QUIRK_NO_SUBGENRE;
            if (i % 37 == 29) t.quirks |= QUIRK_TEXT_NUMBERS;
            if (i % 389 == 101) t.quirks |= QUIRK_NO_IMAGE;
            if (i % 157 == 61) t.quirks |= QUIRK_NULL_MEMBERS;

            // Every name a store's search looks at: title, mix, release, label, genre, artists.
            std::string hay = t.name + " " + t.mix_name + " " + r.name + " " +
                              labels_[static_cast<std::size_t>(r.label_id - LABEL_BASE)].name + " " + g.name;
            // The subgenre name is searchable only when the track's JSON shows a subgenre.
            if (!(t.quirks & QUIRK_NO_SUBGENRE)) {
                for (const auto& sub : g.subgenres)
                    if (sub.id == t.subgenre_id) hay += " " + sub.name;
            }
            for (int a : t.artist_ids) hay += " " + artists_[static_cast<std::size_t>(a - ARTIST_BASE)].name;
            for (int a : t.remixer_ids) hay += " " + artists_[static_cast<std::size_t>(a - ARTIST_BASE)].name;
            // Folded once here so search only needs substring tests per term.
            t.haystack = fold(hay);
            r.track_ids.push_back(t.id);
            tracks_.push_back(std::move(t));
        }
        releases_.push_back(std::move(r));
    }

    by_popularity_.reserve(tracks_.size());
    for (const auto& t : tracks_) by_popularity_.push_back(t.id);
    // Most popular first; stable_sort keeps equal popularities in track id order, so top_tracks is
    // repeatable.
    std::stable_sort(by_popularity_.begin(), by_popularity_.end(), [this](int a, int b) {
        return track_ref(a).popularity > track_ref(b).popularity;
    });

    for (int i = 0; i < CHART_COUNT; ++i) {
        ChartRec c;
        c.id = CHART_BASE + i;
        c.genre_id = genres_[static_cast<std::size_t>(i) % genres_.size()].id;
        // Index 4, 14 and 24 get an awkward chart name; chart genres cycle through all 15 genres
        // by index.
        c.name = (i % 10 == 4) ? std::string("Izbor tedna – ") + rng.pick(AWKWARD_NAMES) : words(rng) + " Chart";
        c.slug = slugify(c.name);
        // One chart is deliberately empty; the rest hold 10 to 120 tracks.
        const int count = (i == CHART_COUNT - 1) ? 0 : rng.between(10, 120);
        // Tracks are drawn independently, so a chart can list the same track more than once.
        for (int k = 0; k < count; ++k) c.track_ids.push_back(TRACK_BASE + rng.below(static_cast<int>(tracks_.size())));
        charts_.push_back(std::move(c));
    }
    for (int i = 0; i < PLAYLIST_COUNT; ++i) {
        PlaylistRec p;
        p.id = PLAYLIST_BASE + i;
        p.share_id = p.id + SHARE_OFFSET;
        p.name = (i % 6 == 2) ? std::string("Seznam: ") + rng.pick(AWKWARD_NAMES) : words(rng) + " Playlist";
        p.slug = slugify(p.name);
        const int count = rng.between(5, 140);
        // As with charts, a playlist may repeat a track.
        for (int k = 0; k < count; ++k) p.track_ids.push_back(TRACK_BASE + rng.below(static_cast<int>(tracks_.size())));
        playlists_.push_back(std::move(p));
    }
}

// The _ref accessors index without a range check; callers pass ids taken from existing records'
// own fields.
const TrackRec& Catalogue::track_ref(int id) const { return tracks_[static_cast<std::size_t>(id - TRACK_BASE)]; }
const ReleaseRec& Catalogue::release_ref(int id) const { return releases_[static_cast<std::size_t>(id - RELEASE_BASE)]; }
const GenreRec& Catalogue::genre_ref(int id) const { return genres_[static_cast<std::size_t>(id - GENRE_BASE)]; }
const Named& Catalogue::label_ref(int id) const { return labels_[static_cast<std::size_t>(id - LABEL_BASE)]; }

const TrackRec* Catalogue::track(int id) const { return by_id(tracks_, TRACK_BASE, id); }
const ReleaseRec* Catalogue::release(int id) const { return by_id(releases_, RELEASE_BASE, id); }
const Named* Catalogue::label(int id) const { return by_id(labels_, LABEL_BASE, id); }
const Named* Catalogue::artist(int id) const { return by_id(artists_, ARTIST_BASE, id); }
const GenreRec* Catalogue::genre(int id) const { return by_id(genres_, GENRE_BASE, id); }
const ChartRec* Catalogue::chart(int id) const { return by_id(charts_, CHART_BASE, id); }
const PlaylistRec* Catalogue::playlist(int id) const { return by_id(playlists_, PLAYLIST_BASE, id); }
// The shifted base maps share ids 49000 to 49023 onto playlists 9000 to 9023; anything else gives
// nullptr.
const PlaylistRec* Catalogue::playlist_by_share(int share_id) const {
    return by_id(playlists_, PLAYLIST_BASE + SHARE_OFFSET, share_id);
}

// Splits the folded query on whitespace into terms, then keeps each track, in id order, that
// passes every given filter and contains every term somewhere in its haystack; an empty query
// keeps all tracks that pass the filters.
std::vector<int> Catalogue::search(const std::string& query, const std::map<std::string, std::string>& filters) const {
    std::vector<std::string> terms;
    std::istringstream in(fold(query));
    for (std::string w; in >> w;) terms.push_back(w);

    // A missing or empty filter yields 0, meaning no filter; std::stoi reads a leading number, so
    // "12abc" gives 12, while text it cannot read gives -1, which matches no record.
    auto filter_value = [&](const char* key) -> int {
        auto it = filters.find(key);
        if (it == filters.end() || it->second.empty()) return 0;
        try {
            return std::stoi(it->second);
        } catch (...) {
            return -1;  // an unreadable filter matches nothing
        }
    };
    const int genre_id = filter_value("genre_id");
    const int subgenre_id = filter_value("subgenre_id");
    const int label_id = filter_value("label_id");
    const int artist_id = filter_value("artist_id");
    const int release_id = filter_value("release_id");

    std::vector<int> ids;
    for (const auto& t : tracks_) {
        if (genre_id != 0 && t.genre_id != genre_id) continue;
        if (subgenre_id != 0 && t.subgenre_id != subgenre_id) continue;
        if (release_id != 0 && t.release_id != release_id) continue;
        // The label is found through the track's release, since tracks store no label id.
        if (label_id != 0 && release_ref(t.release_id).label_id != label_id) continue;
        // Only credited artists count here, not remixers, unlike tracks_where.
        if (artist_id != 0 && std::find(t.artist_ids.begin(), t.artist_ids.end(), artist_id) == t.artist_ids.end()) continue;
        bool all = true;
        // Terms are plain substrings: "neo" matches a haystack holding "neon".
        for (const auto& term : terms) {
            if (t.haystack.find(term) == std::string::npos) {
                all = false;
                break;
            }
        }
        if (all) ids.push_back(t.id);
    }
    return ids;
}

// The whole folded query, spaces included, must appear in the release name plus its label name; an
// empty query returns every release in id order.
std::vector<int> Catalogue::release_search(const std::string& query) const {
    const std::string q = fold(query);
    std::vector<int> ids;
    for (const auto& r : releases_) {
        if (q.empty() || fold(r.name + " " + label_ref(r.label_id).name).find(q) != std::string::npos) ids.push_back(r.id);
    }
    return ids;
}

// An unknown field name matches nothing and returns an empty list; "artist_id" counts remixers as
// well as credited artists.
std::vector<int> Catalogue::tracks_where(const std::string& field, int id) const {
    std::vector<int> ids;
    for (const auto& t : tracks_) {
        bool hit = false;
        if (field == "artist_id") {
            hit = std::find(t.artist_ids.begin(), t.artist_ids.end(), id) != t.artist_ids.end() ||
                  std::find(t.remixer_ids.begin(), t.remixer_ids.end(), id) != t.remixer_ids.end();
        } else if (field == "label_id") {
            hit = release_ref(t.release_id).label_id == id;
        } else if (field == "release_id") {
            hit = t.release_id == id;
        } else if (field == "genre_id") {
            hit = t.genre_id == id;
        }
        if (hit) ids.push_back(t.id);
    }
    return ids;
}

// Walks tracks in popularity order and stops once n are collected, so n <= 0 gives nothing;
// genre_id 0 takes every genre.
std::vector<int> Catalogue::top_tracks(int genre_id, int n) const {
    std::vector<int> ids;
    for (int id : by_popularity_) {
        if (static_cast<int>(ids.size()) >= n) break;
        if (genre_id == 0 || track_ref(id).genre_id == genre_id) ids.push_back(id);
    }
    return ids;
}

// Tracks whose id is a multiple of 37, in id order, at most 60; since 1000000 leaves 1 modulo 37,
// the first is 1000036.
std::vector<int> Catalogue::purchased_tracks() const {
    std::vector<int> ids;
    for (const auto& t : tracks_) {
        if (t.id % 37 == 0) ids.push_back(t.id);
        if (ids.size() >= 60) break;
    }
    return ids;
}

// Missing covers are named after the release id, so no two share a file; dynamic-only, plain-text
// and images-set-only kinds fall through to the JPEG name.
std::string Catalogue::_cover_name(const ReleaseRec& r) const {
    switch (r.cover) {
        case CoverKind::Png: return "cover_png_" + std::to_string(r.cover_index) + ".png";
        case CoverKind::Banner: return "banner.jpg";
        case CoverKind::Broken: return "broken.jpg";
        case CoverKind::Missing: return "missing_" + std::to_string(r.id) + ".jpg";
        default: return "cover_" + std::to_string(r.cover_index) + ".jpg";
    }
}

// Returns an object with both URIs, an object with only the dynamic template, a bare URL string,
// or null for images-set-only covers, which callers drop.
json Catalogue::_image_node(const ReleaseRec& r, const std::string& base) const {
    const std::string name = _cover_name(r);
    const std::string dynamic = base + "/images/image_size/{w}x{h}/" + name;
    const std::string fixed = base + "/images/image_size/500x500/" + name;
    switch (r.cover) {
        case CoverKind::DynamicOnly: return {{"id", r.id}, {"dynamic_uri", dynamic}};
        case CoverKind::PlainText: return fixed;
        case CoverKind::ImagesSetOnly: return nullptr;
        default: return {{"id", r.id}, {"uri", fixed}, {"dynamic_uri", dynamic}};
    }
}

// Three fixed sizes (1400, 500 and 95 pixels square) plus the dynamic template, all for the same
// file name.
json Catalogue::_images_set(const ReleaseRec& r, const std::string& base) const {
    const std::string name = _cover_name(r);
    auto sized = [&](int s) {
        return json{{"url", base + "/images/image_size/" + std::to_string(s) + "x" + std::to_string(s) + "/" + name}};
    };
    return {{"large", sized(1400)}, {"medium", sized(500)}, {"small", sized(95)},
            {"dynamic", base + "/images/image_size/{w}x{h}/" + name}};
}

// Builds a square URL of the given size, or an empty string when the track's release id is out of
// range.
std::string Catalogue::cover_url(const TrackRec& t, const std::string& base, int size) const {
    const ReleaseRec* r = release(t.release_id);
    if (r == nullptr) return {};
    return base + "/images/image_size/" + std::to_string(size) + "x" + std::to_string(size) + "/" + _cover_name(*r);
}

json Catalogue::label_json(const Named& l) const {
    return {{"id", l.id}, {"name", l.name}, {"slug", l.slug}};
}

json Catalogue::artist_json(const Named& a) const {
    return {{"id", a.id}, {"name", a.name}, {"slug", a.slug}};
}

json Catalogue::genre_json(const GenreRec& g) const {
    json subs = json::array();
    for (const auto& s : g.subgenres) subs.push_back({{"id", s.id}, {"name", s.name}, {"slug", s.slug}});
    return {{"id", g.id}, {"name", g.name}, {"slug", g.slug}, {"subgenres", subs}};
}

json Catalogue::release_json(const ReleaseRec& r, const std::string& base, bool with_tracks) const {
    const Named* l = &label_ref(r.label_id);
    json j = {
        {"id", r.id},
        {"name", r.name},
        {"slug", r.slug},
        {"artists", named_list(r.artist_ids, artists_, ARTIST_BASE)},
        {"label", {{"id", l->id}, {"name", l->name}, {"slug", l->slug}}},
        {"new_release_date", r.new_release_date},
        {"release_date", r.release_date},
        {"publish_date", r.publish_date},
        {"catalog_number", r.catalog_number},
        {"upc", r.upc},
        {"track_count", r.track_ids.size()},
    };
    // The store names the flag in three ways; clients must read them all.
    j[preorder_flag_name(r)] = r.is_preorder;
    // Images-set-only releases get no image member; they, and every release whose id is divisible
    // by 3, get the images set instead or as well.
    json image = _image_node(r, base);
    if (!image.is_null()) j["image"] = image;
    if (r.cover == CoverKind::ImagesSetOnly || r.id % 3 == 0) j["images"] = _images_set(r, base);
    if (with_tracks) {
        json list = json::array();
        // Tracks render their release without tracks, so the two renderers never recurse into each
        // other more than once.
        for (int id : r.track_ids) list.push_back(track_json(track_ref(id), base));
        j["tracks"] = list;
    }
    return j;
}

json Catalogue::track_json(const TrackRec& t, const std::string& base) const {
    const bool text_numbers = (t.quirks & QUIRK_TEXT_NUMBERS) != 0;
    // length_ms 245300 gives minutes 4 and seconds 5, shown as "4:05".
    const int minutes = t.length_ms / 60000;
    const int seconds = (t.length_ms / 1000) % 60;
    const GenreRec& g = genre_ref(t.genre_id);
    json j = {
        {"id", t.id},
        {"name", t.name},
        {"slug", t.slug},
        {"artists", named_list(t.artist_ids, artists_, ARTIST_BASE)},
        {"remixers", named_list(t.remixer_ids, artists_, ARTIST_BASE)},
        {"number", text_numbers ? json(std::to_string(t.number)) : json(t.number)},
        {"length", std::to_string(minutes) + ":" + two(seconds)},
        {"length_ms", text_numbers ? json(std::to_string(t.length_ms)) : json(t.length_ms)},
        {"genre", {{"id", g.id}, {"name", g.name}, {"slug", g.slug}}},
        {"isrc", t.isrc},
        {"sample_url", base + "/media/preview/clip_" + two(t.clip) + ".mp3"},
        {"sample_start_ms", 0},
        {"sample_end_ms", 120000},
        {"is_available_for_streaming", true},
    };
    if ((t.quirks & QUIRK_NO_MIX_NAME) == 0) j["mix_name"] = t.mix_name;
    if ((t.quirks & QUIRK_NO_BPM) == 0) j["bpm"] = text_numbers ? json(std::to_string(t.bpm)) : json(t.bpm);
    // The key id is one more than the key name's length, so "A Minor" gets 8 and several keys
    // share an id.
    if ((t.quirks & QUIRK_NO_KEY) == 0) j["key"] = {{"id", 1 + static_cast<int>(t.key.size())}, {"name", t.key}};
    if ((t.quirks & QUIRK_NO_SUBGENRE) == 0) {
        for (const auto& s : g.subgenres) {
            if (s.id == t.subgenre_id) j["subgenre"] = {{"id", s.id}, {"name", s.name}, {"slug", s.slug}};
        }
    }
    const ReleaseRec& rr = release_ref(t.release_id);
    j["new_release_date"] = rr.new_release_date;
    j["publish_date"] = rr.publish_date;
    // Tracks carry only the two track-level names; a release's "preorder" is not repeated here
    // unless the track comes without its release.
    const std::string flag = preorder_flag_name(rr);
    // A release spelling "is_preorder" or "is_pre_order" is copied onto the track; a "preorder"
    // release adds "is_preorder" to the track only when the release object is left out.
    if (flag != "preorder") j[flag] = rr.is_preorder;
    else if ((t.quirks & QUIRK_NO_RELEASE) != 0) j["is_preorder"] = rr.is_preorder;
    if ((t.quirks & QUIRK_NO_RELEASE) == 0) {
        json rel = release_json(rr, base, false);
        // The embedded release loses both image members, matching the track-level image being
        // skipped below.
        if ((t.quirks & QUIRK_NO_IMAGE) != 0) {
            rel.erase("image");
            rel.erase("images");
        }
        j["release"] = rel;
    }
    // Images-set-only releases give no track-level image, since their image node would be null.
    if ((t.quirks & QUIRK_NO_IMAGE) == 0 && rr.cover != CoverKind::ImagesSetOnly) {
        const json node = _image_node(rr, base);
        if (!node.is_null()) j["image"] = node;
    }
    // Set last, so these three keys appear as null even when quirks above left mix_name or
    // subgenre out.
    if ((t.quirks & QUIRK_NULL_MEMBERS) != 0) {
        j["mix_name"] = nullptr;
        j["subgenre"] = nullptr;
        j["remixers"] = nullptr;
    }
    return j;
}

}  // namespace veltrano::demo
