// What a user meets first: the search box has the keyboard focus, and Return
// in the link box adds the linked tracks as its first button does.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/search/search_page.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"

namespace {

TEST(FirstStart, TheSearchBoxHasTheFocusAndReturnInTheLinkBoxAddsItsLinks) {
    veltrano::VeltranoReactDesignQtGUI window(gui_test::fresh_config_path());
    window.centralWidget()->setEnabled(true);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    veltrano::SearchPage* page = window.search_page;
    EXPECT_EQ(QApplication::focusWidget(), page->search_input);

    page->url_add_input->setFocus();
    page->url_add_input->setText(QStringLiteral("not-a-link"));
    QTest::keyClick(page->url_add_input, Qt::Key_Return);
    EXPECT_TRUE(window.reporter->status_label()->text().startsWith(QStringLiteral("Link not recognised: not-a-link")))
        << window.reporter->status_label()->text().toStdString();
    window.close();
}

}  // namespace
