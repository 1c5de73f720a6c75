#pragma once
// NoticeLog: the notices the bell's list shows — the latest LIMIT, newest
// first. Failures arrive unread and stay so until the list is opened.
// Window's thread only.
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>

namespace veltrano {

struct Notice {
    qint64 at_ms = 0;  // milliseconds since the epoch
    QString level;     // "success", "warn", "error" or "info"
    QString title;
    QString text;
    bool unread = false;
};

class NoticeLog {
public:
    static constexpr std::size_t LIMIT = 50;

    void add(qint64 at_ms, const QString& level, const QString& title, const QString& text);
    const std::deque<Notice>& entries() const { return entries_; }
    int unread_count() const { return unread_; }
    void mark_all_read();

private:
    std::deque<Notice> entries_;
    int unread_ = 0;
};

}  // namespace veltrano
