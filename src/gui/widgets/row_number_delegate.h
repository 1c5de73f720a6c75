#pragma once
// RowNumberDelegate: the running number of the data tables' "ID" column.
// The number is the row's position, which belongs to the view's order and
// not to the row: the model shows it in its vertical header and this
// delegate paints that header text in the cell, so rows that come, go or
// move need no signal for the numbers below them.
#include "gui/widgets/row_hover_delegate.h"

namespace veltrano {

// Painted like every other cell of the table (hover, selection, no focus frame).
class RowNumberDelegate : public RowHoverDelegate {
    Q_OBJECT
public:
    using RowHoverDelegate::RowHoverDelegate;

    // What the cell shows: the model's vertical header of its row ("1" for the first row of page 1).
    static QString row_number_text(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace veltrano
