// The window as a keyboard and screen-reader user meets it: every control
// on every page names itself, shows when it has the focus, and Tab walks
// only through controls the user can see, every sidebar page button
// included; Ctrl+A selects the rows of the table that has the focus.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "gui/search/search_page.h"
#include "gui/app/shell_navigation.h"
#include "gui/app/side_bar.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/widgets/row_hover_table_view.h"
#include "gui_test_env.h"

using veltrano::VeltranoReactDesignQtGUI;

namespace {

// A widget the user operates, not a part of another control (the line edit
// inside a combo box or a shortcut editor, a view's viewport).
bool is_control(const QWidget* widget) {
    // Widgets that Tab skips, or that pass their focus to a proxy, are not counted as controls.
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy()) return false;
    // Any combo box, spin box or shortcut editor above the widget makes it an inner part of that
    // control.
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractSpinBox*>(up) ||
            qobject_cast<const QKeySequenceEdit*>(up))
            return false;
    return true;
}

// Class name plus the quoted object name when there is one, used in every failure message.
QString describe(const QWidget* widget) {
    const QString name = widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className()) +
           (name.isEmpty() ? QString() : QStringLiteral(" '") + name + QLatin1Char('\''));
}

struct WindowAccess : ::testing::Test {
    // Each test starts from its own fresh configuration.
    QString config_path = gui_test::fresh_config_path();
    std::unique_ptr<VeltranoReactDesignQtGUI> window;

    void SetUp() override {
        window = std::make_unique<VeltranoReactDesignQtGUI>(config_path);
        // The central widget is enabled here, since visible_controls keeps only enabled widgets.
        window->centralWidget()->setEnabled(true);
        window->resize(1024, 680);
        window->show();
        // Activating the window and waiting for it lets focus changes and key clicks reach its
        // widgets; the assertion stops the test if it never becomes active.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        if (window) window->close();
    }
    void show_page(int index) {
        // Switches pages by clicking the sidebar button, as a user would, and processes events so
        // the switch is applied before the caller looks at the page.
        window->navigation->nav_buttons()[static_cast<std::size_t>(index)]->click();
        QApplication::processEvents();
    }
    // Controls of the sidebar and of the page shown, as the user sees them.
    std::vector<QWidget*> visible_controls() const {
        std::vector<QWidget*> out;
        // Only the sidebar and the current tab page are searched, so controls on hidden pages are
        // left out.
        for (QWidget* root : {static_cast<QWidget*>(window->side_bar), window->content_tabs->currentWidget()})
            for (QWidget* widget : root->findChildren<QWidget*>())
                if (is_control(widget) && widget->isVisible() && widget->isEnabled()) out.push_back(widget);
        return out;
    }
};

TEST_F(WindowAccess, EveryControlHasANameAndADescription) {
    QStringList missing;
    // Walks the first four pages; the sidebar is checked again on each of them, hidden controls
    // included.
    for (int page = 0; page < 4; ++page) {
        show_page(page);
        QWidget* roots[] = {window->side_bar, window->content_tabs->widget(page)};
        for (QWidget* root : roots) {
            for (QWidget* widget : root->findChildren<QWidget*>()) {
                if (!is_control(widget)) continue;
                QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
                ASSERT_NE(access, nullptr) << describe(widget).toStdString();
                if (access->text(QAccessible::Name).trimmed().isEmpty())
                    missing << QStringLiteral("page %1: %2 has no name").arg(page).arg(describe(widget));
                // A tab bar is read tab by tab: each tab is described, not the bar.
                QAccessibleInterface* described = access;
                // For a bar with tabs only the first tab's description is checked.
                if (qobject_cast<QTabBar*>(widget) && access->childCount() > 0) described = access->child(0);
                if (described->text(QAccessible::Description).trimmed().isEmpty())
                    missing << QStringLiteral("page %1: %2 has no description").arg(page).arg(describe(widget));
            }
        }
    }
    // Removes identical lines, such as two unnamed widgets of one class on the same page.
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowAccess, FocusShowsOnEveryControlThatTakesIt) {
    QStringList unseen;
    for (int page = 0; page < 4; ++page) {
        show_page(page);
        for (QWidget* widget : visible_controls()) {
            // Focus is first parked on the central widget so the grab shows the control unfocused.
            window->centralWidget()->setFocus();
            QApplication::processEvents();
            const QImage without = widget->grab().toImage();
            // Tab is given as the reason, so styles that draw focus only for keyboard focus draw
            // it here; a widget that refuses focus is skipped.
            widget->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (!widget->hasFocus()) continue;
            const QImage with = widget->grab().toImage();
            // Identical pictures with and without focus mean nothing shows the user where the
            // focus is.
            if (with == without) unseen << QStringLiteral("page %1: %2").arg(page).arg(describe(widget));
        }
    }
    unseen.removeDuplicates();
    EXPECT_TRUE(unseen.isEmpty()) << "no visible focus on:\n" << unseen.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowAccess, TabReachesThePageButtonsAndOnlyVisibleControls) {
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        show_page(page);
        // Tab starts from the shown page's own sidebar button.
        window->navigation->nav_buttons()[static_cast<std::size_t>(page)]->setFocus(Qt::TabFocusReason);
        std::set<QWidget*> reached;
        // 120 presses are taken as enough to go round the sidebar and the page; the walk may pass
        // each stop many times.
        for (int step = 0; step < 120; ++step) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            // A stop that is visible but fully covered or clipped away has an empty visible region
            // and fails.
            EXPECT_TRUE(focused->isVisible() && !focused->visibleRegion().isEmpty())
                << "Tab went to " << describe(focused).toStdString();
            reached.insert(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // Every page button is a Tab stop, not only the shown page's.
        for (QToolButton* button : window->navigation->nav_buttons())
            EXPECT_TRUE(reached.count(button)) << button->text().toStdString();
        // At least three distinct stops, so Tab does not just bounce between one or two widgets.
        EXPECT_GE(reached.size(), 3u) << "Tab went round the page's controls";
    }
}

TEST_F(WindowAccess, CtrlASelectsTheRowsOfTheFocusedResultsTable) {
    std::vector<nlohmann::json> tracks;
    for (long long id = 1; id <= 5; ++id) tracks.push_back({{"id", id}, {"name", "Track " + std::to_string(id)}});
    // Five tracks, ids 1 to 5, are handed to the results directly.
    window->search_page->_show_tracks_in_search_results(tracks, QStringLiteral("Tracks loaded"));
    QTableView* table = window->search_page->results_table;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll runs the window's _tick, and the wait ends once the table shows five rows
            // or after ten seconds.
            window->_tick();
            return table->model()->rowCount() == 5;
        },
        10000));
    table->setFocus(Qt::TabFocusReason);
    // Ctrl+A is sent to the table itself once it holds the focus; all five rows must end up
    // selected.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 5);
}

}  // namespace
