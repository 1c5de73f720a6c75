/*
 * Keeps the bounded, newest-first notice list and its unread-failure count in step: add pushes to
 * the front and trims the back, discounting each unread entry it trims.
 */
#include "gui/services/notice_log.h"

namespace veltrano {

void NoticeLog::add(qint64 at_ms, const QString& level, const QString& title, const QString& text) {
    const bool failure = level == QLatin1String("error");
    entries_.push_front({at_ms, level, title, text, failure});
    if (failure) ++unread_;
    while (entries_.size() > LIMIT) {
        if (entries_.back().unread) --unread_;
        entries_.pop_back();
    }
}

void NoticeLog::mark_all_read() {
    for (Notice& notice : entries_) notice.unread = false;
    unread_ = 0;
}

}  // namespace veltrano
