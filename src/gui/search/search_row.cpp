/*
 * Turns track JSON into SearchRow values and stores each record compressed.
 * SearchRowBuilder::State serialises a record to CBOR and deflates it raw against a dictionary
 * that is the first record's CBOR, and it interns repeated display texts and sort keys in sets so
 * rows from one builder share copies. PackedRecord::unpack reverses this with an inflate stream
 * borrowed from a small locked pool, expecting exactly the stored CBOR size. Helpers parse release
 * dates to UTC milliseconds, strip stray leading marks from display text, and build the tooltip
 * from the unpacked record when asked.
 */
#include "gui/search/search_row.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "api/track_record.h"
#include "gui/foundation/key_notation.h"
#include "gui/services/track_artwork.h"
#include "text.h"

namespace veltrano {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string folded(const std::string& text) { return fold_case(text); }

// A time with no offset is not shifted: its date and clock time are relabelled as UTC, so 10:00
// local reads as 10:00 UTC.
std::optional<qint64> utc_ms(QDateTime dt) {
    if (!dt.isValid()) return std::nullopt;
    if (dt.timeSpec() == Qt::LocalTime) dt = QDateTime(dt.date(), dt.time(), Qt::UTC);
    return dt.toMSecsSinceEpoch();
}

}  // namespace

QString _sanitize_display_text(const QString& text) {
    static const QString leading = QStringLiteral("|/-\u2022\u00B7");
    QString out = text.trimmed();
    while (!out.isEmpty() && leading.contains(out.front())) out = out.mid(1).trimmed();
    return out.isEmpty() ? QStringLiteral("-") : out;
}

std::optional<qint64> parse_release_date(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // A bare date is midnight UTC; the pattern lets through impossible dates such as month 13,
    // which fromString then rejects.
    static const QRegularExpression date_only(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (date_only.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    }
    // First try the text as is; failing that, every 'Z' is replaced by "+00:00" and parsed once
    // more.
    if (auto ms = utc_ms(QDateTime::fromString(text, Qt::ISODateWithMs))) return ms;
    QString zoned = text;
    zoned.replace(QLatin1Char('Z'), QLatin1String("+00:00"));
    return utc_ms(QDateTime::fromString(zoned, Qt::ISODateWithMs));
}

std::optional<qint64> _extract_date(const nlohmann::json& track) {
    static constexpr const char* FIELDS[] = {"new_release_date", "publish_date", "release_date", "date"};
    // Searches the record itself first, then the object track::release gives; within each, fields
    // go in FIELDS order, and a missing, non-string or unparseable field is skipped rather than
    // ending the search.
    for (const nlohmann::json* node : {&track, &track::release(track)}) {
        for (const char* field : FIELDS) {
            const nlohmann::json* value = track::member(*node, field);
            if (!value || !value->is_string()) continue;
            if (auto ms = parse_release_date(q(value->get<std::string>()))) return ms;
        }
    }
    return std::nullopt;
}

// The one reading of the record's tempo, shared with the history record.
long long _track_bpm(const nlohmann::json& track) { return track::bpm_int(track); }

QString _track_primary_genre(const nlohmann::json& track) {
    const std::string genre = track::genre_name(track);
    // Falls back to the subgenre name when the genre name is empty.
    return q(genre.empty() ? track::subgenre_name(track) : genre);
}

// --- packed records ---------------------------------------------------------

namespace {

// Raw deflate (no zlib header or checksum: the record's own CBOR is checked
// when it is read), the default level, the default memory.
constexpr int RAW_DEFLATE_BITS = -15;

struct Inflater {
    z_stream stream{};
    bool ready = false;
    // ready records whether init succeeded; only a ready stream is ended.
    Inflater() { ready = inflateInit2(&stream, RAW_DEFLATE_BITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Streams kept for reuse, a few at most. Not thread_local: the MinGW-w64
// runtime runs thread_local destructors after freeing their storage.
class InflaterPool {
public:
    std::unique_ptr<Inflater> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<Inflater> inflater = std::move(free_.back());
                free_.pop_back();
                return inflater;
            }
        }
        // A new stream is made outside the lock when none is kept.
        return std::make_unique<Inflater>();
    }
    void give(std::unique_ptr<Inflater> inflater) {
        std::lock_guard lock(mutex_);
        // Past MAX_KEPT the stream is dropped here, and its destructor ends it.
        if (free_.size() < MAX_KEPT) free_.push_back(std::move(inflater));
    }

private:
    static constexpr std::size_t MAX_KEPT = 16;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Inflater>> free_;
};

InflaterPool& inflaters() {
    static InflaterPool pool;
    return pool;
}

struct BorrowedInflater {
    std::unique_ptr<Inflater> inflater = inflaters().take();
    ~BorrowedInflater() {
        // A stream whose init failed is not returned, so the pool keeps only ready streams.
        if (inflater->ready) inflaters().give(std::move(inflater));
    }
    BorrowedInflater() = default;
    BorrowedInflater(const BorrowedInflater&) = delete;
    BorrowedInflater& operator=(const BorrowedInflater&) = delete;
};

}  // namespace

PackedRecord::PackedRecord(std::shared_ptr<const std::string> dictionary, const std::uint8_t* bytes,
                           std::size_t size, std::size_t cbor_size)
    : dictionary_(std::move(dictionary)),
      bytes_(new std::uint8_t[size]),
      size_(static_cast<std::uint32_t>(size)),
      cbor_size_(static_cast<std::uint32_t>(cbor_size)) {
    // Copies the bytes because pack passes its scratch buffer, which the next record overwrites;
    // both sizes are narrowed to 32 bits.
    std::memcpy(bytes_.get(), bytes, size);
}

nlohmann::json PackedRecord::unpack() const {
    // A default-constructed record holds no bytes and reads back as null json.
    if (!bytes_) return nlohmann::json();
    const BorrowedInflater borrowed;
    if (!borrowed.inflater->ready) throw std::runtime_error("zlib inflate unavailable");
    z_stream& z = borrowed.inflater->stream;
    // Clears what the stream's previous record left; the dictionary is set after the reset, as raw
    // inflate requires.
    inflateReset(&z);
    // Must be the very dictionary the deflater used; rows from one builder share it by pointer.
    if (dictionary_ && !dictionary_->empty())
        inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary_->data()),
                             static_cast<uInt>(dictionary_->size()));
    // The output is sized exactly to the original CBOR: inflation must end the stream and fill it
    // completely, or the record counts as damaged.
    std::vector<std::uint8_t> cbor(cbor_size_);
    z.next_in = bytes_.get();
    z.avail_in = size_;
    z.next_out = cbor.data();
    z.avail_out = static_cast<uInt>(cbor.size());
    const int status = inflate(&z, Z_FINISH);
    if (status != Z_STREAM_END || z.avail_out != 0) throw std::runtime_error("packed track record is damaged");
    return nlohmann::json::from_cbor(cbor);
}

