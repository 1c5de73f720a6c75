/*
 * Builds the popup that lists recent notices above an anchor widget. set_notices rebuilds one row
 * per notice, in the deque's order, updates the count line, and sizes the scroll area to its rows
 * up to a cap. show_at then places the popup just above the anchor and keeps it inside that
 * screen's available area. Rows get their look from the popup's own sheet, through their object
 * names and the level and unread dynamic properties that the sheet's attribute selectors match.
 */
#include "gui/services/notice_list_popup.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/foundation/style/lucide_icon.h"
#include "gui/services/notice_log.h"
#include "gui/services/queue_toast.h"

namespace veltrano {

namespace {

// The popup is a window of its own, so it carries its look rather than
// inheriting the main window's sheet.
const char* const SHEET = R"(
QFrame#noticeListPopup { background: #222222; border: 1px solid #3A3A3A; border-radius: 8px; }
QLabel#noticeListTitle { color: #E5E7EB; font-size: 13px; font-weight: 800; }
QLabel#noticeListCount, QLabel#noticeListEmpty { color: #A0A0A0; font-size: 11px; }
QScrollArea#noticeListScroll, QWidget#noticeListRows { background: transparent; border: none; }
QFrame#noticeRow { background: #262626; border: 1px solid #303030; border-left: 3px solid #FF8D29;
    border-radius: 6px; }
QFrame#noticeRow[level="error"] { border-left: 3px solid #EF4444; }
QFrame#noticeRow[unread="true"] { background: rgba(239, 68, 68, 28); }
QLabel#noticeRowTitle { color: #E5E7EB; font-size: 12px; font-weight: 800; background: transparent; }
QLabel#noticeRowText { color: #A0A0A0; font-size: 11px; font-weight: 600; background: transparent; }
QLabel#noticeRowTime { color: #7A7A7A; font-size: 10px; background: transparent; }
QLabel#noticeRowUnread { color: #FFFFFF; background: #EF4444; border-radius: 4px; padding: 0px 4px;
    font-size: 9px; font-weight: 800; }
QLabel#noticeRowIcon { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: #3A3A3A; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
)";

