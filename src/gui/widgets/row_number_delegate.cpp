/*
 * Puts each ID cell's text from its row's vertical header.
 */
#include "gui/widgets/row_number_delegate.h"

namespace veltrano {

QString RowNumberDelegate::row_number_text(const QModelIndex& index) {
    if (!index.isValid()) return {};
    return index.model()->headerData(index.row(), Qt::Vertical, Qt::DisplayRole).toString();
}

void RowNumberDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    RowHoverDelegate::initStyleOption(option, index);
    // Forces the style to draw the text even when the model gives this cell no display data.
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->text = row_number_text(index);
}

}  // namespace veltrano
