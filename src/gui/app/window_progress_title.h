#pragma once
// WindowProgressTitle: while a queue runs, the window title leads with the
// finished and total counts, "(3/25) Veltrano Downloader PRO", failed
// downloads counted as finished; the tray icon's tool tip says how many of
// them failed. The plain title comes back when the queue is idle.
// Window's thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include "gui/queue/queue_dispatcher.h"

class QSystemTrayIcon;
class QWidget;

namespace veltrano {

class WindowProgressTitle : public QObject {
    Q_OBJECT
public:
    static const QString& plain_title();

    explicit WindowProgressTitle(QWidget* window);

    // Follows the queue from now on.
    void follow(QueueDispatcher& dispatcher);
    // Null: no tray on this desktop.
    void set_tray_icon(QSystemTrayIcon* tray);

    // A queue runs while downloads are active, or while a started queue still has waiting ones.
    static bool running(const QueueCounts& counts, bool started);
    static QString title_for(const QueueCounts& counts, bool started);
    static QString tool_tip_for(const QueueCounts& counts, bool started);
    void show_counts(const QueueCounts& counts, bool started);

private:
    QWidget* window_;
    QPointer<QSystemTrayIcon> tray_;
};

}  // namespace veltrano
