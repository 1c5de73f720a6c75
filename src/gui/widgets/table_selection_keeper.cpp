/*
 * Records a table's selected, current and top rows as ids through the id_of_row callback, then
 * finds those ids again among the model's rows. remember() keeps only ids plus the top row's
 * viewport offset. restore() scans the model once, reselects rows, moves the current index without
 * scrolling, and then shifts the scroll bar so the top row keeps its offset.
 */
#include "gui/widgets/table_selection_keeper.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace veltrano {

TableSelectionKeeper::TableSelectionKeeper(QTableView* view, IdOfRow id_of_row)
    : view_(view), id_of_row_(std::move(id_of_row)) {}

// Starting from empty state means an early return leaves nothing remembered, so restore() then
// returns -1.
void TableSelectionKeeper::remember() {
    selected_ids_.clear();
    current_id_.clear();
    top_id_.clear();
    top_offset_ = 0;
    const QItemSelectionModel* selection = view_->selectionModel();
    if (!selection || !view_->model()) return;
    QModelIndexList selected = selection->selectedRows();
    // Sorting puts selected_ids_ in row order, whatever order selectedRows() returns.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        if (QString id = id_of_row_(index.row()); !id.isEmpty()) selected_ids_.append(std::move(id));
    if (const QModelIndex current = selection->currentIndex(); current.isValid()) current_id_ = id_of_row_(current.row());
    // A table scrolled to its top stays there; otherwise its top row stays in place.
    if (view_->verticalScrollBar()->value() > 0) {
        if (const int top = view_->rowAt(0); top >= 0) {
            top_id_ = id_of_row_(top);
            // This is 0 or negative. For example, it is -12 when the top row's upper 12 pixels are
            // scrolled out of view.
            top_offset_ = view_->rowViewportPosition(top);
        }
    }
}

int TableSelectionKeeper::restore() {
    QAbstractItemModel* model = view_->model();
    QItemSelectionModel* selection = view_->selectionModel();
    if (!model || !selection) return -1;
    if (selected_ids_.isEmpty() && current_id_.isEmpty() && top_id_.isEmpty()) return -1;

    const QSet<QString> wanted(selected_ids_.cbegin(), selected_ids_.cend());
    std::vector<int> wanted_rows;
    int current_row = -1;
    int top_row = -1;
    const int rows = model->rowCount();
    // One pass over all rows. The first row with the current or top id wins, while every row with
    // a selected id is collected.
    for (int row = 0; row < rows; ++row) {
        const QString id = id_of_row_(row);
        if (id.isEmpty()) continue;
        if (wanted.contains(id)) wanted_rows.push_back(row);
        if (current_row < 0 && id == current_id_) current_row = row;
        if (top_row < 0 && id == top_id_) top_row = row;
    }

    // Touch the selection only when it differs: an unchanged one emits nothing.
    std::vector<int> selected_rows;
    for (const QModelIndex& index : selection->selectedRows()) selected_rows.push_back(index.row());
    std::sort(selected_rows.begin(), selected_rows.end());
    // Both vectors are ascending, so equal vectors mean the same set of selected rows.
    if (selected_rows != wanted_rows) {
        QItemSelection rows_wanted;
        const int last_column = model->columnCount() - 1;
        for (int row : wanted_rows) rows_wanted.select(model->index(row, 0), model->index(row, last_column));
        selection->select(rows_wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // If the current id is gone but rows 4 and 9 are selected again, the current row becomes 4.
    const int restored = current_row >= 0 ? current_row : wanted_rows.empty() ? -1 : wanted_rows.front();
    if (restored >= 0 && selection->currentIndex().row() != restored) {
        // The view would scroll to a new current row by itself.
        const bool auto_scroll = view_->hasAutoScroll();
        view_->setAutoScroll(false);
        const int column = std::max(0, selection->currentIndex().column());
        // NoUpdate moves the current index without changing the selection just restored.
        selection->setCurrentIndex(model->index(restored, column), QItemSelectionModel::NoUpdate);
        view_->setAutoScroll(auto_scroll);
    }

    if (top_row >= 0) {
        view_->doItemsLayout();  // the scroll range must know the new rows
        // If the top row was at -12 and now sits at 88 after rows were inserted above it, shift is
        // 100 and the view scrolls down 100 pixels.
        if (const int shift = view_->rowViewportPosition(top_row) - top_offset_; shift != 0) {
            QScrollBar* bar = view_->verticalScrollBar();
            bar->setValue(bar->value() + shift);
        }
    }
    return restored;
}

}  // namespace veltrano
