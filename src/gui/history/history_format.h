#pragma once
// Texts of the Downloaded page and the statistics: file sizes and the
// download moment in the computer's local time.
#include <QString>

#include <nlohmann/json.hpp>

namespace veltrano {

// 512 -> "512 B", 1536 -> "1.5 KB", 10485760 -> "10.0 MB"; units up to "TB".
QString _format_bytes(double size_bytes);
// Numbers and numeric texts; anything else counts as 0.
QString _format_bytes(const nlohmann::ordered_json& size_bytes);

// ISO 8601 text (a trailing "Z" means UTC, no offset means local time) shown
// as "yyyy-MM-dd HH:mm" in local time; empty gives "-", unreadable text is
// returned unchanged.
QString _format_history_timestamp(const QString& value);

}  // namespace veltrano
