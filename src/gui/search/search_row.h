#pragma once
// SearchRow: one search result read once, when it arrives, into the texts the
// results table shows and the keys that filters and sorts compare, next to
// the track record itself (which queueing and the preview need). Rows are
// immutable and shared between the result lists, the filter jobs and the
// model, so a list copy costs pointers, not records.
//
// A search holds up to 10,000 rows, so a row keeps only what the table, the
// filters and the sorts read, and the record compressed: its CBOR deflated
// against a dictionary shared by the rows built together (the first record
// they saw; the records of one store share their keys and most values), about
// a fifth of the plain CBOR. Texts that repeat between rows (artists, genres,
// labels, keys) share one copy among the rows built together.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veltrano {

// A track record, deflated; reads back as the same record.
class PackedRecord {
public:
    PackedRecord() = default;
    // `dictionary` may be null (no preset dictionary).
    PackedRecord(std::shared_ptr<const std::string> dictionary, const std::uint8_t* bytes, std::size_t size,
                 std::size_t cbor_size);
    PackedRecord(PackedRecord&&) noexcept = default;
    PackedRecord& operator=(PackedRecord&&) noexcept = default;

    nlohmann::json unpack() const;
    // Bytes held by this record alone (the shared dictionary not counted).
    std::size_t packed_size() const { return size_; }
    std::size_t cbor_size() const { return cbor_size_; }

private:
    std::shared_ptr<const std::string> dictionary_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint32_t size_ = 0;
    std::uint32_t cbor_size_ = 0;
};

struct SearchRow {
    PackedRecord packed;
    nlohmann::json track() const { return packed.unpack(); }

    std::optional<long long> id;  // integer ids only
    // `id` as text, whatever its type ("" when absent).
    QString id_text() const { return id ? QString::number(*id) : other_id_text; }
    QString other_id_text;  // the text of an id that is not an integer

    // Filter values, exactly as the store writes them.
    std::optional<qint64> date_ms;  // release date, ms since the epoch (UTC)
    long long bpm = 0;
    // Whether the record names a cover image or a public page to find one on.
    bool has_art_source = false;
    QString primary_genre;
    QString key_name;

    // Sort keys: case-folded UTF-8, compared by code point (bytes as unsigned).
    QByteArray title_key;
    QByteArray artist_key;
    QByteArray key_key;
    QByteArray genre_key;
    QByteArray label_key;

    // Display texts of the results table.
    QString title;      // cleaned
    QString artists;    // cleaned
    QString bpm_text;   // "-" when absent
    QString genre;      // cleaned genre display text
    QString label;      // cleaned, "-" when absent
    QString key_original;  // "-" when there is no key
    QString key_camelot;
    QString key_open;
    // "{title} - {artists}", made from the record when asked (a hover).
    QString tooltip() const;
};

using RowPtr = std::shared_ptr<const SearchRow>;
using RowList = std::vector<RowPtr>;

// Builds rows that share one packing dictionary and one copy of each
// repeated text. One thread at a time; the rows it made may be read anywhere
// and outlive it.
class SearchRowBuilder {
public:
    SearchRowBuilder();
    ~SearchRowBuilder();
    SearchRowBuilder(const SearchRowBuilder&) = delete;
    SearchRowBuilder& operator=(const SearchRowBuilder&) = delete;

    RowPtr build(const nlohmann::json& track);

private:
    struct State;
    std::unique_ptr<State> state_;
};

RowPtr build_search_row(const nlohmann::json& track);
RowList build_search_rows(const std::vector<nlohmann::json>& tracks);
std::vector<nlohmann::json> tracks_of(const RowList& rows);

QString _sanitize_display_text(const QString& text);
// Release date in ms since the epoch (UTC), from the first field that parses.
std::optional<qint64> _extract_date(const nlohmann::json& track);
// One date text: a date alone is midnight UTC; no offset means UTC.
std::optional<qint64> parse_release_date(const QString& text);
long long _track_bpm(const nlohmann::json& track);
QString _track_primary_genre(const nlohmann::json& track);
// The results table's tool tip of a record: "{title} - {artists}".
QString search_row_tooltip(const nlohmann::json& track);

}  // namespace veltrano
