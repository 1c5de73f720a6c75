/*
 * Checks LoadingSpinner: its hidden start and fixed 18×18 look, a phase that advances by one per
 * timer tick modulo 12, the colour of the brightest dot, stop and start keeping the phase, and the
 * real timer driving the phase. The fixture helpers fire the spinner's child QTimer directly and
 * render the widget into an image. They then sample twelve points on a circle to find the most
 * opaque dot.
 */
#include "gui/widgets/loading_spinner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace veltrano {
namespace {

void ensure_app() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "style_spinner_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
}

class LoadingSpinnerTest : public ::testing::Test {
protected:
    void SetUp() override { ensure_app(); }

    // One timer tick, without waiting for real time.
    static void tick(LoadingSpinner& spinner) {
        // findChild returns the first QTimer child, taken here to be the animation timer. Invoking
        // timeout by name with a direct connection runs the tick synchronously.
        auto* timer = spinner.findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }

    // The dots alone, painted over transparency (no window background).
    static QImage paint(LoadingSpinner& spinner) {
        // The ARGB32 image is filled transparent, and only DrawChildren is passed, without
        // DrawWindowBackground, so alpha reflects the painted dots alone.
        QImage image(spinner.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Index of the most opaque of the twelve dots in the painted widget.
    static int brightest_dot(LoadingSpinner& spinner) {
        const QImage image = paint(spinner);
        // The sample radius is half the smaller side minus 3: for 18×18 that gives 9 − 3 = 6, the
        // same radius used in the colour check below.
        const double r = std::min(image.width(), image.height()) / 2.0 - 3.0;
        int best = -1;
        int best_alpha = -1;
        for (int i = 0; i < LoadingSpinner::DOT_COUNT; ++i) {
            // Dot i sits at angle 2πi/12, in 30° steps. For i = 0 on an 18×18 image, x = floor(9 +
            // 6) = 15 and y = floor(9 + 0) = 9.
            const double a = 2.0 * std::numbers::pi * i / LoadingSpinner::DOT_COUNT;
            const int x = static_cast<int>(std::floor(image.width() / 2.0 + r * std::cos(a)));
            const int y = static_cast<int>(std::floor(image.height() / 2.0 + r * std::sin(a)));
            const int alpha = image.pixelColor(x, y).alpha();
            // A strict comparison keeps the lowest index when two dots have equal alpha.
            if (alpha > best_alpha) {
                best_alpha = alpha;
                best = i;
            }
        }
        return best;
    }
};

TEST_F(LoadingSpinnerTest, StartsHiddenWithItsFixedLook) {
    LoadingSpinner spinner;
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_FALSE(spinner.is_spinning());
    EXPECT_EQ(spinner.minimumSize(), QSize(18, 18));
    EXPECT_EQ(spinner.maximumSize(), QSize(18, 18));
    EXPECT_EQ(spinner.accessibleName(), QStringLiteral("Loading"));
    EXPECT_EQ(spinner.toolTip(), QStringLiteral("Loading"));
    EXPECT_EQ(spinner.findChild<QTimer*>()->interval(), 70);
}

TEST_F(LoadingSpinnerTest, BrightestDotMovesOnePositionPerTick) {
    LoadingSpinner spinner;
    spinner.start();
    // With phase p the dot with (i + p) mod 12 == 11 is the brightest.
    for (int p = 0; p < 14; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(spinner.phase(), p % 12);
        EXPECT_EQ(brightest_dot(spinner), (11 - p % 12 + 12) % 12);
        tick(spinner);
    }
}

TEST_F(LoadingSpinnerTest, BrightestDotIsOpaqueOrange) {
    LoadingSpinner spinner;
    spinner.start();
    const QImage image = paint(spinner);
    // Phase 0: dot 11 is the brightest, at 330 degrees from the x axis.
    const double a = 2.0 * std::numbers::pi * 11 / 12;
    // For dot 11, cos(330°) ≈ 0.866 and sin(330°) = −0.5. Truncation gives pixel (int(14.196),
    // int(6.0)) = (14, 6).
    const QColor c = image.pixelColor(static_cast<int>(9 + 6 * std::cos(a)),
                                      static_cast<int>(9 + 6 * std::sin(a)));
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_EQ(c.rgb(), QColor(0xFF, 0x8D, 0x29).rgb());
}

TEST_F(LoadingSpinnerTest, StopHidesAndStartResumesFromTheSamePhase) {
    LoadingSpinner spinner;
    spinner.start();
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_TRUE(spinner.is_spinning());
    tick(spinner);
    tick(spinner);
    tick(spinner);

    spinner.stop();
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_FALSE(spinner.is_spinning());
    // Three ticks after start leave phase 3, and stop keeps that value instead of resetting it.
    EXPECT_EQ(spinner.phase(), 3);

    spinner.start();
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_EQ(spinner.phase(), 3);
    tick(spinner);
    EXPECT_EQ(spinner.phase(), 4);
}

// The real timer drives the phase while the event loop runs.
TEST_F(LoadingSpinnerTest, TimerAdvancesThePhaseWhileRunning) {
    LoadingSpinner spinner;
    spinner.start();
    QElapsedTimer clock;
    clock.start();
    // Pumps events for at most 10 ms at a time until two ticks arrive, giving up after 3 seconds.
    while (spinner.phase() < 2 && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_GE(spinner.phase(), 2);
    // Two 70 ms ticks take at least 140 ms; the 10 ms slack allows for coarse timers, so the bound
    // is 130 ms.
    EXPECT_GE(clock.elapsed(), 2 * 70 - 10);
}

}  // namespace
}  // namespace veltrano
