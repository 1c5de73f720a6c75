// What the shell shows of itself: the program's icon and the toast card.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui/app/side_bar.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui_test_env.h"

using veltrano::VeltranoReactDesignQtGUI;

namespace {

bool near(const QColor& a, const QColor& b, int tolerance = 10) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

struct ShellLook : ::testing::Test {
    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    void SetUp() override {
        window = std::make_unique<VeltranoReactDesignQtGUI>(gui_test::fresh_config_path());
        window->centralWidget()->setEnabled(true);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window->close(); }
};

TEST_F(ShellLook, WindowApplicationAndBrandShowTheProgramsIcon) {
    // icon.ico holds 16 to 64 px pictures; a missing resource gives none.
    EXPECT_FALSE(window->windowIcon().availableSizes().isEmpty());
    EXPECT_FALSE(QApplication::windowIcon().availableSizes().isEmpty());
    // The brand shows the icon's dark rounded square, not the transparent
    // outline fallback: opaque dark at the left middle, orange arrow at the centre top.
    const QImage brand = window->side_bar->brand_icon_lbl->pixmap().toImage();
    ASSERT_EQ(brand.size(), QSize(42, 42));
    EXPECT_EQ(brand.pixelColor(4, 21).alpha(), 255);
    EXPECT_TRUE(near(brand.pixelColor(4, 21), QColor(0x22, 0x22, 0x22)));
    EXPECT_TRUE(near(brand.pixelColor(21, 12), QColor(0xFF, 0x8D, 0x29)));
}

TEST_F(ShellLook, ToastShowsItsCardWithTheLevelsEdge) {
    struct Case {
        const char* kind;
        QColor edge;
    };
    for (const Case& c : {Case{"info", QColor(0xFF, 0x8D, 0x29)}, Case{"item_error", QColor(0xEF, 0x44, 0x44)}}) {
        SCOPED_TRACE(c.kind);
        window->reporter->_clear_toasts();
        window->_toast_queue_event(QString::fromLatin1(c.kind), {{QStringLiteral("title"), QStringLiteral("Card")},
                                                                 {QStringLiteral("track_name"), QStringLiteral("A")},
                                                                 {QStringLiteral("error"), QStringLiteral("B")}});
        veltrano::QueueToast* toast = window->reporter->active_toast();
        ASSERT_NE(toast, nullptr);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return effect->opacity() >= 1.0; }, 5000));

        const QImage shot = window->grab().toImage();
        const QRect card = toast->geometry();
        const int mid_y = card.center().y();
        // The 3 px left edge in the level's colour, the 1 px border around,
        // and the card's own dark fill inside.
        EXPECT_TRUE(near(shot.pixelColor(card.left() + 1, mid_y), c.edge))
            << shot.pixelColor(card.left() + 1, mid_y).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(card.center().x(), card.top()), QColor(0x33, 0x33, 0x33), 6))
            << shot.pixelColor(card.center().x(), card.top()).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(card.right() - 4, card.bottom() - 4), QColor(0x22, 0x22, 0x22), 6));
    }
}

}  // namespace
