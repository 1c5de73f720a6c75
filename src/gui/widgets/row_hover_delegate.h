#pragma once
// RowHoverDelegate: paints the row background of the row-hover tables —
// selected rows with an orange bar and gradient, the hovered row with a
// fainter gradient, alternating fills otherwise — then lets the standard
// delegate draw text, icon and check box on top. Reads the view's dynamic
// properties `hoverRow`, `loadingRows` and `customRowPaint`.
#include <QStyledItemDelegate>

namespace veltrano {

class RowHoverDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace veltrano