QLabel* plain_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Titles and texts carry track names and store messages: text, never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* notice_row(const Notice& notice, qint64 now_ms, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("noticeRow"));
    // These dynamic properties feed the sheet's [level=...] and [unread=...] selectors, and they
    // are set before the row is first styled.
    row->setProperty("level", notice.level);
    row->setProperty("unread", notice.unread);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);

    const LevelLook look = look_of(notice.level);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("noticeRowIcon"));
    icon->setFixedSize(16, 16);
    icon->setPixmap(lucide_icon(QLatin1String(look.icon), QLatin1String(look.color), 16).pixmap(16, 16));
    line->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    QLabel* title = plain_label(notice.title, "noticeRowTitle", row);
    title->setWordWrap(true);
    top->addWidget(title, 1);
    // The "New" badge appears only on unread notices, next to the title.
    if (notice.unread) top->addWidget(plain_label(QStringLiteral("New"), "noticeRowUnread", row), 0, Qt::AlignTop);
    QLabel* time = plain_label(NoticeListPopup::time_text(notice.at_ms, now_ms), "noticeRowTime", row);
    // The tooltip carries the full timestamp; the visible label uses the shorter form from
    // time_text.
    time->setToolTip(QDateTime::fromMSecsSinceEpoch(notice.at_ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    top->addWidget(time, 0, Qt::AlignTop);
    column->addLayout(top);
    if (!notice.text.isEmpty()) {
        QLabel* text = plain_label(notice.text, "noticeRowText", row);
        text->setWordWrap(true);
        // Error texts are worth copying into a report.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    line->addLayout(column, 1);
    row->setAccessibleName(notice.title + QStringLiteral(": ") + notice.text);
    return row;
}

}  // namespace

// Qt::Popup makes this a top-level window that closes on a click outside it, which is why it
// carries its own sheet.
NoticeListPopup::NoticeListPopup(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("noticeListPopup"));
    // Without this attribute, the sheet's background and border would not be painted on a plain
    // QFrame subclass.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QLatin1String(SHEET));
    setFixedWidth(WIDTH);
    setAccessibleName(QStringLiteral("Recent notices"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 6, 10);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 4, 0);
    head->addWidget(plain_label(QStringLiteral("Notices"), "noticeListTitle", this), 1);
    count_lbl_ = plain_label(QString(), "noticeListCount", this);
    head->addWidget(count_lbl_, 0);
    column->addLayout(head);

    empty_lbl_ = plain_label(QStringLiteral("No notices yet"), "noticeListEmpty", this);
    empty_lbl_->setAlignment(Qt::AlignCenter);
    empty_lbl_->setMinimumHeight(48);
    column->addWidget(empty_lbl_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("noticeListScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    rows_host_ = new QWidget(scroll_);
    rows_host_->setObjectName(QStringLiteral("noticeListRows"));
    rows_layout_ = new QVBoxLayout(rows_host_);
    rows_layout_->setContentsMargins(0, 0, 4, 0);
    rows_layout_->setSpacing(6);
    // The trailing stretch keeps the rows packed at the top. set_notices relies on it staying the
    // last item.
    rows_layout_->addStretch(1);
    scroll_->setWidget(rows_host_);
    column->addWidget(scroll_, 1);
}

QString NoticeListPopup::time_text(qint64 at_ms, qint64 now_ms) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(at_ms);
    // On the same local calendar day only the clock time shows; otherwise the date and the minute
    // show.
    if (at.date() == QDateTime::fromMSecsSinceEpoch(now_ms).date()) return at.toString(QStringLiteral("HH:mm:ss"));
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void NoticeListPopup::set_notices(const std::deque<Notice>& notices) {
    // Removes every item except the trailing stretch, so the loop stops once the stretch is alone.
    while (rows_layout_->count() > 1) {
        QLayoutItem* item = rows_layout_->takeAt(0);
        // widget() is null for a layout item that holds no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    int index = 0;
    // Inserting at a rising index keeps the rows in deque order, ahead of the stretch.
    for (const Notice& notice : notices) rows_layout_->insertWidget(index++, notice_row(notice, now_ms, rows_host_));
    rows_ = index;
    const int unread = static_cast<int>(std::count_if(notices.begin(), notices.end(),
                                                      [](const Notice& notice) { return notice.unread; }));
    // For example, 3 rows with 1 unread read "3 notices, 1 unread", and a single row reads "1
    // notice".
    QString count = rows_ == 1 ? QStringLiteral("1 notice") : QStringLiteral("%1 notices").arg(rows_);
    if (unread > 0) count += QStringLiteral(", %1 unread").arg(unread);
    count_lbl_->setText(count);
    empty_lbl_->setVisible(rows_ == 0);
    scroll_->setVisible(rows_ > 0);
    // Tall enough for the rows, up to MAX_HEIGHT; then it scrolls.
    rows_host_->adjustSize();
    // An empty list gets zero height, and the scroll area is hidden in that case anyway.
    const int content = rows_ == 0 ? 0 : rows_host_->sizeHint().height() + 4;
    scroll_->setFixedHeight(std::min(content, MAX_HEIGHT - 48));
    // Recomputed after the scroll area's height is fixed, so the popup grows or shrinks with its
    // rows.
    adjustSize();
}

void NoticeListPopup::show_at(QWidget* anchor) {
    // Sizing comes first because the spot above the anchor depends on height().
    adjustSize();
    QPoint origin(0, 0);
    QRect screen_rect;
    if (anchor) {
        const QPoint top_left = anchor->mapToGlobal(QPoint(0, 0));
        // The popup's bottom edge sits 6 pixels above the anchor's top edge.
        origin = QPoint(top_left.x(), top_left.y() - height() - 6);
        if (QScreen* screen = anchor->screen()) screen_rect = screen->availableGeometry();
    }
    // Without an anchor or a screen, the origin stays at 0,0 and is not clamped.
    if (screen_rect.isValid()) {
        // The max() keeps the upper bound at or above the lower one when the popup is wider or
        // taller than the screen. The popup then pins to the left or top edge instead of giving
        // std::clamp an invalid range.
        origin.setX(std::clamp(origin.x(), screen_rect.left(), std::max(screen_rect.left(), screen_rect.right() - width())));
        origin.setY(std::clamp(origin.y(), screen_rect.top(), std::max(screen_rect.top(), screen_rect.bottom() - height())));
    }
    move(origin);
    show();
    raise();
}

}  // namespace veltrano
