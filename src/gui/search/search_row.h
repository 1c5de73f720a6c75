#pragma once
// SearchRow: one search result read once, when it arrives, into the texts the
// results table shows and the keys that filters and sorts compare, next to
// the track record itself (which queueing and the preview need). Rows are
// immutable and shared between the result lists, the filter jobs and the
// model, so a list copy costs pointers, not records.
#include <QString>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veltrano {

struct SearchRow {
    // The record itself, packed: a parsed record costs several times its
    // text, and 10,000 of them are held while only a page is ever read.
    std::vector<std::uint8_t> packed;
    nlohmann::json track() const { return nlohmann::json::from_cbor(packed); }

    std::optional<long long> id;  // integer ids only
    QString id_text;              // `id` as text, whatever its type ("" when absent)

    // Filter values, exactly as the store writes them.
    std::optional<qint64> date_ms;  // release date, ms since the epoch (UTC)
    long long bpm = 0;
    QString primary_genre;
    QString key_name;

    // Sort keys: case-folded UTF-8, compared by code point.
    std::string title_key;
    std::string artist_key;
    std::string key_key;
    std::string genre_key;
    std::string label_key;

    // Display texts of the results table.
    QString title;      // cleaned
    QString artists;    // cleaned
    QString bpm_text;   // "-" when absent
    QString genre;      // cleaned genre display text
    QString label;      // cleaned, "-" when absent
    QString tooltip;    // "{title} - {artists}"
    QString key_original;  // "-" when there is no key
    QString key_camelot;
    QString key_open;
};

using RowPtr = std::shared_ptr<const SearchRow>;
using RowList = std::vector<RowPtr>;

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

}  // namespace veltrano
