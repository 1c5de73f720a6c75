/*
 * set_value clamps and stores a 0 to 100 value, updates the tool tip and repaints. The first rise
 * from 0 while the widget is hidden calls pop_in, which grows the widget from zero size to SIDE by
 * animating its minimum size. paintEvent draws the ring, an arc for the value and the value's
 * text, shrunk to fit inside the ring.
 */
#include "gui/widgets/circular_queue_progress.h"

#include <QEasingCurve>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace veltrano {

CircularQueueProgress::CircularQueueProgress(QWidget* parent) : QWidget(parent) {
    setFixedSize(SIDE, SIDE);
    setToolTip(QStringLiteral("Queue progress"));
    setAccessibleName(QStringLiteral("Queue progress"));
}

void CircularQueueProgress::set_value(std::optional<int> value) {
    const int previous = value_;
    // An empty optional counts as 0, and values outside 0 to 100 are clamped, so the arc never
    // exceeds one full turn.
    value_ = std::clamp(value.value_or(0), 0, 100);
    setToolTip(QStringLiteral("Queue progress: %1%").arg(value_));
    // Only a rise from 0 on a hidden widget pops it in; a widget already shown just repaints.
    if (previous == 0 && value_ > 0 && isHidden()) pop_in();
    update();
}

bool CircularQueueProgress::popping_in() const {
    return pop_ != nullptr && pop_->state() == QAbstractAnimation::Running;
}

void CircularQueueProgress::pop_in() {
    if (pop_ == nullptr) {
        pop_ = new QPropertyAnimation(this, "minimumSize", this);
        pop_->setDuration(POP_IN_MS);
        pop_->setEasingCurve(QEasingCurve::OutBack);
        pop_->setStartValue(QSize(0, 0));
        pop_->setEndValue(QSize(SIDE, SIDE));
        // On finish the fixed size is restored, which also undoes the wider maximum set below.
        connect(pop_, &QPropertyAnimation::finished, this, [this] { setFixedSize(SIDE, SIDE); });
    }
    // The animation is built once and restarts from zero size on each pop-in.
    pop_->stop();
    setMinimumSize(0, 0);
    // Out-back overshoots the end value for a moment.
    setMaximumSize(SIDE + 4, SIDE + 4);
    resize(0, 0);
    show();
    pop_->start();
}

void CircularQueueProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor(QStringLiteral("#3A3A3A")), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (value_ <= 0) return;
    QPen arc(QColor(QStringLiteral("#FF8D29")), 2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(ring, 90 * 16, -value_ * 360 * 16 / 100);
    QFont font = painter.font();
    font.setPointSize(7);
    font.setBold(true);
    // "96%" at 7 pt is wider than the ring's inside and ran over the ring: the text
    // shrinks to fit, and gives up the "%" (the tool tip keeps it) rather than
    // becoming unreadable.
    const int room = SIDE - 2 * 2 - 2 * 2 - 2;
    // room works out as 26 - 4 - 4 - 2 = 16 pixels. Each pass restarts at 7 pt and lowers the
    // pixel size one step at a time until the text fits or reaches MIN_TEXT_PX. Only when the text
    // with "%" still does not fit is the sign dropped and the search repeated.
    QString text = QString::number(value_) + QLatin1Char('%');
    for (const bool with_percent : {true, false}) {
        if (!with_percent) text.chop(1);
        font.setPointSize(7);
        QFontMetrics metrics(font);
        for (int px = QFontInfo(font).pixelSize(); px > MIN_TEXT_PX && metrics.horizontalAdvance(text) > room; --px) {
            font.setPixelSize(px - 1);
            metrics = QFontMetrics(font);
        }
        if (metrics.horizontalAdvance(text) <= room) break;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace veltrano
