/*
 * Turns history values into display text. Sizes are scaled by 1024 through B to TB, with numeric
 * JSON texts parsed first. Timestamps take a hand-written parser for the exact form the history
 * writes, converting fixed offsets to local time through days_from_civil and the C library. Any
 * other text falls back to QDateTime's ISO parser.
 */
#include "gui/history/history_format.h"

#include <QDateTime>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "text.h"

namespace veltrano {

QString _format_bytes(double size_bytes) {
    static constexpr std::array<const char*, 5> UNITS{"B", "KB", "MB", "GB", "TB"};
    // NaN and infinities print as "0 B".
    double value = std::isfinite(size_bytes) ? size_bytes : 0.0;
    std::size_t unit = 0;
    // Stops at TB: 2^50 bytes divides four times and prints "1024.0 TB". Negative sizes never
    // enter the loop and print in bytes, e.g. "-5 B".
    while (value >= 1024.0 && unit + 1 < UNITS.size()) {
        value /= 1024.0;
        ++unit;
    }
    // Whole bytes: the cast drops any fraction, so 512.7 prints "512 B".
    if (unit == 0) return QString::number(static_cast<long long>(value)) + QStringLiteral(" B");
    // 'f' formatting is locale-free: the window runs under the user's locale.
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(UNITS[unit]);
}

QString _format_bytes(const nlohmann::ordered_json& size_bytes) {
    if (size_bytes.is_number()) return _format_bytes(size_bytes.get<double>());
    if (size_bytes.is_string()) {
        const std::string text = trim(size_bytes.get<std::string>());
        // from_chars ignores the process locale (the window sets the user's).
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole trimmed text must be a number: "12 MB" parses only up to the blank and falls
        // to 0.
        if (ec == std::errc() && end == text.data() + text.size()) return _format_bytes(value);
    }
    return _format_bytes(0.0);
}

namespace {

// Reads `count` decimal digits from `from` into `out`; false at the first non-digit, with `out`
// partly built.
bool digits(const QString& text, int from, int count, int& out) {
    out = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        out = out * 10 + (c.unicode() - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(int y, int m, int d) {
    // Counts years from March so the leap day ends the year. Example 1970-01-01: y becomes 1969,
    // era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

QString wall_clock(int y, int mo, int d, int h, int mi) {
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
    return QString::fromLatin1(out);
}

// The form the history writes ("2026-03-01T18:04:05[.ffffff](+HH:MM|Z)", or
// without offset) read without QDateTime: a page lists thousands of them.
// Empty optional: not this form.
std::optional<QString> fast_timestamp(const QString& t) {
    int y, mo, d, h, mi, s;
    if (t.size() < 19 || t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-') ||
        (t.at(10) != QLatin1Char('T') && t.at(10) != QLatin1Char(' ')) || t.at(13) != QLatin1Char(':') ||
        t.at(16) != QLatin1Char(':') || !digits(t, 0, 4, y) || !digits(t, 5, 2, mo) || !digits(t, 8, 2, d) ||
        !digits(t, 11, 2, h) || !digits(t, 14, 2, mi) || !digits(t, 17, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    int i = 19;
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        // One to six fraction digits are accepted and ignored; seven or more, or a bare dot, leave
        // it to the QDateTime path.
        int n = 0, unused = 0;
        while (i + 1 + n < t.size() && digits(t, i + 1 + n, 1, unused)) ++n;
        if (n == 0 || n > 6) return std::nullopt;
        i += 1 + n;
    }
    // Without an offset the fields are shown as written, with no time zone conversion.
    if (i == t.size()) return wall_clock(y, mo, d, h, mi);  // local time already
    int offset_minutes = 0;
    if (t.at(i) == QLatin1Char('Z') && i + 1 == t.size()) {
        offset_minutes = 0;
    } else if ((t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')) && i + 6 == t.size() &&
               t.at(i + 3) == QLatin1Char(':')) {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || !digits(t, i + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // Example "+02:00": 120 minutes, so the UTC second count below subtracts 7200.
        offset_minutes = (oh * 60 + om) * (t.at(i) == QLatin1Char('-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Seconds are dropped only at display; they still count here, so an offset can shift the shown
    // minute.
    const std::time_t utc = static_cast<std::time_t>(
        days_from_civil(y, mo, d) * 86400LL + h * 3600LL + mi * 60LL + s - offset_minutes * 60LL);
    std::tm local{};
#ifdef _WIN32
    // localtime_s reports failure by a nonzero error code, localtime_r by a null pointer.
    if (localtime_s(&local, &utc) != 0) return std::nullopt;
#else
    if (localtime_r(&utc, &local) == nullptr) return std::nullopt;
#endif
    return wall_clock(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
}

}  // namespace

QString _format_history_timestamp(const QString& value) {
    QString text = value.trimmed();
    // Empty text is shorter than 19 characters, so it fails the fast path and reaches the "-"
    // case.
    if (const std::optional<QString> fast = fast_timestamp(text)) return *fast;
    if (text.isEmpty()) return QStringLiteral("-");
    // QDateTime's ISO parser is handed an explicit +00:00 for either case of the UTC letter.
    if (text.endsWith(QLatin1Char('Z')) || text.endsWith(QLatin1Char('z'))) {
        text.chop(1);
        text += QStringLiteral("+00:00");
    }
    // ISO 8601 allows a blank between date and time as well.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The untrimmed original is returned, not the edited copy.
    if (!moment.isValid()) return value;
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace veltrano
