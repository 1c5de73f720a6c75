#include "gui/search/search_row.h"

#include <QDateTime>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

#include "api/track_record.h"
#include "gui/search/key_notation.h"
#include "text.h"

namespace veltrano {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string folded(const std::string& text) { return fold_case(text); }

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
    static const QRegularExpression date_only(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (date_only.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    }
    if (auto ms = utc_ms(QDateTime::fromString(text, Qt::ISODateWithMs))) return ms;
    QString zoned = text;
    zoned.replace(QLatin1Char('Z'), QLatin1String("+00:00"));
    return utc_ms(QDateTime::fromString(zoned, Qt::ISODateWithMs));
}

std::optional<qint64> _extract_date(const nlohmann::json& track) {
    static constexpr const char* FIELDS[] = {"new_release_date", "publish_date", "release_date", "date"};
    for (const nlohmann::json* node : {&track, &track::release(track)}) {
        for (const char* field : FIELDS) {
            const nlohmann::json* value = track::member(*node, field);
            if (!value || !value->is_string()) continue;
            if (auto ms = parse_release_date(q(value->get<std::string>()))) return ms;
        }
    }
    return std::nullopt;
}

long long _track_bpm(const nlohmann::json& track) {
    const nlohmann::json* value = track::member(track, "bpm");
    if (!value) return 0;
    if (value->is_number_integer()) {
        return value->is_number_unsigned() && value->get<unsigned long long>() > 1ULL << 62 ? 0
                                                                                          : value->get<long long>();
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<long long>(std::trunc(d)) : 0;
    }
    if (!value->is_string()) return 0;
    // A whole-number text only: "128.5" is unreadable here.
    const std::string text = trim(value->get<std::string>());
    long long out = 0;
    const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size() && begin != ptr ? out : 0;
}

QString _track_primary_genre(const nlohmann::json& track) {
    const std::string genre = track::genre_name(track);
    return q(genre.empty() ? track::subgenre_name(track) : genre);
}

RowPtr build_search_row(const nlohmann::json& source) {
    auto row = std::make_shared<SearchRow>();
    row->packed = nlohmann::json::to_cbor(source);
    const nlohmann::json& t = source;
    row->id = track::id(t);
    if (const nlohmann::json* id = track::member(t, "id"); id && (id->is_string() || id->is_number()))
        row->id_text = id->is_string() ? q(id->get<std::string>()) : q(id->dump());
    row->date_ms = _extract_date(t);
    row->bpm = _track_bpm(t);
    row->primary_genre = _track_primary_genre(t);
    const std::string key = track::key_name(t);
    row->key_name = q(trim(key));

    const std::string name = track::text(t, "name");
    const std::string artists = track::artists_text(t);
    const std::string genre_display = track::_track_genre_display(t);
    const std::string label = track::label_text(t);
    row->title_key = folded(name);
    row->artist_key = folded(artists);
    row->key_key = folded(key);
    row->genre_key = folded(genre_display);
    row->label_key = folded(label);

    const QString raw_title = (track::member(t, "name") ? q(name) : QStringLiteral("Unknown")) +
                              QStringLiteral(" (") + q(track::mix_name(t)) + QStringLiteral(")");
    row->title = _sanitize_display_text(raw_title);
    row->artists = _sanitize_display_text(q(artists));
    const std::string bpm = track::text(t, "bpm");
    row->bpm_text = track::member(t, "bpm") ? q(bpm) : QStringLiteral("-");
    row->genre = _sanitize_display_text(q(genre_display));
    row->label = label.empty() ? QStringLiteral("-") : _sanitize_display_text(q(label));
    const bool has_artists = track::member(t, "artists") && t["artists"].is_array() && !t["artists"].empty();
    row->tooltip = raw_title + QStringLiteral(" - ") + (has_artists ? q(artists) : QStringLiteral("-"));

    const nlohmann::json* key_node = track::member(t, "key");
    const bool has_key = key_node && key_node->is_object() && track::member(*key_node, "name");
    row->key_original = has_key ? q(key) : QStringLiteral("-");
    row->key_camelot = key_display(row->key_original, KeyNotation::Camelot);
    row->key_open = key_display(row->key_original, KeyNotation::OpenKey);
    return row;
}

RowList build_search_rows(const std::vector<nlohmann::json>& tracks) {
    RowList rows;
    rows.reserve(tracks.size());
    for (const auto& track : tracks) rows.push_back(build_search_row(track));
    return rows;
}

std::vector<nlohmann::json> tracks_of(const RowList& rows) {
    std::vector<nlohmann::json> out;
    out.reserve(rows.size());
    for (const RowPtr& row : rows) out.push_back(row->track());
    return out;
}

}  // namespace veltrano
