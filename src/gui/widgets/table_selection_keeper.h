#pragma once
// TableSelectionKeeper: keeps a table's selected rows, its current row and
// the row at the top of its viewport by id across a change of its rows.
// remember() before the change, restore() after it (or a Scope around it).
// After a reset the rows are selected again by id; after inserts, removals
// and layout changes, which the selection model follows itself, restore()
// changes nothing but the scroll position, so the top row stays in place
// when rows come or go above it.
//
// Window's thread only.
#include <QString>
#include <QStringList>

#include <functional>

class QTableView;

namespace veltrano {

class TableSelectionKeeper {
public:
    // The id of a model row; "" for a row that has none (never re-selected).
    using IdOfRow = std::function<QString(int row)>;

    TableSelectionKeeper(QTableView* view, IdOfRow id_of_row);

    void remember();
    // Selects the remembered ids again and makes the current row that of the
    // remembered current id (else the first selected row). Returns that
    // current row, -1 when neither the selection nor the current row is
    // listed any more.
    int restore();

    const QStringList& selected_ids() const { return selected_ids_; }
    const QString& current_id() const { return current_id_; }

    // remember() now, restore() at the end of the scope.
    class Scope {
    public:
        explicit Scope(TableSelectionKeeper& keeper) : keeper_(keeper) { keeper_.remember(); }
        ~Scope() { keeper_.restore(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TableSelectionKeeper& keeper_;
    };

private:
    QTableView* view_;
    IdOfRow id_of_row_;
    QStringList selected_ids_;  // row order
    QString current_id_;
    QString top_id_;
    int top_offset_ = 0;  // viewport y of the top row's upper edge (0 or less)
};

}  // namespace veltrano
