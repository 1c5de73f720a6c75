// The Search page inside the window: at the window's smallest size no
// button of the page is narrower than its text and icon need.
#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <vector>

#include <gtest/gtest.h>

#include "gui/search/search_page.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/widgets/loading_spinner.h"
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

// While a long search loads, the top bar's controls keep the room they need
// side by side (in two rows at the smallest window); only the loading text
// gives way, elided.
TEST(SearchWindow, TopBarWhileLoadingAtTheSmallestWindow) {
    veltrano::VeltranoReactDesignQtGUI window(gui_test::fresh_config_path());
    window.centralWidget()->setEnabled(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    window.resize(window.minimumSizeHint());
    veltrano::SearchPage& page = *window.search_page;
    page.search_loading_spinner->start();
    page.page_lbl->setText(QStringLiteral("Page: 400/400"));
    page.count_lbl->setText(QStringLiteral("Results: 25/10000"));
    const QString loading = QStringLiteral("Loading artwork... 149/150");
    page.search_loading_lbl->setText(loading);
    page.search_loading_lbl->show();
    QApplication::processEvents();

    EXPECT_TRUE(page.two_row_top_bar());
    std::vector<QWidget*> shown;
    for (QObject* child : page.top_search_bar->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible()) shown.push_back(widget);
    const QRect inside = page.top_search_bar->contentsRect();
    for (QWidget* widget : shown) {
        const std::string name = (widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className()).toStdString();
        if (widget != static_cast<QWidget*>(page.search_loading_lbl) &&
            widget != static_cast<QWidget*>(page.search_input)) {
            EXPECT_GE(widget->width(), widget->sizeHint().width()) << name;
        }
        EXPECT_TRUE(inside.contains(widget->geometry())) << name;
        for (QWidget* other : shown) {
            if (other != widget) {
                EXPECT_FALSE(widget->geometry().intersects(other->geometry())) << name;
            }
        }
    }
    EXPECT_EQ(page.search_loading_lbl->text(), loading);
    EXPECT_GE(page.search_loading_lbl->width(), 60) << "the loading text keeps a readable width";

    // The window's usual size has room for one row again.
    window.resize(1360, 900);
    QApplication::processEvents();
    EXPECT_FALSE(page.two_row_top_bar());
    EXPECT_NEAR(page.prev_btn->geometry().center().y(), page.search_input->geometry().center().y(), 2);
    window.close();
}

// Paging through results does not move the search field: the page and count
// labels keep the room of their longest usual texts.
TEST(SearchWindow, TheSearchFieldKeepsItsWidthWhileTheCountsChange) {
    veltrano::VeltranoReactDesignQtGUI window(gui_test::fresh_config_path());
    window.centralWidget()->setEnabled(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    window.resize(1360, 900);
    QApplication::processEvents();
    veltrano::SearchPage& page = *window.search_page;
    const QRect field = page.search_input->geometry();
    const std::pair<const char*, const char*> texts[] = {
        {"Page: 1/1", "Results: 0/0"}, {"Page: 1/49", "Results: 25/1225"}, {"Page: 12/400", "Results: 150/9999"}};
    for (const auto& [page_text, count_text] : texts) {
        SCOPED_TRACE(page_text);
        page.page_lbl->setText(QString::fromLatin1(page_text));
        page.count_lbl->setText(QString::fromLatin1(count_text));
        QApplication::processEvents();
        EXPECT_EQ(page.search_input->geometry(), field);
        EXPECT_GE(page.page_lbl->width(), page.page_lbl->sizeHint().width());
    }
    window.close();
}

}  // namespace
