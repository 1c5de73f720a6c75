#include "gui/history/history_format.h"

#include <QDateTime>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "text.h"

namespace veltrano {

QString _format_bytes(double size_bytes) {
    static constexpr std::array<const char*, 5> UNITS{"B", "KB", "MB", "GB", "TB"};
    double value = std::isfinite(size_bytes) ? size_bytes : 0.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < UNITS.size()) {
        value /= 1024.0;
        ++unit;
    }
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
        if (ec == std::errc() && end == text.data() + text.size()) return _format_bytes(value);
    }
    return _format_bytes(0.0);
}

QString _format_history_timestamp(const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty()) return QStringLiteral("-");
    if (text.endsWith(QLatin1Char('Z')) || text.endsWith(QLatin1Char('z'))) {
        text.chop(1);
        text += QStringLiteral("+00:00");
    }
    // ISO 8601 allows a blank between date and time as well.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) return value;
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace veltrano
