/*
 * RowHoverTracker attaches to a table view, turns on mouse tracking and hover for its viewport,
 * and installs the RowHoverDelegate. It keeps the hovered row in the view's hoverRow property,
 * which that delegate reads while painting. The hover is updated from viewport events through the
 * filter and from the view's own mouse, enter and leave handlers. A sync timer, started on hover
 * enter, polls the cursor position. While loadingRows is set, every path clears the hover and
 * stops the timer. A change repaints only the old and new rows' strips. _setup_data_table applies
 * the shared table settings.
 */
#include "gui/widgets/row_hover_table_view.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

#include "gui/widgets/row_hover_delegate.h"
#include "gui/widgets/row_number_delegate.h"

namespace veltrano {

// The view parents the tracker. The properties are set before the delegate is installed, so the
// first paint already finds hoverRow -1 and customRowPaint true.
RowHoverTracker::RowHoverTracker(QTableView* view) : QObject(view), view_(view) {
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover, true);
    view->viewport()->installEventFilter(this);
    sync_timer_.setInterval(SYNC_INTERVAL_MS);
    connect(&sync_timer_, &QTimer::timeout, this, &RowHoverTracker::sync_tick);
    view->setProperty("hoverRow", -1);
    view->setProperty("loadingRows", false);
    view->setProperty("customRowPaint", true);
    view->setItemDelegate(new RowHoverDelegate(view));
}

bool RowHoverTracker::loading() const { return view_->property("loadingRows").toBool(); }

// Tries rowAt, then indexAt, then scans the visible rows' rectangles in column 0. When the
// viewport's bottom lies past the last row, the scan ends at an estimate. For example, 50 rows of
// 30 pixels in a 300-pixel viewport with first 0 give last = min(49, 0 + 10 + 3) = 13.
int RowHoverTracker::row_at(const QPoint& pos) const {
    if (pos.y() < 0) return -1;
    if (const int row = view_->rowAt(pos.y()); row >= 0) return row;
    if (const QModelIndex index = view_->indexAt(pos); index.isValid()) return index.row();
    const QAbstractItemModel* model = view_->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows <= 0) return -1;
    int first = view_->rowAt(0);
    if (first < 0) first = 0;
    int last = view_->rowAt(view_->viewport()->height() - 1);
    if (last < 0) {
        const int section = std::max(1, view_->verticalHeader()->defaultSectionSize());
        last = std::min(rows - 1, first + std::max(1, view_->viewport()->height() / section) + 3);
    }
    for (int row = first; row <= last; ++row) {
        const QRect rect = view_->visualRect(model->index(row, 0));
        if (rect.isValid() && pos.y() >= rect.top() && pos.y() <= rect.bottom()) return row;
    }
    return -1;
}

void RowHoverTracker::set_hover_from(const QPoint& pos) {
    if (loading()) {
        clear_hover();
        return;
    }
    const int row = row_at(pos);
    bool ok = false;
    int old = view_->property("hoverRow").toInt(&ok);
    if (!ok) old = -1;
    // An unchanged row returns early, so moving within one row repaints nothing.
    if (row == old) return;
    view_->setProperty("hoverRow", row);
    // Both the row losing the hover and the row gaining it are repainted; repaint_rows skips -1.
    repaint_rows({old, row});
}

void RowHoverTracker::clear_hover() {
    bool ok = false;
    const int old = view_->property("hoverRow").toInt(&ok);
    view_->setProperty("hoverRow", -1);
    if (ok && old >= 0) repaint_rows({old});
}

// Entering the loading state stops polling and drops the hover. Leaving it sets no hover; the next
// hover or mouse event does. The whole viewport is repainted in both cases, since the delegate
// ignores hoverRow while loading.
void RowHoverTracker::set_loading_rows(bool active) {
    if (loading() == active) return;
    bool ok = false;
    int old = view_->property("hoverRow").toInt(&ok);
    if (!ok) old = -1;
    view_->setProperty("loadingRows", active);
    if (active) {
        sync_timer_.stop();
        view_->setProperty("hoverRow", -1);
    }
    repaint_rows({old});
    view_->viewport()->update();
}

