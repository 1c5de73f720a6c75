#pragma once
// NoticeListPopup: the bell's list of recent notices (time, level, title,
// text), newest first, unread failures marked. A popup: a click outside or
// Escape closes it. Window's thread only.
#include <QFrame>

#include <deque>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace veltrano {

struct Notice;

class NoticeListPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int WIDTH = 360;
    static constexpr int MAX_HEIGHT = 440;

    explicit NoticeListPopup(QWidget* parent);

    // Rebuilds the rows from `notices` (newest first).
    void set_notices(const std::deque<Notice>& notices);
    // Opens above `anchor` (the bell), kept on the anchor's screen.
    void show_at(QWidget* anchor);

    int row_count() const { return rows_; }

    // "14:05:09" today, else "2026-12-16 14:05".
    static QString time_text(qint64 at_ms, qint64 now_ms);

private:
    QLabel* count_lbl_;
    QLabel* empty_lbl_;
    QScrollArea* scroll_;
    QWidget* rows_host_;
    QVBoxLayout* rows_layout_;
    int rows_ = 0;
};

}  // namespace veltrano
