#pragma once
// The window's configurable shortcuts: their settings (keys and default
// sequences come from the core's settings table) with the labels the
// Settings page shows, in registration order.
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QKeySequence;
class QKeySequenceEdit;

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

// Two sequences collide when one is the other or begins it: Qt runs neither
// of two equal window shortcuts, and never waits for the longer one's next
// chord once the shorter one matched. Empty sequences collide with nothing.
bool shortcut_sequences_collide(const QKeySequence& a, const QKeySequence& b);

// One row of a shortcut set about to be saved.
struct ShortcutChoice {
    QString label;
    QString text;          // native key-sequence text
    bool changed = false;  // differs from what is stored now
};
struct ShortcutConflict {
    QString sequence;      // the refused row's keys, native text
    QString label;         // the refused row
    QString other_label;   // the row that keeps the keys
    std::size_t index = 0; // the refused row's position in the set
};
// The set the editors hold, in table order; a row without an editor keeps
// its stored text.
std::vector<ShortcutChoice> shortcut_choices(const ConfigManager& config,
                                             const std::map<QString, QKeySequenceEdit*>& editors);
// The first collision of the set, or nothing. Of a colliding pair, the row
// the user changed is the one refused (the later one when both or neither
// were changed).
std::optional<ShortcutConflict> find_shortcut_conflict(const std::vector<ShortcutChoice>& choices);
// "Shortcuts not saved: {keys} for "{label}" is already used by "{other}"."
QString shortcut_conflict_text(const ShortcutConflict& conflict);

}  // namespace veltrano
