#pragma once
// QueueRowNumberDelegate: the Queue table's "ID" column shows each row's
// 1-based position. The position belongs to the view, not to the row: the
// model inserts, removes and moves rows, and a number stored in its data
// would change under them without a signal.
#include <QStyledItemDelegate>

namespace veltrano {

class QueueRowNumberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // What the cell shows: "1" for the first row.
    static QString row_number_text(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace veltrano
