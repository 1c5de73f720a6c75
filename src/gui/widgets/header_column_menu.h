#pragma once
// HeaderColumnMenu: the column choice of a table header's context menu —
// one checkable action per column, in the order the header shows them, that
// shows or hides the column. The last shown column cannot be hidden, so a
// table never loses its header (and with it the way back). Window's thread only.
#include <QList>
#include <QString>

#include <functional>
#include <map>

class QAction;
class QHeaderView;
class QMenu;

namespace veltrano {

class HeaderColumnMenu {
public:
    // Adds the toggles to `menu` and returns them in menu order. `names`
    // names the columns whose header has no text (an icon column);
    // `changed` runs after a column was shown or hidden.
    static QList<QAction*> add_column_toggles(QMenu* menu, QHeaderView* header,
                                              const std::map<int, QString>& names = {},
                                              std::function<void()> changed = {});
    // The text a column goes by in the menu: its header text, else its name
    // in `names`, else "Column {n}".
    static QString column_name(const QHeaderView* header, int logical, const std::map<int, QString>& names = {});
};

}  // namespace veltrano
