// The ring beside the sidebar's Queue entry: its value stays inside the ring.
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

#include "gui/widgets/circular_queue_progress.h"

namespace {

// Text pixels (white) that lie on the ring or outside it.
int text_pixels_outside_the_ring(int value) {
    veltrano::CircularQueueProgress ring;
    ring.set_value(value);
    ring.resize(veltrano::CircularQueueProgress::SIDE, veltrano::CircularQueueProgress::SIDE);
    QImage image(ring.size(), QImage::Format_ARGB32);
    image.fill(QColor(QStringLiteral("#222222")));
    ring.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Inset 2 px, pen 2 px: the inside ends a pixel short of the inset circle.
    const double inner_radius = (veltrano::CircularQueueProgress::SIDE - 4) / 2.0 - 1.0;
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const bool white = pixel.red() > 170 && pixel.green() > 170 && pixel.blue() > 170;
            if (white && std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > inner_radius) ++outside;
        }
    }
    return outside;
}

TEST(QueueProgressRing, ItsValueStaysInsideTheRing) {
    for (int value : {1, 42, 96, 100}) EXPECT_EQ(text_pixels_outside_the_ring(value), 0) << value;
}

}  // namespace
