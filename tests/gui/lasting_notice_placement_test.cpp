// Where the notices that stay until read sit in the whole window: over no
// control of any page, beside the passing toast, whole, at the smallest
// window and a large one (the suite also runs under QT_SCALE_FACTOR=1.5).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/services/queue_toast.h"
#include "gui/services/status_reporter.h"
#include "gui_test_env.h"

using veltrano::QueueToast;
using veltrano::VeltranoReactDesignQtGUI;

namespace {

// One notice that stays until read: the key the reporter files it under (the same key finds its
// card through lasting_notice and removes it through withdraw_lasting_notice), and the title and
// body shown on the card.
struct Lasting {
    const char* key;
    const char* title;
    const char* body;
};

// The bodies are long on purpose, so each card has to wrap its text. The order matters: the tests
// raise these notices first to last and expect the first entry's card on top.
const Lasting NOTICES[] = {
    {"queue-damaged", "Saved Queue Damaged",
     "The saved queue could not be read; it was kept as queue.json.damaged-20261218T015955Z. The queue starts empty."},
    {"history-damaged", "History Damaged",
     "history_cache.json could not be read (it is not JSON); the Downloaded page starts empty. It is kept as "
     "history_cache.json.damaged when the next download is recorded."},
    {"queue-save", "Queue Not Saved",
     "The queue could not be saved: Permission denied. A restart would not bring it back; saving is tried again at "
     "the next change."},
};

// A control is anything the user acts on: buttons, text lines, combo boxes, spin boxes, sliders
// and item views. Labels and plain containers do not count, so a card may lie over them without
// failing the check.
bool is_control(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

struct LastingNoticePlacement : ::testing::Test {
    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    void SetUp() override {
        window = std::make_unique<VeltranoReactDesignQtGUI>(gui_test::fresh_config_path());
        // Turned on by hand, since no session is begun in this suite and the controls have to be
        // laid out as usable.
        window->centralWidget()->setEnabled(true);
        window->resize(1400, 900);
        window->show();
        // Waits until the window is on screen, so every geometry read later is the laid-out one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window->close(); }

    void resize_to(int width, int height) {
        window->resize(width, height);
        QApplication::processEvents();
        // A second pass runs the work posted while the first pass handled the resize, so the cards
        // have moved before any geometry is read.
        QApplication::processEvents();
    }
    // Looks the cards up by key in the order of NOTICES and keeps only the visible ones. The
    // result is therefore in the order the notices were raised, not in screen order. The stacking
    // check and the "top card" in the reading loop both depend on this.
    std::vector<QueueToast*> shown_notices() const {
        std::vector<QueueToast*> out;
        for (const Lasting& n : NOTICES)
            if (QueueToast* card = window->reporter->lasting_notice(QString::fromLatin1(n.key)); card && card->isVisible())
                out.push_back(card);
        return out;
    }
    // Every visible control of the window (toasts aside), in window coordinates.
    std::vector<std::pair<QWidget*, QRect>> controls() const {
        std::vector<std::pair<QWidget*, QRect>> out;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!is_control(widget) || !widget->isVisible() || qobject_cast<QueueToast*>(widget)) continue;
            bool in_toast = false;
            for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
                in_toast = in_toast || qobject_cast<QueueToast*>(up);
            if (in_toast) continue;
            out.emplace_back(widget, QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()));
        }
        return out;
    }
    // Nothing covered, nothing cut, inside the window, apart from each other and the passing toast.
    void expect_clear_placement() {
        const std::vector<QueueToast*> cards = shown_notices();
        // This assertion and the next stop the check from passing on an empty list, with no card
        // shown or no control found.
        ASSERT_FALSE(cards.empty());
        const QRect inside = window->rect();
        const auto all = controls();
        ASSERT_FALSE(all.empty());
        for (QueueToast* card : cards) {
            SCOPED_TRACE(card->title_text().toStdString());
            const QRect area = card->geometry();
            // The whole card has to lie within the window rectangle, so no edge of it is cut off
            // at the smallest size.
            EXPECT_TRUE(inside.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x"
                                               << area.height();
            for (const auto& [widget, rect] : all)
                EXPECT_FALSE(area.intersects(rect)) << widget->metaObject()->className() << " "
                                                    << widget->objectName().toStdString() << " "
                                                    << widget->property("text").toString().toStdString();
            for (QueueToast* other : cards)
                if (other != card) {
                    EXPECT_FALSE(area.intersects(other->geometry())) << other->title_text().toStdString();
                }
            // The passing toast is checked only while it is visible; a toast that has already left
            // takes up no room.
            if (QueueToast* passing = window->reporter->active_toast(); passing && passing->isVisible()) {
                EXPECT_FALSE(area.intersects(passing->geometry()));
            }
            // Whole: the body wraps within the card, and the card is as tall as its wrapped text.
            auto* body = card->findChild<QLabel*>(QStringLiteral("queueToastBody"));
            ASSERT_NE(body, nullptr);
            // If the label's minimum width fits its actual width, no word is pushed past the
            // card's edge. If the card is at least as tall as heightForWidth, no wrapped line is
            // clipped.
            EXPECT_LE(body->minimumSizeHint().width(), body->width());
            EXPECT_GE(area.height(), card->heightForWidth(area.width()));
        }
    }
};

TEST_F(LastingNoticePlacement, CoversNoControlOfAnyPageAtTheSmallestAndALargeWindow) {
    // The large size and the smallest one, in that order, so the same notice is also placed again
    // after the window shrinks.
    for (const QSize size : {QSize(1400, 900), QSize(1024, 680)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        resize_to(size.width(), size.height());
        window->reporter->show_lasting_notice(QString::fromLatin1(NOTICES[0].key), QStringLiteral("warn"),
                                              QString::fromLatin1(NOTICES[0].title), QString::fromLatin1(NOTICES[0].body));
        // A key made from the width, so each round's passing toast has its own key.
        window->reporter->_toast_enqueue(QStringLiteral("success"), QStringLiteral("Signed In"),
                                         QStringLiteral("Signed in as demo"), QStringLiteral("placement:") +
                                                                                  QString::number(size.width()));
        QApplication::processEvents();
        // Every tab in turn, because each page lays out its controls in different places.
        for (int page = 0; page < window->content_tabs->count(); ++page) {
            SCOPED_TRACE(window->content_tabs->tabText(page).toStdString());
            window->content_tabs->setCurrentIndex(page);
            QApplication::processEvents();
            expect_clear_placement();
        }
        // Both are removed, so the next size starts with no card and no toast in sight.
        window->reporter->withdraw_lasting_notice(QString::fromLatin1(NOTICES[0].key));
        window->reporter->_clear_toasts();
    }
}

// Several at once: side by side in the free room while they fit; one that
// does not waits, whole, until a card above it is read.
TEST_F(LastingNoticePlacement, SeveralStackAndTheOnesWithoutRoomWaitTheirTurn) {
    // The smallest window, where not every card fits in the free room at the same time.
    resize_to(1024, 680);
    for (const Lasting& n : NOTICES)
        window->reporter->show_lasting_notice(QString::fromLatin1(n.key), QStringLiteral("warn"),
                                              QString::fromLatin1(n.title), QString::fromLatin1(n.body));
    window->reporter->_toast_enqueue(QStringLiteral("info"), QStringLiteral("Queue Update"),
                                     QStringLiteral("Added to queue: 3"), QStringLiteral("placement:several"));
    QApplication::processEvents();
    expect_clear_placement();
    // Each is in the bell's list too, so one waiting for room can be read at once.
    for (const Lasting& n : NOTICES) {
        // The bell's list is read from the reporter's notices, whatever is on screen.
        const auto& kept = window->reporter->notices().entries();
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                                [&n](const auto& entry) { return entry.title == QString::fromLatin1(n.title); }))
            << n.title;
    }
    // The first raised is shown first, and the oldest sits on top.
    const std::vector<QueueToast*> first = shown_notices();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front()->title_text(), QString::fromLatin1(NOTICES[0].title));
    // Y grows strictly down the list, so the card raised first sits highest.
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_LT(first[i - 1]->y(), first[i]->y());

    // Reading them one by one brings every one into sight in turn.
    std::vector<QString> seen;
    // One round per notice at most, ending early once no card is left. Each round records the
    // titles in sight, clicks the top card as a read, waits up to 5 s for it to hide, and checks
    // the cards that remain. With three notices, seen reaches 3 only if a card that was waiting
    // came into sight.
    for (int round = 0; round < 3 && !shown_notices().empty(); ++round) {
        for (QueueToast* card : shown_notices())
            if (std::find(seen.begin(), seen.end(), card->title_text()) == seen.end()) seen.push_back(card->title_text());
        QueueToast* top = shown_notices().front();
        QTest::mouseClick(top, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !top->isVisible(); }, 5000));
        QApplication::processEvents();
        if (!shown_notices().empty()) expect_clear_placement();
    }
    EXPECT_EQ(seen.size(), std::size(NOTICES));
}

// A resize with no passing toast in sight still moves them with the sidebar.
TEST_F(LastingNoticePlacement, FollowTheWindowWhenItShrinks) {
    window->reporter->show_lasting_notice(QString::fromLatin1(NOTICES[1].key), QStringLiteral("warn"),
                                          QString::fromLatin1(NOTICES[1].title), QString::fromLatin1(NOTICES[1].body));
    // The passing toast is cleared first, so the only thing that moves the card on the resize is
    // the resize itself.
    window->reporter->_clear_toasts();
    QApplication::processEvents();
    expect_clear_placement();
    resize_to(1024, 680);
    expect_clear_placement();
}

}  // namespace
