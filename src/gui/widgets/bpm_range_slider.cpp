/*
 * Mouse presses, drags and keys all end in setValues, which bounds, orders and stores the two
 * values and repaints. paintEvent maps the values back to pixels through _x_for_val. A press picks
 * active_, the handle that drags move until release. focused_ is the handle the keys move and the
 * focus ring marks. Each handle is clamped against the other's value before setValues, so the
 * handles can meet but never cross.
 */
#include "gui/widgets/bpm_range_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace veltrano {

BPMRangeSlider::BPMRangeSlider(int minimum, int maximum, int low, int high, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), low_(low), high_(high) {
    setMinimumSize(170, 22);
    setFocusPolicy(Qt::StrongFocus);
}

// Pixels between the two insets, never below 1, so the divisions in both mappings cannot be by
// zero on a widget 16 pixels wide or narrower.
int BPMRangeSlider::usable_length() const { return std::max(1, width() - 2 * INSET); }

int BPMRangeSlider::_x_for_val(int value) const {
    // Linear with truncation: at width 186 the usable length is 170, so on 0 to 300 the value 150
    // gives ratio 0.5 and x = 8 + 85 = 93.
    const double ratio = static_cast<double>(value - minimum_) / std::max(1, maximum_ - minimum_);
    return INSET + static_cast<int>(ratio * usable_length());
}

int BPMRangeSlider::_val_for_x(int x) const {
    const int right = std::max(INSET, width() - INSET);
    // Presses outside the groove clamp to its ends, so x = 0 gives minimum_; x = 93 at width 186
    // maps back to 150.
    const int p = std::clamp(x, INSET, right);
    const double ratio = static_cast<double>(p - INSET) / usable_length();
    // Halves go to the even neighbour.
    return minimum_ + static_cast<int>(std::nearbyint(ratio * (maximum_ - minimum_)));
}

void BPMRangeSlider::setValues(int low, int high) {
    // The upper bound is max(minimum_, maximum_) so std::clamp never gets its bounds in the wrong
    // order; the swap lets callers pass the two values either way round.
    low = std::clamp(low, minimum_, std::max(minimum_, maximum_));
    high = std::clamp(high, minimum_, std::max(minimum_, maximum_));
    if (low > high) std::swap(low, high);
    // No rangeChanged is emitted for drags or keys that leave both values as they are.
    if (low == low_ && high == high_) return;
    low_ = low;
    high_ = high;
    emit rangeChanged(low_, high_);
    update();
}

void BPMRangeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int lx = _x_for_val(low_);
    const int hx = _x_for_val(high_);
    const int ex = static_cast<int>(event->position().x());
    if (lx == hx) {
        // Handles on top of each other: the side of the press picks the one
        // that can move there, so the range can always be widened again.
        active_ = ex > hx ? Handle::High : Handle::Low;
    } else {
        // Otherwise the nearer handle wins, and an equal distance goes to Low.
        active_ = std::abs(ex - lx) <= std::abs(ex - hx) ? Handle::Low : Handle::High;
    }
    focused_ = active_;
    move_active_to(ex);
}

void BPMRangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (active_ == Handle::None) return;
    move_active_to(static_cast<int>(event->position().x()));
}

void BPMRangeSlider::mouseReleaseEvent(QMouseEvent*) { active_ = Handle::None; }

// Dragging Low past High stops it at High's value instead of swapping the handles.
void BPMRangeSlider::move_active_to(int x) {
    const int v = _val_for_x(x);
    if (active_ == Handle::Low) setValues(std::min(v, high_), high_);
    else if (active_ == Handle::High) setValues(low_, std::max(v, low_));
}

void BPMRangeSlider::move_focused_to(int value) {
    if (focused_ == Handle::High) setValues(low_, std::max(value, low_));
    else setValues(std::min(value, high_), high_);
}

void BPMRangeSlider::keyPressEvent(QKeyEvent* event) {
    // Home on the high handle stops at low_, because move_focused_to clamps against the other
    // handle.
    const int current = focused_ == Handle::High ? high_ : low_;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: move_focused_to(current - 1); break;
        case Qt::Key_Right:
        case Qt::Key_Up: move_focused_to(current + 1); break;
        case Qt::Key_PageDown: move_focused_to(current - 10); break;
        case Qt::Key_PageUp: move_focused_to(current + 10); break;
        case Qt::Key_Home: move_focused_to(minimum_); break;
        case Qt::Key_End: move_focused_to(maximum_); break;
        // Unhandled keys go to QWidget without accept, so they can reach the parent.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void BPMRangeSlider::focusInEvent(QFocusEvent* event) {
    // Coming back with Shift+Tab lands on the high handle, as the reverse of Tab.
    if (event->reason() == Qt::TabFocusReason) focused_ = Handle::Low;
    else if (event->reason() == Qt::BacktabFocusReason) focused_ = Handle::High;
    QWidget::focusInEvent(event);
    update();
}

void BPMRangeSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

bool BPMRangeSlider::focusNextPrevChild(bool next) {
    // Each handle is a Tab stop of its own.
    if (hasFocus() && next && focused_ == Handle::Low) {
        focused_ = Handle::High;
        update();
        return true;
    }
    if (hasFocus() && !next && focused_ == Handle::High) {
        focused_ = Handle::Low;
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void BPMRangeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int y = height() / 2;
    const int lx = _x_for_val(low_);
    const int hx = _x_for_val(high_);
    const QColor accent(0xFF, 0x8D, 0x29);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3A, 0x3A, 0x3A));
    painter.drawRoundedRect(QRect(INSET, y - 3, usable_length(), 6), 3, 3);
    painter.setBrush(accent);
    // At least 1 pixel wide, so a range with equal ends still shows a fill.
    painter.drawRoundedRect(QRect(lx, y - 3, std::max(1, hx - lx), 6), 3, 3);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(QColor(0x12, 0x12, 0x12));
    painter.drawEllipse(QPoint(lx, y), 8, 8);
    painter.drawEllipse(QPoint(hx, y), 8, 8);
    if (hasFocus()) {
        // The focus ring sits on the handle the keys move.
        painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPoint(focused_ == Handle::High ? hx : lx, y), 10, 10);
    }
}

}  // namespace veltrano