// Inside the viewport the tick updates the hover from the global cursor position, and outside it
// clears the hover. A hidden viewport is left alone, and while loading the tick clears the hover
// and stops itself.
void RowHoverTracker::sync_tick() {
    if (loading()) {
        clear_hover();
        sync_timer_.stop();
        return;
    }
    QWidget* viewport = view_->viewport();
    if (!viewport->isVisible()) return;
    const QPoint pos = viewport->mapFromGlobal(QCursor::pos());
    if (viewport->rect().contains(pos)) set_hover_from(pos);
    else clear_hover();
}

void RowHoverTracker::on_view_enter() { set_hover_from(view_->viewport()->mapFromGlobal(QCursor::pos())); }

void RowHoverTracker::on_view_leave() {
    sync_timer_.stop();
    clear_hover();
}

// Rows outside the model are skipped. Each row gets a full-width strip one pixel taller above and
// below. A row without a valid rectangle updates the whole viewport instead.
void RowHoverTracker::repaint_rows(std::initializer_list<int> rows) {
    const QAbstractItemModel* model = view_->model();
    const int count = model ? model->rowCount() : 0;
    QWidget* viewport = view_->viewport();
    for (int row : rows) {
        if (row < 0 || row >= count) continue;
        const QRect rect = view_->visualRect(model->index(row, 0));
        if (!rect.isValid()) {
            viewport->update();
            continue;
        }
        viewport->update(QRect(0, rect.top() - 1, viewport->width(), rect.height() + 2));
    }
}

// Only viewport events are handled, and each is passed on, not consumed.
bool RowHoverTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport()) return QObject::eventFilter(watched, event);
    const bool busy = loading();
    switch (event->type()) {
        case QEvent::HoverEnter:
            if (busy) {
                clear_hover();
                break;
            }
            set_hover_from(view_->viewport()->mapFromGlobal(QCursor::pos()));
            if (!sync_timer_.isActive()) sync_timer_.start();
            break;
        case QEvent::HoverMove:
            if (busy) clear_hover();
            else set_hover_from(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::MouseMove:
            if (busy) clear_hover();
            else set_hover_from(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            sync_timer_.stop();
            clear_hover();
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

// Column 0 gets a RowNumberDelegate, which takes the place of the view's delegate for that logical
// column only. The hidden vertical header's default section size sets the row height.
void _setup_data_table(QTableView* table, int row_height) {
    // Tab leaves the table for the next control instead of walking its cells.
    table->setTabKeyNavigation(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(row_height);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    table->setItemDelegateForColumn(0, new RowNumberDelegate(table));
}

// Both views route the same events through their tracker. Events arrive in
// viewport coordinates.
#define VELTRANO_ROW_HOVER_EVENTS(Class, Base)                                      \
    void Class::mouseMoveEvent(QMouseEvent* event) {                                \
        tracker_->on_view_mouse(event->position().toPoint());                      \
        Base::mouseMoveEvent(event);                                                \
    }                                                                               \
    void Class::mousePressEvent(QMouseEvent* event) {                               \
        tracker_->on_view_mouse(event->position().toPoint());                      \
        Base::mousePressEvent(event);                                               \
    }                                                                               \
    void Class::mouseReleaseEvent(QMouseEvent* event) {                             \
        Base::mouseReleaseEvent(event);                                             \
        tracker_->on_view_mouse(event->position().toPoint());                      \
    }                                                                               \
    void Class::enterEvent(QEnterEvent* event) {                                    \
        tracker_->on_view_enter();                                                  \
        Base::enterEvent(event);                                                    \
    }                                                                               \
    void Class::leaveEvent(QEvent* event) {                                         \
        tracker_->on_view_leave();                                                  \
        Base::leaveEvent(event);                                                    \
    }

// The tracker is made in the initializer list, so it exists before any of the handlers below can
// run.
RowHoverTableView::RowHoverTableView(QWidget* parent) : QTableView(parent), tracker_(new RowHoverTracker(this)) {}
// Press and move update the hover before the base handler; release updates it after.
VELTRANO_ROW_HOVER_EVENTS(RowHoverTableView, QTableView)

RowHoverTableWidget::RowHoverTableWidget(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent), tracker_(new RowHoverTracker(this)) {}
// In this widget, rows with a checked column-0 item also paint as selected through the delegate.
VELTRANO_ROW_HOVER_EVENTS(RowHoverTableWidget, QTableWidget)

#undef VELTRANO_ROW_HOVER_EVENTS

}  // namespace veltrano
