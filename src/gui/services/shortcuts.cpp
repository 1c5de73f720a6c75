#include "gui/services/shortcuts.h"

#include "config/config_manager.h"
#include "config/settings_keys.h"

namespace veltrano {

const std::vector<ShortcutDef>& shortcut_table() {
    static const std::vector<ShortcutDef> table = [] {
        // Labels in the order of the core's table.
        static const char* const LABELS[] = {
            "Focus search",      "Focus URL input", "Go to Search",        "Go to Queue",
            "Go to Downloaded",  "Go to Settings",  "Queue selected",      "Queue all",
            "Reset columns",     "Play/pause preview", "Select all rows",  "Invert selection",
            "Clear selection",   "Remove selected queue items", "Remove selected queue items alternate",
            "Retry failed downloads",
        };
        static_assert(std::size(LABELS) == settings::SHORTCUTS.size());
        std::vector<ShortcutDef> rows;
        for (std::size_t i = 0; i < settings::SHORTCUTS.size(); ++i)
            rows.push_back({settings::SHORTCUTS[i].key, settings::SHORTCUTS[i].default_sequence, LABELS[i]});
        return rows;
    }();
    return table;
}

std::map<QString, QString> shortcut_defaults() {
    std::map<QString, QString> defaults;
    for (const ShortcutDef& def : shortcut_table())
        defaults[QString::fromLatin1(def.key)] = QString::fromLatin1(def.default_sequence);
    return defaults;
}

QString shortcut_text_of(const ConfigManager& config, const QString& key) {
    const std::string k = key.toStdString();
    const ConfigValue snapshot = config.snapshot();
    if (snapshot.is_object() && snapshot.contains(k)) {
        const ConfigValue& value = snapshot[k];
        if (value.is_null()) return {};
        if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
        return QString::fromStdString(value.dump()).trimmed();
    }
    const auto defaults = shortcut_defaults();
    const auto found = defaults.find(key);
    return found == defaults.end() ? QString() : found->second.trimmed();
}

}  // namespace veltrano
