#pragma once
// Musical key notation of the results: the store's key names shown as they
// are, as Camelot codes or in the Open Key form, and one colour per key that
// is the same in all three. Pure functions.
#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

namespace veltrano {

enum class KeyNotation { Original, Camelot, OpenKey };

// "Original", "Camelot", "Open Key"; anything else reads as Original.
KeyNotation key_notation_from_text(const QString& text);

QString _normalize_key_name(const QString& raw);
// The Camelot code, or `raw` unchanged when the table does not know the name.
QString _to_camelot(const QString& raw);
// "8A" -> "8m", "1B" -> "1d"; anything that is no Camelot code comes back unchanged.
QString _camelot_to_open(const QString& camelot);
// The text shown for a store key name ("-" for no key) in a notation.
QString key_display(const QString& key_name, KeyNotation notation);
// The text shown for a track's key: "-" when it has no key or the key no name.
QString _get_track_key_display(const nlohmann::json& track, KeyNotation notation);
QColor _key_color(const QString& key_text);
// RGB (210, 216, 226): "-", empty texts and unknown keys.
QColor neutral_key_color();

}  // namespace veltrano
