/*
 * Builds the Shortcuts category: one labelled QKeySequenceEdit for each entry of shortcut_table(),
 * kept both by config key and in table order, plus Reset and Save buttons. The editors stay empty
 * until load() fills them from the configuration. Save first checks the entered sequences for a
 * conflict and, if there is none, hands off to the window's save hook. Reset hands off to the
 * reset hook. Both run inside run_save, so a thrown failure is reported. An event filter on each
 * editor and on its inner line edit lets Tab and Shift+Tab leave the editor.
 */
#include "gui/settings/shortcut_settings.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_services.h"
#include "gui/services/shortcuts.h"

namespace veltrano {

namespace {

// A shortcut editor records every key, Tab included, which would keep a
// keyboard user inside it: plain Tab and Shift+Tab move on instead.
class TabLeavesEditor : public QObject {
public:
    using QObject::QObject;
    // Returns true only when it moved the focus itself, which swallows the key; every other event
    // passes on to the editor.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Tab with Ctrl, Alt or Meta stays with the editor so it can be recorded; Shift only
        // chooses the direction.
        if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // The filter also watches the inner line edit, whose parent is taken to be the editor;
        // either way the walk starts from the editor.
        QWidget* editor = qobject_cast<QKeySequenceEdit*>(widget) ? widget : widget->parentWidget();
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        // Walks the focus chain until it comes back to the editor or meets a null link.
        for (QWidget* next = forward ? editor->nextInFocusChain() : editor->previousInFocusChain();
             next && next != editor; next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
            // Skips the editor's own children, such as its inner line edit, and any widget that
            // takes no Tab focus or is hidden or disabled.
            if (editor->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() ||
                !next->isEnabled())
                continue;
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        // With no other widget to go to, the key goes to the editor as usual.
        return false;
    }
};

}  // namespace

ShortcutSettings::ShortcutSettings(const SettingsServices& services, std::function<void(const QString&)> report,
                                   std::function<void(const QString&)> feedback, QWidget* parent)
    : SettingsCategory(parent), services_(services) {
    add_hint_card(this, QStringLiteral("Keyboard shortcuts"),
                  QStringLiteral("Click a shortcut field and press the new key sequence. Empty fields disable "
                                 "that action."));

    auto* group = make_group(QStringLiteral("Shortcut Configuration"), this);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(14, 16, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(9);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Rows follow the table order, which is also the order of ordered_, so a conflict's index can
    // pick its editor.
    for (const ShortcutDef& def : shortcut_table()) {
        const QString label_text = QString::fromLatin1(def.label);
        auto* label = new QLabel(label_text, group);
        label->setObjectName(QStringLiteral("mutedLabel"));
        auto* editor = new QKeySequenceEdit(group);
        editor->setAccessibleName(label_text);
        // Parented to the editor, so it is deleted with it; one instance serves the editor and all
        // its inner line edits.
        auto* tab_filter = new TabLeavesEditor(editor);
        editor->installEventFilter(tab_filter);
        for (QLineEdit* inner : editor->findChildren<QLineEdit*>()) inner->installEventFilter(tab_filter);
        editor->setAccessibleDescription(QStringLiteral("Keyboard shortcut; press the new keys to change it"));
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        // Keyed by the table's config key; load() looks up the same keys with at().
        shortcut_editors_[QString::fromLatin1(def.key)] = editor;
        ordered_.push_back(editor);
        ++row;
    }
    column->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    shortcut_reset_btn = new QPushButton(QStringLiteral("Reset Defaults"), this);
    shortcut_reset_btn->setObjectName(QStringLiteral("secondaryButton"));
    shortcut_reset_btn->setAccessibleName(QStringLiteral("Reset keyboard shortcuts"));
    shortcut_reset_btn->setToolTip(QStringLiteral("Restores and saves the default shortcuts"));
    shortcut_save_btn = new QPushButton(QStringLiteral("Save Shortcuts"), this);
    shortcut_save_btn->setAccessibleName(QStringLiteral("Save keyboard shortcuts"));
    shortcut_save_btn->setToolTip(QStringLiteral("Saves the shortcuts as entered"));
    buttons->addWidget(shortcut_reset_btn);
    buttons->addWidget(shortcut_save_btn);
    column->addLayout(buttons);
    column->addStretch(1);

    // The window reports to its status line; the page repeats it where the user looks.
    connect(shortcut_save_btn, &QPushButton::clicked, this, [this, report, feedback] {
        // Without a save hook the button does nothing and shows no message.
        if (!services_.save_shortcuts) return;
        // Two actions on one key would leave both dead: nothing is saved, and
        // the refused editor has the focus to be changed.
        if (services_.config) {
            // shortcut_choices reads the editors together with the configuration; a conflict is
            // reported, and its index, if within the rows, moves the focus to that editor.
            if (const auto conflict = find_shortcut_conflict(shortcut_choices(*services_.config, shortcut_editors_))) {
                report(shortcut_conflict_text(*conflict));
                if (conflict->index < ordered_.size()) ordered_[conflict->index]->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        run_save(
            [this, feedback] {
                services_.save_shortcuts();
                feedback(QStringLiteral("Keyboard shortcuts saved."));
            },
            report);
    });
    connect(shortcut_reset_btn, &QPushButton::clicked, this, [this, report, feedback] {
        // Reset runs no conflict check, and without a reset hook it does nothing.
        if (!services_.reset_shortcuts) return;
        run_save(
            [this, feedback] {
                services_.reset_shortcuts();
                feedback(QStringLiteral("Keyboard shortcuts reset."));
            },
            report);
    });
}

void ShortcutSettings::load() {
    for (const ShortcutDef& def : shortcut_table()) {
        const QString key = QString::fromLatin1(def.key);
        // The stored text is parsed as native text; this call needs a non-null config.
        const QString text = shortcut_text_of(*services_.config, key);
        shortcut_editors_.at(key)->setKeySequence(QKeySequence(text, QKeySequence::NativeText));
    }
}

}  // namespace veltrano
