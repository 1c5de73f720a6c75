/*
 * Converts store key names to Camelot codes and to their Open Key form through one table, and
 * colours keys from the same table. A static index is built once and maps normalized names to
 * codes and Open Key forms to colours. Both display and colour lookups go through the name
 * normalization and code conversions below.
 */
#include "gui/foundation/key_notation.h"

#include <QHash>
#include <optional>

#include "api/track_record.h"

namespace veltrano {

namespace {

// One table row holds up to two accepted spellings, a Camelot code and a "#RRGGBB" colour. An
// unused second spelling is null and is skipped when the index is built.
struct KeyRow {
    const char* names[2];
    const char* camelot;
    const char* color;
};

constexpr KeyRow KEY_TABLE[] = {
    {{"ab min", "g# min"}, "1A", "#ff5f6d"},  {{"eb min", "d# min"}, "2A", "#ff7a59"},
    {{"bb min", "a# min"}, "3A", "#ff9f43"},  {{"f min", nullptr}, "4A", "#ffc857"},
    {{"c min", nullptr}, "5A", "#f9f871"},    {{"g min", nullptr}, "6A", "#b8f986"},
    {{"d min", nullptr}, "7A", "#7ee08a"},    {{"a min", nullptr}, "8A", "#4dd7a8"},
    {{"e min", nullptr}, "9A", "#37c7d4"},    {{"b min", nullptr}, "10A", "#44a7ff"},
    {{"gb min", "f# min"}, "11A", "#6f88ff"}, {{"db min", "c# min"}, "12A", "#9a6bff"},
    {{"b maj", nullptr}, "1B", "#ff8f97"},    {{"gb maj", "f# maj"}, "2B", "#ffa084"},
    {{"db maj", "c# maj"}, "3B", "#ffb56f"},  {{"ab maj", "g# maj"}, "4B", "#ffd17f"},
    {{"eb maj", "d# maj"}, "5B", "#fff29f"},  {{"bb maj", "a# maj"}, "6B", "#cef9a8"},
    {{"f maj", nullptr}, "7B", "#9bebad"},    {{"c maj", nullptr}, "8B", "#75e6c0"},
    {{"g maj", nullptr}, "9B", "#68d7ea"},    {{"d maj", nullptr}, "10B", "#72bfff"},
    {{"a maj", nullptr}, "11B", "#93a6ff"},   {{"e maj", nullptr}, "12B", "#b28fff"},
};

// Colours are keyed by the lower-case Open Key form, so Camelot and Open Key texts both reach them
// after conversion.
struct Tables {
    QHash<QString, QString> camelot_of_name;
    QHash<QString, QColor> color_of_open;  // "8m", "1d", ...
};

const Tables& tables() {
    static const Tables t = [] {
        Tables out;
        for (const KeyRow& row : KEY_TABLE) {
            for (const char* name : row.names)
                if (name) out.camelot_of_name.insert(QLatin1String(name), QLatin1String(row.camelot));
            // For example, the row "8A" stores its colour under "8m".
            out.color_of_open.insert(_camelot_to_open(QLatin1String(row.camelot)).toLower(),
                                     QColor(QLatin1String(row.color)));
        }
        return out;
    }();
    return t;
}

bool all_digits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Colour of "{digits}A|B" (either case), looked up by its m/d form.
std::optional<QColor> color_of_camelot(const QString& text) {
    // For example, "8a" gives letter A and digits "8", so it becomes "8m" and is found. "08A" also
    // becomes "8m" because toInt drops the leading zero. "13B" becomes "13d", which is not in the
    // table, so the result is nullopt.
    if (text.size() < 2) return std::nullopt;
    const QChar letter = text.back().toUpper();
    if (letter != QLatin1Char('A') && letter != QLatin1Char('B')) return std::nullopt;
    const QString digits = text.left(text.size() - 1);
    if (!all_digits(digits)) return std::nullopt;
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok) return std::nullopt;
    const QString open = QString::number(number) + (letter == QLatin1Char('A') ? QLatin1Char('m') : QLatin1Char('d'));
    const auto found = tables().color_of_open.constFind(open);
    if (found == tables().color_of_open.cend()) return std::nullopt;
    return *found;
}

}  // namespace

KeyNotation key_notation_from_text(const QString& text) {
    if (text == QLatin1String("Camelot")) return KeyNotation::Camelot;
    if (text == QLatin1String("Open Key")) return KeyNotation::OpenKey;
    return KeyNotation::Original;
}

QString _normalize_key_name(const QString& raw) {
    // For example, "  A-Minor " becomes "a-minor", then "a minor", then "a min". simplified() then
    // collapses any runs of spaces.
    QString text = raw.trimmed().toLower();
    text.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1String("major"), QLatin1String("maj")).replace(QLatin1String("minor"), QLatin1String("min"));
    return text.simplified();
}

QString _to_camelot(const QString& raw) {
    const auto found = tables().camelot_of_name.constFind(_normalize_key_name(raw));
    // An unknown name is returned exactly as given, not normalized, so the store's own text still
    // shows.
    return found == tables().camelot_of_name.cend() ? raw : *found;
}

QString _camelot_to_open(const QString& camelot) {
    if (camelot.size() < 2) return camelot;
    const QString number = camelot.left(camelot.size() - 1);
    const QChar letter = camelot.back().toUpper();
    // For example, "8A" becomes "8m" and "12B" becomes "12d". "Fmin" fails the digit check and is
    // returned unchanged.
    if (!all_digits(number)) return camelot;
    return number + (letter == QLatin1Char('A') ? QLatin1Char('m') : QLatin1Char('d'));
}

QString key_display(const QString& key_name, KeyNotation notation) {
    // "-" marks a track without a key and passes through every notation unchanged.
    if (key_name == QLatin1String("-")) return key_name;
    switch (notation) {
        case KeyNotation::Camelot: return _to_camelot(key_name);
        // Open Key goes through Camelot first, so a name the table lacks comes back unchanged from
        // both steps.
        case KeyNotation::OpenKey: return _camelot_to_open(_to_camelot(key_name));
        case KeyNotation::Original: break;
    }
    return key_name;
}

QString _get_track_key_display(const nlohmann::json& track, KeyNotation notation) {
    const nlohmann::json* key = track::member(track, "key");
    // A key counts as named only when it is an object with a "name" member; anything else is shown
    // as "-".
    const bool named = key && key->is_object() && track::member(*key, "name");
    return key_display(named ? QString::fromStdString(track::key_name(track)) : QStringLiteral("-"), notation);
}

QColor neutral_key_color() { return QColor(210, 216, 226); }

QColor _key_color(const QString& key_text) {
    const QString text = key_text.trimmed();
    // Lookups are tried in turn: the text as an Open Key form, then as a Camelot code, then as a
    // store key name converted to Camelot. For example, "c min" becomes "5A", and the colour
    // stored under "5m" is returned.
    if (text.isEmpty() || text == QLatin1String("-")) return neutral_key_color();
    const auto found = tables().color_of_open.constFind(text.toLower());
    if (found != tables().color_of_open.cend()) return *found;
    if (auto color = color_of_camelot(text)) return *color;
    if (auto color = color_of_camelot(_to_camelot(text))) return *color;
    return neutral_key_color();
}

}  // namespace veltrano
