/*
 * Paints each cell's row background itself, then hands a trimmed copy of the style option to
 * QStyledItemDelegate for the content. hoverRow picks the row that gets the hover gradient, and
 * loadingRows suppresses it. customRowPaint, or a view that is not a table view, strips the
 * selection and highlight from the option so the base paint adds no background of its own. In a
 * QTableWidget, rows whose column-0 item is checked paint as selected.
 */
#include "gui/widgets/row_hover_delegate.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QTableView>
#include <QTableWidget>

namespace veltrano {

namespace {

// The gradient spans the whole viewport width from x 0, whatever the cell, so each row shows one
// continuous fade across its cells.
QLinearGradient row_gradient(int full_width, int a0, double mid, int a_mid, int a1) {
    QLinearGradient gradient(0, 0, full_width, 0);
    gradient.setColorAt(0.0, QColor(255, 141, 41, a0));
    gradient.setColorAt(mid, QColor(255, 141, 41, a_mid));
    gradient.setColorAt(1.0, QColor(255, 141, 41, a1));
    return gradient;
}

// Uses the logical index of the leftmost shown section, so the accent bar is drawn once per row
// even after columns were moved or hidden. It falls back to 0.
int first_visible_column(const QTableView* view) {
    if (!view || !view->horizontalHeader()) return 0;
    const QHeaderView* header = view->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) return logical;
    }
    return 0;
}

}  // namespace

void RowHoverDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    bool ok = false;
    // A missing or non-integer property counts as no hovered row.
    int hover_row = view ? view->property("hoverRow").toInt(&ok) : -1;
    if (!ok) hover_row = -1;
    if (view && view->property("loadingRows").toBool()) hover_row = -1;

    bool selected = option.state.testFlag(QStyle::State_Selected);
    if (const auto* table = qobject_cast<const QTableWidget*>(view)) {
        const QTableWidgetItem* first = table->item(index.row(), 0);
        if (first && (first->flags() & Qt::ItemIsUserCheckable) && first->checkState() == Qt::Checked) selected = true;
    }
    const int full_width = view ? view->viewport()->width() : option.rect.width();
    const QRect cell = option.rect;

    painter->save();
    if (selected) {
        painter->fillRect(cell, QColor(0x2E, 0x24, 0x1C));
        painter->fillRect(cell, row_gradient(full_width, 42, 0.35, 28, 8));
        if (index.column() == first_visible_column(view))
            painter->fillRect(QRect(0, cell.top(), 4, cell.height()), QColor(0xFF, 0x8D, 0x29));
    } else {
        painter->fillRect(cell, index.row() % 2 ? QColor(0x24, 0x24, 0x24) : QColor(0x1F, 0x1F, 0x1F));
        if (index.row() == hover_row) painter->fillRect(cell, row_gradient(full_width, 30, 0.42, 18, 6));
    }
    // A one-pixel line along each cell's bottom edge separates the rows.
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), QColor(0x33, 0x33, 0x33));
    painter->restore();

    QStyleOptionViewItem opt(option);
    if (!view || view->property("customRowPaint").toBool()) {
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        opt.showDecorationSelected = false;
        opt.backgroundBrush = QBrush();
        opt.palette.setColor(QPalette::Highlight, Qt::transparent);
        opt.palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    }
    // Focus and mouse-over are cleared in every case, so the base paint adds no focus frame or
    // hover look of its own.
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    QStyledItemDelegate::paint(painter, opt, index);
}

}  // namespace veltrano
