// WaveformWidget: what it paints and the seeks it emits.
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/widgets/waveform_widget.h"

using veltrano::WaveformWidget;

namespace {

const QColor ORANGE(255, 141, 41);
const QColor GREY(82, 82, 82);
const QColor WHITE(255, 255, 255);
const QColor BACKGROUND(24, 24, 24);

QColor pixel(WaveformWidget& widget, int x, int y) {
    return widget.grab().toImage().pixelColor(x, y);
}

}  // namespace

TEST(WaveformWidget, PaintsPlayedColumnsOrangeTheRestGreyAndThePlayhead) {
    WaveformWidget widget;
    widget.resize(102, 60);  // 100 bar columns, 58 rows
    widget.set_waveform({1.0, 0.0, 1.0});
    const int mid = 58 / 2;  // top + floor(h / 2)

    // Progress 0: the playhead sits on the first column; the next is unplayed.
    EXPECT_EQ(pixel(widget, 1, mid), WHITE);
    EXPECT_EQ(pixel(widget, 2, mid), GREY);

    widget.set_progress(0.5);  // played = 50: columns 0..50 orange, playhead at column 50
    const QImage image = widget.grab().toImage();
    EXPECT_EQ(image.pixelColor(1 + 49, 5), ORANGE);       // full-height bar near the middle point
    EXPECT_EQ(image.pixelColor(1 + 50, 10), WHITE);
    EXPECT_EQ(image.pixelColor(1 + 51, mid), GREY);        // quiet middle point: a 1-pixel bar
    EXPECT_EQ(image.pixelColor(1 + 51, mid - 3), BACKGROUND);
    EXPECT_EQ(image.pixelColor(1 + 99, 5), GREY);          // last point loud again
    // Bars leave 10 pixels of headroom: h - 10 = 48 high.
    EXPECT_EQ(image.pixelColor(1 + 99, mid - 24), GREY);
    EXPECT_EQ(image.pixelColor(1 + 99, mid + 24), GREY);
    EXPECT_EQ(image.pixelColor(1 + 99, mid - 25), BACKGROUND);
}

TEST(WaveformWidget, ShowsTheHintWithoutPointsAndClampsWhatItStores) {
    WaveformWidget widget;
    EXPECT_EQ(widget.hint(), QStringLiteral("Select a track to preview"));
    EXPECT_EQ(widget.minimumHeight(), 56);

    widget.set_waveform({-1.0, 0.5, 7.0}, QStringLiteral("Ready"));
    EXPECT_EQ(widget.points(), (std::vector<double>{0.0, 0.5, 1.0}));
    widget.set_progress(0.4);
    widget.set_waveform({0.2});  // an empty hint keeps the old one; progress stays
    EXPECT_EQ(widget.hint(), QStringLiteral("Ready"));
    EXPECT_DOUBLE_EQ(widget.progress(), 0.4);
    widget.set_progress(3.0);
    EXPECT_DOUBLE_EQ(widget.progress(), 1.0);

    widget.clear();
    EXPECT_TRUE(widget.points().empty());
    EXPECT_EQ(widget.progress(), 0.0);
    EXPECT_EQ(widget.hint(), QStringLiteral("No waveform available"));
}

TEST(WaveformWidget, LeftPressAndDragSeekWithinZeroToOne) {
    WaveformWidget widget;
    widget.resize(201, 50);
    widget.show();
    QSignalSpy seeks(&widget, &WaveformWidget::seekRequested);

    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mousePress(&widget, Qt::RightButton, {}, QPoint(100, 20));
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_EQ(seeks.size(), 2);
    EXPECT_FLOAT_EQ(seeks[0][0].toFloat(), 0.25F);
    EXPECT_FLOAT_EQ(seeks[1][0].toFloat(), 1.0F);
    EXPECT_DOUBLE_EQ(widget.progress(), 0.0);  // the handler moves the progress, not the widget

    // Dragging past either edge.
    EXPECT_DOUBLE_EQ(widget._seek_ratio_at(-40), 0.0);
    EXPECT_DOUBLE_EQ(widget._seek_ratio_at(900), 1.0);
    QMouseEvent drag(QEvent::MouseMove, QPointF(-30, 20), QPointF(-30, 20), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&widget, &drag);
    QMouseEvent hover(QEvent::MouseMove, QPointF(30, 20), QPointF(30, 20), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&widget, &hover);
    ASSERT_EQ(seeks.size(), 3);
    EXPECT_FLOAT_EQ(seeks[2][0].toFloat(), 0.0F);
}
