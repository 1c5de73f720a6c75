#pragma once
// The window's configurable shortcuts: their settings (keys and default
// sequences come from the core's settings table) with the labels the
// Settings page shows, in registration order.
#include <QString>

#include <map>
#include <vector>

namespace veltrano {

class ConfigManager;

struct ShortcutDef {
    const char* key;
    const char* default_sequence;
    const char* label;
};

const std::vector<ShortcutDef>& shortcut_table();
std::map<QString, QString> shortcut_defaults();
// The stored text of `key` when the configuration has it (even empty), else its default.
QString shortcut_text_of(const ConfigManager& config, const QString& key);

}  // namespace veltrano
