/*
 * Joins the core's shortcut settings with display labels and checks a set about to be saved.
 * shortcut_choices reads each row from its editor or, without one, from the configuration and
 * marks whether it differs from what is stored. find_shortcut_conflict compares every pair in
 * table order, and shortcut_conflict_text phrases the first collision found. The table is built
 * once on first use and shared by every caller.
 */
#include "gui/services/shortcuts.h"

#include <QKeySequence>
#include <QKeySequenceEdit>

#include <algorithm>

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
        // Fails the build when the core's table and the label list differ in length; a swapped
        // order still compiles.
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
    // A key present with a null value reads as empty, meaning no shortcut; a non-string value is
    // turned into its dumped text.
    if (snapshot.is_object() && snapshot.contains(k)) {
        const ConfigValue& value = snapshot[k];
        if (value.is_null()) return {};
        if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
        return QString::fromStdString(value.dump()).trimmed();
    }
    // Absent keys fall back to the table default; a key not in the table yields an empty string.
    const auto defaults = shortcut_defaults();
    const auto found = defaults.find(key);
    return found == defaults.end() ? QString() : found->second.trimmed();
}

bool shortcut_sequences_collide(const QKeySequence& a, const QKeySequence& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    // Compares only the chords both sequences have, so Ctrl+K collides with "Ctrl+K, Ctrl+L" but
    // not with Ctrl+L.
    const int chords = std::min(a.count(), b.count());
    for (int i = 0; i < chords; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::vector<ShortcutChoice> shortcut_choices(const ConfigManager& config,
                                             const std::map<QString, QKeySequenceEdit*>& editors) {
    std::vector<ShortcutChoice> choices;
    for (const ShortcutDef& def : shortcut_table()) {
        const QString key = QString::fromLatin1(def.key);
        const QString stored = shortcut_text_of(config, key);
        const auto editor = editors.find(key);
        QString text = stored;
        // A null editor pointer counts as no editor.
        if (editor != editors.end() && editor->second)
            text = editor->second->keySequence().toString(QKeySequence::NativeText).trimmed();
        // Compared as parsed sequences rather than strings, so two spellings that parse to the
        // same keys count as unchanged.
        const bool changed = QKeySequence(text, QKeySequence::NativeText) != QKeySequence(stored, QKeySequence::NativeText);
        choices.push_back({QString::fromLatin1(def.label), text, changed});
    }
    return choices;
}

std::optional<ShortcutConflict> find_shortcut_conflict(const std::vector<ShortcutChoice>& choices) {
    std::vector<QKeySequence> keys;
    keys.reserve(choices.size());
    for (const ShortcutChoice& choice : choices) keys.emplace_back(choice.text.trimmed(), QKeySequence::NativeText);
    // Pairs are visited by later row, then earlier row, so the collision returned is the one whose
    // later row comes first in the table.
    for (std::size_t later = 1; later < choices.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!shortcut_sequences_collide(keys[earlier], keys[later])) continue;
            // Refuses the earlier row only when it alone was changed; e.g. row 2 (changed)
            // colliding with row 5 (unchanged) refuses row 2 and keeps row 5.
            const bool refuse_earlier = choices[earlier].changed && !choices[later].changed;
            const std::size_t refused = refuse_earlier ? earlier : later;
            const std::size_t kept = refuse_earlier ? later : earlier;
            return ShortcutConflict{keys[refused].toString(QKeySequence::NativeText), choices[refused].label,
                                    choices[kept].label, refused};
        }
    }
    return std::nullopt;
}

QString shortcut_conflict_text(const ShortcutConflict& conflict) {
    return QStringLiteral("Shortcuts not saved: %1 for \"%2\" is already used by \"%3\".")
        .arg(conflict.sequence, conflict.label, conflict.other_label);
}

}  // namespace veltrano
