#pragma once
// QueueRowNumberDelegate: the Queue table's "ID" column shows each row's
// 1-based position. The position belongs to the view, not to the row: the
// model inserts, removes and moves rows, and a number stored in its data
// would change under them without a signal.
#include "gui/widgets/row_hover_delegate.h"

namespace veltrano {

// Painted like every other cell of the table (hover, selection, no focus frame).
class QueueRowNumberDelegate : public RowHoverDelegate {
    Q_OBJECT
public:
    using RowHoverDelegate::RowHoverDelegate;

    // What the cell shows: "1" for the first row.
    static QString row_number_text(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace veltrano
