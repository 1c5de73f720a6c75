/*
 * Turns queue counts into the window title and the tray tool tip. follow connects the dispatcher's
 * counts_changed signal to show_counts, passing the dispatcher's started flag. title_for and
 * tool_tip_for are static, pure functions gated by running, and show_counts writes only text that
 * differs from the current text.
 */
#include "gui/app/window_progress_title.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace veltrano {

const QString& WindowProgressTitle::plain_title() {
    static const QString title = QStringLiteral("Veltrano Downloader PRO");
    return title;
}

WindowProgressTitle::WindowProgressTitle(QWidget* window) : QObject(window), window_(window) {}

void WindowProgressTitle::follow(QueueDispatcher& dispatcher) {
    QueueDispatcher* source = &dispatcher;
    connect(source, &QueueDispatcher::counts_changed, this,
            [this, source](const QueueCounts& counts) { show_counts(counts, source->started()); });
}

void WindowProgressTitle::set_tray_icon(QSystemTrayIcon* tray) { tray_ = tray; }

bool WindowProgressTitle::running(const QueueCounts& counts, bool started) {
    // Example: active 0, waiting 5, not started counts as not running, so the plain title is
    // shown.
    return counts.active > 0 || (started && counts.waiting > 0);
}

QString WindowProgressTitle::title_for(const QueueCounts& counts, bool started) {
    if (!running(counts, started)) return plain_title();
    const int finished = counts.done + counts.failed;
    const int total = finished + counts.active + counts.waiting;
    // Example: done 2, failed 1, active 1, waiting 4 gives finished 3, total 8 and the prefix
    // "(3/8) ".
    return QStringLiteral("(%1/%2) ").arg(finished).arg(total) + plain_title();
}

QString WindowProgressTitle::tool_tip_for(const QueueCounts& counts, bool started) {
    if (!running(counts, started)) return plain_title();
    const int finished = counts.done + counts.failed;
    const int total = finished + counts.active + counts.waiting;
    QString line = QStringLiteral("%1 of %2 downloads finished").arg(finished).arg(total);
    // Failures are counted in finished and named separately only here, e.g. "3 of 8 downloads
    // finished, 1 failed".
    if (counts.failed > 0) line += QStringLiteral(", %1 failed").arg(counts.failed);
    return plain_title() + QLatin1Char('\n') + line;
}

void WindowProgressTitle::show_counts(const QueueCounts& counts, bool started) {
    const QString title = title_for(counts, started);
    if (window_->windowTitle() != title) window_->setWindowTitle(title);
    // tray_ is a QPointer, so it reads null once the icon has been destroyed.
    if (tray_) {
        const QString tip = tool_tip_for(counts, started);
        if (tray_->toolTip() != tip) tray_->setToolTip(tip);
    }
}

}  // namespace veltrano
