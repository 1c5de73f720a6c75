/*
 * Paints the queue's ID column: the style option is filled as the base delegate fills it, then its
 * display text becomes the one-based row number.
 */
#include "gui/queue/queue_row_number_delegate.h"

namespace veltrano {

QString QueueRowNumberDelegate::row_number_text(const QModelIndex& index) {
    return index.isValid() ? QString::number(index.row() + 1) : QString();
}

void QueueRowNumberDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->text = row_number_text(index);
}

}  // namespace veltrano