// --- the builder ---------------------------------------------------------------

struct SearchRowBuilder::State {
    z_stream deflater{};
    bool deflater_ready = false;
    std::shared_ptr<const std::string> dictionary;
    // Scratch output reused by every pack call.
    std::vector<std::uint8_t> out;
    QSet<QString> texts;
    QSet<QByteArray> keys;

    State() {
        // Fastest level, negative window bits for raw deflate, memory level 8.
        deflater_ready = deflateInit2(&deflater, Z_BEST_SPEED, Z_DEFLATED, RAW_DEFLATE_BITS, 8,
                                      Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~State() {
        if (deflater_ready) deflateEnd(&deflater);
    }

    // Returns the kept copy of an equal text so rows share one buffer; squeeze drops spare
    // capacity before the first copy is kept, and empty text yields a null QString.
    QString text(const QString& value) {
        if (value.isEmpty()) return QString();
        if (const auto found = texts.constFind(value); found != texts.cend()) return *found;
        QString kept = value;
        kept.squeeze();
        texts.insert(kept);
        return kept;
    }
    QByteArray key(const std::string& value) {
        if (value.empty()) return QByteArray();
        // fromRawData wraps the string without copying just for the lookup; a real copy is made
        // only when the key is new.
        const QByteArray probe = QByteArray::fromRawData(value.data(), static_cast<qsizetype>(value.size()));
        if (const auto found = keys.constFind(probe); found != keys.cend()) return *found;
        QByteArray kept(value.data(), static_cast<qsizetype>(value.size()));
        keys.insert(kept);
        return kept;
    }

    PackedRecord pack(const nlohmann::json& track) {
        const std::vector<std::uint8_t> cbor = nlohmann::json::to_cbor(track);
        if (!deflater_ready) throw std::runtime_error("zlib deflate unavailable");
        // The first record is the dictionary of every later one.
        if (!dictionary) dictionary = std::make_shared<const std::string>(cbor.begin(), cbor.end());
        // Reset and dictionary each time, so every record inflates on its own; the first record is
        // packed against its own CBOR.
        deflateReset(&deflater);
        deflateSetDictionary(&deflater, reinterpret_cast<const Bytef*>(dictionary->data()),
                             static_cast<uInt>(dictionary->size()));
        // deflateBound gives the worst case, so a single Z_FINISH call has room to end the stream;
        // any other result throws.
        out.resize(deflateBound(&deflater, static_cast<uLong>(cbor.size())));
        deflater.next_in = const_cast<Bytef*>(cbor.data());
        deflater.avail_in = static_cast<uInt>(cbor.size());
        deflater.next_out = out.data();
        deflater.avail_out = static_cast<uInt>(out.size());
        if (deflate(&deflater, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("track record did not pack");
        // The used length is the buffer size less what deflate left unwritten.
        return PackedRecord(dictionary, out.data(), out.size() - deflater.avail_out, cbor.size());
    }
};

SearchRowBuilder::SearchRowBuilder() : state_(std::make_unique<State>()) {}
SearchRowBuilder::~SearchRowBuilder() = default;

// Same title text as the table's row, but without cleaning or the pre-order prefix: "Unknown" with
// no name member, and "-" for artists when the array is missing or empty.
QString search_row_tooltip(const nlohmann::json& t) {
    const std::string name = track::text(t, "name");
    const QString raw_title = (track::member(t, "name") ? q(name) : QStringLiteral("Unknown")) +
                              QStringLiteral(" (") + q(track::mix_name(t)) + QStringLiteral(")");
    const bool has_artists = track::member(t, "artists") && t["artists"].is_array() && !t["artists"].empty();
    QString tip = raw_title + QStringLiteral(" - ") + (has_artists ? q(track::artists_text(t)) : QStringLiteral("-"));
    if (track::is_preorder(t)) {
        const std::string day = track::release_day(t);
        tip += day.empty() ? QStringLiteral("\nPre-order: it can be downloaded once released")
                           : QStringLiteral("\nPre-order: it can be downloaded from %1").arg(q(day));
    }
    return tip;
}

QString SearchRow::tooltip() const { return search_row_tooltip(track()); }

RowPtr SearchRowBuilder::build(const nlohmann::json& source) {
    State& s = *state_;
    auto row = std::make_shared<SearchRow>();
    row->packed = s.pack(source);
    const nlohmann::json& t = source;
    row->id = track::id(t);
    // With no integer id, a string id is kept as is and a numeric one as its JSON text, so id_text
    // still has a value.
    if (const nlohmann::json* id = track::member(t, "id"); !row->id && id && (id->is_string() || id->is_number()))
        row->other_id_text = id->is_string() ? q(id->get<std::string>()) : q(id->dump());
    row->date_ms = _extract_date(t);
    row->bpm = _track_bpm(t);
    row->has_art_source = TrackArtwork::_has_art_source(t);
    row->primary_genre = s.text(_track_primary_genre(t));
    const std::string key = track::key_name(t);
    row->key_name = s.text(q(trim(key)));

    const std::string name = track::text(t, "name");
    const std::string artists = track::artists_text(t);
    const std::string genre_display = track::_track_genre_display(t);
    const std::string label = track::label_text(t);
    // title_key alone is copied per row rather than interned through s.key.
    row->title_key = QByteArray::fromStdString(folded(name));
    row->artist_key = s.key(folded(artists));
    row->key_key = s.key(folded(key));
    row->genre_key = s.key(folded(genre_display));
    row->label_key = s.key(folded(label));

    const QString raw_title = (track::member(t, "name") ? q(name) : QStringLiteral("Unknown")) +
                              QStringLiteral(" (") + q(track::mix_name(t)) + QStringLiteral(")");
    row->title = _sanitize_display_text(raw_title);
    // The store refuses a pre-order's download until its day: the row says so before anyone queues it.
    if (track::is_preorder(t)) row->title = QStringLiteral("Pre-order \u00B7 ") + row->title;
    row->title.squeeze();
    row->artists = s.text(_sanitize_display_text(q(artists)));
    const std::string bpm = track::text(t, "bpm");
    // "-" only when there is no bpm member at all; otherwise the record's text, interned.
    row->bpm_text = track::member(t, "bpm") ? s.text(q(bpm)) : QStringLiteral("-");
    row->genre = s.text(_sanitize_display_text(q(genre_display)));
    // An empty label shows as "-" without going through cleaning.
    row->label = label.empty() ? QStringLiteral("-") : s.text(_sanitize_display_text(q(label)));

    const nlohmann::json* key_node = track::member(t, "key");
    // The original key shows only when key is an object with a name member; otherwise "-", and the
    // Camelot and Open Key texts are derived from that shown text.
    const bool has_key = key_node && key_node->is_object() && track::member(*key_node, "name");
    row->key_original = has_key ? s.text(q(key)) : QStringLiteral("-");
    row->key_camelot = s.text(key_display(row->key_original, KeyNotation::Camelot));
    row->key_open = s.text(key_display(row->key_original, KeyNotation::OpenKey));
    return row;
}

// A builder of its own: the record is packed against its own CBOR and shares nothing with other
// rows.
RowPtr build_search_row(const nlohmann::json& track) { return SearchRowBuilder().build(track); }

RowList build_search_rows(const std::vector<nlohmann::json>& tracks) {
    // One builder for the whole list, so every row shares the first track's dictionary and the
    // interned texts.
    SearchRowBuilder builder;
    RowList rows;
    rows.reserve(tracks.size());
    for (const auto& track : tracks) rows.push_back(builder.build(track));
    return rows;
}

std::vector<nlohmann::json> tracks_of(const RowList& rows) {
    std::vector<nlohmann::json> out;
    out.reserve(rows.size());
    // Each row is inflated again, so this costs one decompression per row.
    for (const RowPtr& row : rows) out.push_back(row->track());
    return out;
}

}  // namespace veltrano
