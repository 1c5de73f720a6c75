#pragma once
// The Shortcuts category: one key-sequence editor per configurable window
// shortcut. Saving and resetting are the window's (they rebind the live
// shortcuts); this page says visibly that they happened.
#include <QString>
#include <QWidget>

#include "gui/settings/settings_category.h"

#include <functional>
#include <map>
#include <vector>

class QKeySequenceEdit;
class QPushButton;

namespace veltrano {

struct SettingsServices;

class ShortcutSettings : public SettingsCategory {
    Q_OBJECT
public:
    // `report` shows a text on the page and in the status line, `feedback` on the page only.
    ShortcutSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                     std::function<void(const QString&)> feedback, QWidget* parent = nullptr);

    // Each editor shows the current sequence of its key.
    void load();

    // Shortcut key -> its editor.
    const std::map<QString, QKeySequenceEdit*>& shortcut_editors() const { return shortcut_editors_; }
    // The editors in the order of the rows.
    const std::vector<QKeySequenceEdit*>& editors_in_order() const { return ordered_; }

    QPushButton* shortcut_reset_btn;
    QPushButton* shortcut_save_btn;

private:
    const SettingsServices& services_;
    std::map<QString, QKeySequenceEdit*> shortcut_editors_;
    std::vector<QKeySequenceEdit*> ordered_;
};

}  // namespace veltrano
