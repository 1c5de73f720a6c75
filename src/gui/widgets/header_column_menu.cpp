/*
 * Builds the column part of a header's context menu. column_name labels a column from the model's
 * header text, then the fallback `names`, then its position. add_column_toggles adds one checkable
 * action per section in visual order, and each action's toggled signal shows or hides its logical
 * section.
 */
#include "gui/widgets/header_column_menu.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>

namespace veltrano {

QString HeaderColumnMenu::column_name(const QHeaderView* header, int logical, const std::map<int, QString>& names) {
    const QAbstractItemModel* model = header->model();
    QString text = model ? model->headerData(logical, header->orientation(), Qt::DisplayRole).toString().trimmed()
                         : QString();
    if (text.isEmpty()) {
        const auto named = names.find(logical);
        // With no header text and no entry in `names`, logical column 2 is labelled "Column 3".
        text = named != names.end() ? named->second : QStringLiteral("Column %1").arg(logical + 1);
    }
    return text;
}

QList<QAction*> HeaderColumnMenu::add_column_toggles(QMenu* menu, QHeaderView* header,
                                                     const std::map<int, QString>& names,
                                                     std::function<void()> changed) {
    QList<QAction*> toggles;
    if (!menu || !header) return toggles;
    const int count = header->count();
    int shown = 0;
    // The shown sections are counted first: when exactly one is shown, its toggle is disabled so
    // it cannot be unchecked.
    for (int logical = 0; logical < count; ++logical)
        if (!header->isSectionHidden(logical)) ++shown;
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header->logicalIndex(visual);
        QAction* toggle = menu->addAction(column_name(header, logical, names));
        toggle->setCheckable(true);
        const bool visible = !header->isSectionHidden(logical);
        toggle->setChecked(visible);
        toggle->setEnabled(!(visible && shown == 1));
        QObject::connect(toggle, &QAction::toggled, menu,
                         [header = QPointer<QHeaderView>(header), logical, changed](bool on) {
                             // The QPointer makes a toggle do nothing once the header is gone. A
                             // toggle that already matches the section's state also returns early,
                             // without calling `changed`.
                             if (!header || header->isSectionHidden(logical) == !on) return;
                             header->setSectionHidden(logical, !on);
                             if (changed) changed();
                         });
        toggles.push_back(toggle);
    }
    return toggles;
}

}  // namespace veltrano
