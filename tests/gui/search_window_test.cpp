// The Search page inside the window: at the window's smallest size no
// button of the page is narrower than its text and icon need.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/shell/veltrano_react_design_qt_gui.h"
#include "gui_test_env.h"

namespace {

TEST(SearchWindow, NoButtonTextIsClippedAtTheSmallestWindow) {
    veltrano::VeltranoReactDesignQtGUI window(gui_test::fresh_config_path());
    window.centralWidget()->setEnabled(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();  // first-show sizing runs on the next turn
    window.resize(window.minimumSizeHint());
    QApplication::processEvents();
    for (const char* name : {"search_btn", "filter_toggle_btn", "prev_btn", "next_btn", "queue_sel_btn",
                             "queue_all_btn", "add_tracks_url_btn", "add_playlist_url_btn", "filter_genre_btn",
                             "filter_key_btn"}) {
        auto* button = qobject_cast<QAbstractButton*>(window._widget_by_member(QLatin1String(name)));
        ASSERT_NE(button, nullptr) << name;
        if (button->text().isEmpty()) continue;
        const int fixed_max = button->maximumWidth();
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        const int needed = button->sizeHint().width();
        button->setMaximumWidth(fixed_max);
        EXPECT_GE(button->width(), needed) << name;
    }
    window.close();
}

}  // namespace
