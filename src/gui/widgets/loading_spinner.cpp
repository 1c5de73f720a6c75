/*
 * Draws twelve dots on a circle and steps a phase on a timer. Each tick advances the phase by one
 * and repaints, so the brightness pattern turns round. start shows the widget and starts the
 * timer, each only when needed. stop halts the timer and hides the widget but leaves the phase as
 * it is.
 */
#include "gui/widgets/loading_spinner.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrano {

LoadingSpinner::LoadingSpinner(QWidget* parent) : QWidget(parent), _timer(this) {
    setFixedSize(18, 18);
    setAccessibleName(QStringLiteral("Loading"));
    setToolTip(QStringLiteral("Loading"));
    _timer.setInterval(TICK_MS);
    connect(&_timer, &QTimer::timeout, this, &LoadingSpinner::_advance);
    hide();
}

void LoadingSpinner::start() {
    if (isHidden()) {
        show();
    }
    if (!_timer.isActive()) {
        _timer.start();
    }
    update();
}

void LoadingSpinner::stop() {
    _timer.stop();
    hide();
}

void LoadingSpinner::_advance() {
    _phase = (_phase + 1) % DOT_COUNT;
    update();
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // With the fixed 18-pixel size this puts the dot centres on a 6-pixel radius (9 - 3), leaving
    // room for the 1.8-pixel dots.
    const double radius = std::min(width(), height()) / 2.0 - 3.0;
    for (int i = 0; i < DOT_COUNT; ++i) {
        // Screen y grows downwards, so increasing angles turn clockwise.
        const double angle = 2.0 * std::numbers::pi * i / DOT_COUNT;
        const int s = (i + _phase) % DOT_COUNT;
        QColor colour(0xFF, 0x8D, 0x29);
        // Alpha runs from 45 at s = 0 to 255 at s = 11. For example, s = 6 gives 45 + 1260 / 11 =
        // 45 + 114 = 159.
        colour.setAlpha(45 + (210 * s) / (DOT_COUNT - 1));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(centre.x() + radius * std::cos(angle),
                                    centre.y() + radius * std::sin(angle)),
                            1.8, 1.8);
    }
}

}  // namespace veltrano
