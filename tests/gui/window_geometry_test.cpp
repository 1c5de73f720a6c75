// Start-up geometry arithmetic and the save at close.
#include <QApplication>
#include <QCloseEvent>

#include <gtest/gtest.h>

#include "config/config_manager.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/foundation/window_geometry.h"
#include "gui_test_env.h"

using veltrano::WindowGeometry;

namespace {

// Pairs a screen's available area with the window rectangle adaptive_geometry must return for it.
struct GeometryCase {
    QRect available;
    QRect expected;
};

// Every expected window is centred in its area. The 1720 x 956 window sits at ((1920 - 1720) / 2,
// (1040 - 956) / 2) = (100, 42), and 1203 x 680 in 1280 x 720 at (38, 20), with the half pixel
// dropped. In an area 672 high the height becomes 672 and the top becomes 0.
TEST(WindowGeometryArithmetic, AdaptiveSizeIsCappedClampedAndCentred) {
    const GeometryCase cases[] = {
        {{0, 0, 1920, 1040}, {100, 42, 1720, 956}},
        {{0, 0, 1280, 720}, {38, 20, 1203, 680}},         // minimum height wins over 0.92 x 720
        {{50, 30, 1920, 1040}, {150, 72, 1720, 956}},     // offsets follow the area's origin
        // The minimum never makes the window larger than the screen: a small
        // one, or a laptop's 1920 x 1080 at 150 % (a 48-pixel task bar).
        {{0, 0, 800, 600}, {0, 0, 800, 600}},
        {{0, 0, 1280, 672}, {38, 0, 1203, 672}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowGeometry::adaptive_geometry(c.available), c.expected) << c.available.width();
}

// A saved rectangle larger than the area shrinks to it. One off the top-left moves to the origin,
// and one past the bottom-right moves back, so x = 1500 becomes 1920 - 1200 = 720. One below the
// minimum grows to 1024 x 680 in place. A height of 700 in a 672 area is cut to 672 with the top
// at 0.
TEST(WindowGeometryArithmetic, SavedGeometryIsPulledOntoTheScreen) {
    const QRect area(0, 0, 1920, 1040);
    EXPECT_EQ(WindowGeometry::clamp_saved_geometry({100, 100, 3000, 2000}, area), QRect(0, 0, 1920, 1040));
    EXPECT_EQ(WindowGeometry::clamp_saved_geometry({-500, -300, 1200, 800}, area), QRect(0, 0, 1200, 800));
    EXPECT_EQ(WindowGeometry::clamp_saved_geometry({1500, 900, 1200, 800}, area), QRect(720, 240, 1200, 800));
    EXPECT_EQ(WindowGeometry::clamp_saved_geometry({10, 10, 300, 200}, area), QRect(10, 10, 1024, 680));
    EXPECT_EQ(WindowGeometry::clamp_saved_geometry({10, 10, 1100, 700}, QRect(0, 0, 1280, 672)),
              QRect(10, 0, 1100, 672));
}

// The geometry text must be exactly four comma-separated integers, with spaces allowed around
// them; anything else gives an empty result. A mode is trimmed and lower-cased, and an unknown one
// falls back to adaptive.
TEST(WindowGeometryArithmetic, ParsingAndModes) {
    EXPECT_EQ(WindowGeometry::parse_geometry_text(QStringLiteral(" 1, 2 ,3,4 ")), QRect(1, 2, 3, 4));
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1.5,2,3,4"})
        EXPECT_FALSE(WindowGeometry::parse_geometry_text(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(WindowGeometry::normalize_mode(QStringLiteral("  Remember ")), QStringLiteral("remember"));
    EXPECT_EQ(WindowGeometry::normalize_mode(QStringLiteral("MAXIMIZED")), QStringLiteral("maximized"));
    EXPECT_EQ(WindowGeometry::normalize_mode(QStringLiteral("fullscreen")), QStringLiteral("adaptive"));
    EXPECT_EQ(WindowGeometry::geometry_text({-5, 7, 1200, 800}), QStringLiteral("-5,7,1200,800"));
}

// At 150 % a 1920 x 1080 laptop (48-pixel task bar) and a 1600 x 900 screen
// leave less than the minimum height: the window, content and all, fits.
TEST(WindowGeometryStartup, TheWindowFitsTheAreaOfAScaledScreen) {
    veltrano::VeltranoReactDesignQtGUI window(gui_test::fresh_config_path());
    window.centralWidget()->setEnabled(true);
    for (const QRect area : {QRect(0, 0, 1280, 672), QRect(0, 0, 1066, 600)}) {
        SCOPED_TRACE(area.height());
        // The area function is replaced by one that returns a fixed rectangle, so the window is
        // sized for that area and not for the real screen.
        window.window_geometry->available_area = [area]() -> std::optional<QRect> { return area; };
        window.window_geometry->_apply_adaptive_window_geometry();
        window.show();
        QApplication::processEvents();
        // The position is the platform's to adjust by its frame; the size is ours.
        EXPECT_LE(window.width(), area.width());
        EXPECT_LE(window.height(), area.height());
        // The minimum height and the minimum size hint must fit as well, not only the current
        // size.
        EXPECT_LE(window.minimumHeight(), area.height());
        EXPECT_LE(window.minimumSizeHint().height(), area.height());
        EXPECT_LE(window.minimumSizeHint().width(), area.width());
    }
    window.close();
}

TEST(WindowGeometryStartup, MaximizedStartSavesTheAdaptiveSizeAndRememberRestoresIt) {
    const QString path = gui_test::fresh_config_path();
    {
        veltrano::ConfigManager config(path.toStdString());
        config.set("startup_window_mode", " Maximized ");
    }
    QRect adaptive;
    {
        veltrano::VeltranoReactDesignQtGUI window(path);
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
        window.show();
        // Closing saves startup_window_geometry as the adaptive size for the primary screen, not
        // the maximized one.
        window.close();
        adaptive = WindowGeometry::parse_geometry_text(
                       QString::fromStdString(window.config->get_string("startup_window_geometry")))
                       .value_or(QRect());
        ASSERT_TRUE(adaptive.isValid());
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(adaptive.size(), WindowGeometry::adaptive_geometry(screen->availableGeometry()).size());
        // Once the mode is remember, the next window starts unmaximized at exactly the saved
        // rectangle.
        window.set_startup_window_mode(QStringLiteral("remember"), false);
    }
    veltrano::VeltranoReactDesignQtGUI again(path);
    EXPECT_FALSE(again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(again.geometry(), adaptive);
    again.close();
}

}  // namespace
