/*
 * Draws an amplitude preview from 0-1 points, shows playback progress over it, and turns
 * left-button presses and drags into seek ratios. New points and resizes mark the two cached
 * layers stale. paintEvent() re-renders both layers when stale, draws the unplayed layer, and then
 * copies the played layer's left part over it up to the playhead column.
 */
#include "gui/widgets/waveform_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace veltrano {
namespace {

const QColor BACKGROUND(24, 24, 24);
const QColor FRAME(56, 56, 56);
const QColor HINT_TEXT(160, 160, 160);
const QColor PLAYED(255, 141, 41);
const QColor UNPLAYED(82, 82, 82);
const QColor PLAYHEAD(255, 255, 255);

// NaN and infinities become 0, so a bad amplitude or ratio draws as silence or as the start.
double clamp01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

void paint_frame(QPainter& painter, const QRect& r) {
    painter.fillRect(r, BACKGROUND);
    painter.setPen(FRAME);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

WaveformWidget::WaveformWidget(QWidget* parent)
    : QWidget(parent), hint_(QStringLiteral("Select a track to preview")) {
    setMinimumHeight(56);
}

void WaveformWidget::clear(const QString& hint) {
    points_.clear();
    progress_ = 0.0;
    hint_ = hint;
    layers_valid_ = false;
    update();
}

void WaveformWidget::set_waveform(const std::vector<double>& points, const QString& hint) {
    points_.clear();
    points_.reserve(points.size());
    for (double value : points) points_.push_back(clamp01(value));
    if (!hint.isEmpty()) hint_ = hint;
    layers_valid_ = false;
    update();
}

void WaveformWidget::set_progress(double ratio) {
    progress_ = clamp01(ratio);
    update();
}

double WaveformWidget::_seek_ratio_at(int x) const {
    // Dividing by width - 1 maps the last pixel to exactly 1. With width 201, x 100 gives 0.5 and
    // x 200 gives 1.0. The max(1, ...) keeps a 1-pixel widget from dividing by zero.
    return std::clamp(static_cast<double>(x) / std::max(1, width() - 1), 0.0, 1.0);
}

void WaveformWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit seekRequested(static_cast<float>(_seek_ratio_at(event->position().toPoint().x())));
    QWidget::mousePressEvent(event);
}

void WaveformWidget::mouseMoveEvent(QMouseEvent* event) {
    // This uses buttons() rather than button() because a move event has no triggering button, so a
    // drag with the left button held keeps seeking.
    if (event->buttons() & Qt::LeftButton)
        emit seekRequested(static_cast<float>(_seek_ratio_at(event->position().toPoint().x())));
    QWidget::mouseMoveEvent(event);
}

void WaveformWidget::resizeEvent(QResizeEvent* event) {
    layers_valid_ = false;
    QWidget::resizeEvent(event);
}

void WaveformWidget::_render_layers() {
    const QRect r = rect();
    const qreal ratio = devicePixelRatioF();
    const int w = std::max(1, r.width() - 2);
    const int h = std::max(1, r.height() - 2);
    const int mid = r.top() + h / 2;
    const auto count = static_cast<long long>(points_.size());

    auto draw = [&](QPixmap& layer, const QColor& bar) {
        // The pixmap is sized in device pixels while the painter keeps logical coordinates, so
        // bars stay sharp on high-DPI screens.
        layer = QPixmap(r.size() * ratio);
        layer.setDevicePixelRatio(ratio);
        QPainter painter(&layer);
        paint_frame(painter, r);
        for (int x = 0; x < w; ++x) {
            const auto index = static_cast<std::size_t>(
                std::floor(static_cast<double>(x) / std::max(1, w - 1) * static_cast<double>(count - 1)));
            const double amplitude = points_[std::min(index, points_.size() - 1)];
            // Bars leave 10 pixels of headroom and are at least 1 tall. With h 54 and amplitude
            // 0.5, bh is 22, and the filled height 2*11+1 = 23 centres the bar on mid.
            const int bh = std::max(1, static_cast<int>(std::floor(amplitude * (h - 10))));
            // A filled column, not a line: a zero-length line (silence) would draw nothing.
            painter.fillRect(QRect(r.left() + 1 + x, mid - bh / 2, 1, 2 * (bh / 2) + 1), bar);
        }
    };
    draw(played_layer_, PLAYED);
    draw(unplayed_layer_, UNPLAYED);
    layers_valid_ = true;
}

void WaveformWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect r = rect();
    if (points_.empty()) {
        paint_frame(painter, r);
        painter.setPen(HINT_TEXT);
        painter.drawText(r, Qt::AlignCenter, hint_);
        return;
    }
    if (!layers_valid_) _render_layers();
    const int w = std::max(1, r.width() - 2);
    // With w 200 and progress 0.25, played is 50, so the played colour covers columns 0 through 50
    // and the playhead sits on column 50.
    const int played = static_cast<int>(std::floor(progress_ * w));
    painter.drawPixmap(r.topLeft(), unplayed_layer_);
    // Columns 0..played (inclusive) show the played colour.
    const int split = r.left() + 1 + played + 1;
    // The source rectangle is in the pixmap's device pixels, so the logical width and height are
    // scaled by its ratio.
    painter.drawPixmap(QRect(r.left(), r.top(), split - r.left(), r.height()), played_layer_,
                       QRect(0, 0, (split - r.left()) * played_layer_.devicePixelRatio(),
                             r.height() * played_layer_.devicePixelRatio()));
    painter.setPen(PLAYHEAD);
    const int bottom = r.top() + r.height() - 1;
    painter.drawLine(r.left() + 1 + played, r.top() + 1, r.left() + 1 + played, bottom - 1);
}

}  // namespace veltrano
