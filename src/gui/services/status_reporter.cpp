/*
 * Routes the window's status texts, queue events and notices to their displays: hidden status
 * labels and the activity log, a bell button whose icon marks unread failures, one passing toast
 * at a time from a pending queue, and a column of lasting notices stacked in the sidebar. Repeats
 * are dropped by key within time windows measured by now(), and most notices end in
 * _toast_enqueue, which also records them in the NoticeLog behind the bell's list. Placement reads
 * the sidebar, its footer and the bell in window coordinates; without a sidebar of usable width,
 * passing toasts sit at the lower right and lasting notices at the upper right of the central
 * area.
 */
#include "gui/services/status_reporter.h"

#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

#include "config/config_manager.h"
#include "config/constants.h"
#include "gui/foundation/background_work.h"
#include "gui/services/notice_list_popup.h"
#include "gui/services/queue_toast.h"
#include "gui/foundation/style/lucide_icon.h"
#include "platform/paths.h"

namespace veltrano {

namespace {

// Matched as substrings of lower-cased text, so "Queue paused by user" counts through "queue
// paused".
const char* const MILESTONE_TOKENS[] = {
    "added to queue", "queue selected",  "queue all",      "queue finished",
    "queue complete", "all downloads completed", "started queue", "start queue",
    "paused queue",   "queue paused",    "resume queue",   "resumed queue",
    "queue resumed",  "stopped queue",   "queue stopped",  "stop queue",
    "removed waiting item", "clear completed",
};

int int_of(const QVariantMap& payload, const char* key) {
    const QVariant value = payload.value(QString::fromLatin1(key));
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok) return number;
    const double real = value.toString().trimmed().toDouble(&ok);
    return ok ? static_cast<int>(real) : 0;
}

QString text_of(const QVariantMap& payload, const char* key) {
    return payload.value(QString::fromLatin1(key)).toString().trimmed();
}

// Suffix for English counts: one takes none; zero and every other number take s.
QString plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

}  // namespace

StatusReporter::StatusReporter(QMainWindow* window, ConfigManager& config, BackgroundWork& work)
    : QObject(window), window_(window), config_(config), work_(work) {}

qint64 StatusReporter::now() const {
    // When clock is set it supplies the time, so the dedupe and gap windows can run on a
    // controlled clock.
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void StatusReporter::build_hidden_labels() {
    // Kept hidden: they hold the latest texts without taking room in any layout.
    status_lbl_ = new QLabel(QStringLiteral("Ready"), window_);
    status_lbl_->setObjectName(QStringLiteral("statusLabel"));
    status_lbl_->hide();
    download_notice_lbl_ = new QLabel(window_);
    download_notice_lbl_->setObjectName(QStringLiteral("downloadNotice"));
    download_notice_lbl_->hide();
}

void StatusReporter::show_tray_icon(const QIcon& icon) {
    // With no system tray, tray_ stays null and the completion message in
    // _notify_downloads_complete is skipped.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(window_);
    tray_->setIcon(icon);
    tray_->setToolTip(QStringLiteral("Veltrano Downloader PRO"));
    tray_->show();
}

void StatusReporter::build_activity_log(QWidget* parent, QBoxLayout* column) {
    auto* log = new QPlainTextEdit(parent);
    log->setObjectName(QStringLiteral("activityLog"));
    log->setReadOnly(true);
    log->setMaximumHeight(140);
    log->hide();
    work_.attach_log(log);
    column->addWidget(log);
    // The toggle and version label are created hidden and parented to the window, not added to any
    // layout here.
    auto* toggle = new QToolButton(window_);
    toggle->setText(QStringLiteral("Activity Log"));
    toggle->setCheckable(true);
    toggle->setIcon(lucide_icon(QStringLiteral("info"), QStringLiteral("#9aa3af")));
    toggle->hide();
    // Checking the toggle shows the log; unchecking hides it.
    connect(toggle, &QToolButton::toggled, log, &QWidget::setVisible);
    auto* version = new QLabel(QStringLiteral("v") + QString::fromLatin1(APP_VERSION), window_);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->hide();
}

QFrame* StatusReporter::build_sidebar_footer(QWidget* parent, int action_button_height) {
    sidebar_footer_ = new QFrame(parent);
    sidebar_footer_->setObjectName(QStringLiteral("sidebarFooter"));
    // Leaves room for the row's 2 px top and bottom margins around the square bell.
    sidebar_footer_->setMinimumHeight(action_button_height + 6);
    auto* row = new QHBoxLayout(sidebar_footer_);
    row->setContentsMargins(8, 2, 0, 2);
    row->setSpacing(6);

    sidebar_notify_btn_ = new QToolButton(sidebar_footer_);
    sidebar_notify_btn_->setObjectName(QStringLiteral("sidebarNotifyButton"));
    sidebar_notify_btn_->setIcon(lucide_icon(QStringLiteral("bell"), QStringLiteral("#ffffff"), 16));
    sidebar_notify_btn_->setIconSize(QSize(16, 16));
    sidebar_notify_btn_->setToolTip(QStringLiteral("Queue notifications"));
    sidebar_notify_btn_->setAccessibleName(QStringLiteral("Queue notifications"));
    sidebar_notify_btn_->setAccessibleDescription(
        QStringLiteral("Shows recent queue milestones and status updates"));
    sidebar_notify_btn_->setAutoRaise(false);
    // Square at the action button height; _position_toast and lasting_column anchor on this
    // button's centre.
    sidebar_notify_btn_->setFixedSize(action_button_height, action_button_height);
    connect(sidebar_notify_btn_, &QToolButton::clicked, this, [this] { open_notice_list(); });
    row->addWidget(sidebar_notify_btn_, 0);

    sidebar_queue_lbl_ = new QLabel(QStringLiteral("Queue"), sidebar_footer_);
    sidebar_queue_lbl_->setObjectName(QStringLiteral("mutedLabel"));
    sidebar_queue_lbl_->setToolTip(QStringLiteral("Queue notifications"));
    sidebar_queue_lbl_->setMinimumHeight(action_button_height);
    sidebar_queue_lbl_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sidebar_queue_lbl_->setContentsMargins(2, 0, 6, 0);
    // Stretch 1 gives the label the rest of the row after the bell.
    row->addWidget(sidebar_queue_lbl_, 1);
    return sidebar_footer_;
}

// --- status -----------------------------------------------------------------

void StatusReporter::set_status_label_text(const QString& text) {
    // Guarded because a status can be set before build_hidden_labels runs.
    if (status_lbl_) status_lbl_->setText(text);
}

void StatusReporter::set_status(const QString& text, StatusKind kind) {
    set_status_label_text(text);
    work_.log(text);
    sidebar_notice(text, kind);
}

void StatusReporter::_queue_status(const QString& text) { work_.post_status(text); }

void StatusReporter::set_download_notice(const QString& text, StatusKind kind) {
    if (download_notice_lbl_) download_notice_lbl_->setText(text);
    sidebar_notice(text, kind);
}

void StatusReporter::sidebar_notice(const QString& text, StatusKind kind) {
    switch (kind) {
    // Only the text kind is searched for milestone tokens; queue texts that are not milestones
    // never reach the sidebar, and queue milestones skip the token check.
    case StatusKind::text: _set_sidebar_notice(text); break;
    case StatusKind::queue: break;
    case StatusKind::queue_milestone: show_queue_milestone(text); break;
    }
}

bool StatusReporter::_is_sidebar_queue_milestone(const QString& lowered) {
    // Expects already lower-cased text; every token is lower case.
    return std::any_of(std::begin(MILESTONE_TOKENS), std::end(MILESTONE_TOKENS),
                       [&lowered](const char* token) { return lowered.contains(QLatin1String(token)); });
}

void StatusReporter::_set_sidebar_notice(const QString& text) {
    if (_is_sidebar_queue_milestone(text.trimmed().toLower())) show_queue_milestone(text);
}

void StatusReporter::show_queue_milestone(const QString& text) {
    const QString notice = text.trimmed();
    if (notice.isEmpty()) return;
    const qint64 t = now();
    // Two gates: any milestone closer than NOTICE_POPUP_GAP_MS to the last one popped is dropped,
    // and so is the same text within NOTICE_REPEAT_MS. Both stamps move only when a milestone
    // passes.
    if (t - last_notice_popup_ms_ < NOTICE_POPUP_GAP_MS) return;
    if (notice == last_notice_text_ && t - last_notice_ms_ < NOTICE_REPEAT_MS) return;
    last_notice_popup_ms_ = t;
    last_notice_ms_ = t;
    last_notice_text_ = notice;
    sidebar_notice_text_ = notice;
    if (sidebar_queue_lbl_) {
        // The label keeps reading Queue; the full notice goes into its tooltip.
        sidebar_queue_lbl_->setText(QStringLiteral("Queue"));
        sidebar_queue_lbl_->setToolTip(notice);
    }
    _show_sidebar_notification();
}

void StatusReporter::_show_sidebar_notification() {
    QString text = sidebar_notice_text_.trimmed();
    // Fallback for an empty field, as when a toast is clicked before any milestone has passed.
    if (text.isEmpty()) text = QStringLiteral("Queue: Ready");
    // Keyed by the text, so the same milestone twice within TOAST_DEDUPE_MS shows once;
    // replace_pending drops whatever toast is waiting or showing in favour of this one.
    _toast_enqueue(QStringLiteral("info"), QStringLiteral("Queue Update"), text,
                   QStringLiteral("sidebar:") + text, std::nullopt, true);
}

// --- the bell's list -----------------------------------------------------------

void StatusReporter::_record_notice(const QString& level, const QString& title, const QString& body) {
    // Blank levels are recorded as info and the rest lower-cased, matching the lower-case strings
    // look_of and NoticeLog compare against.
    notices_.add(now(), level.trimmed().isEmpty() ? QStringLiteral("info") : level.trimmed().toLower(), title, body);
    // While the list is open, a new notice appears in it at once and counts as read, so the bell
    // gains no dot for what is on screen.
    if (notice_popup_ && notice_popup_->isVisible()) {
        notice_popup_->set_notices(notices_.entries());
        notices_.mark_all_read();
    }
    _update_bell();
}

void StatusReporter::open_notice_list() {
    // Created on first open and reused; parented to the window, which deletes it with itself.
    if (!notice_popup_) notice_popup_ = new NoticeListPopup(window_);
    notice_popup_->set_notices(notices_.entries());
    notice_popup_->show_at(sidebar_notify_btn_);
    // Seen once opened: the rows keep their mark until the list is built again.
    notices_.mark_all_read();
    _update_bell();
}

void StatusReporter::_update_bell() {
    if (!sidebar_notify_btn_) return;
    const int unread = notices_.unread_count();
    // Exposed as a dynamic property for the style sheet.
    sidebar_notify_btn_->setProperty("unread", unread > 0);
    const QIcon bell = lucide_icon(QStringLiteral("bell"), QStringLiteral("#ffffff"), 16);
    if (unread == 0) {
        sidebar_notify_btn_->setIcon(bell);
        sidebar_notify_btn_->setToolTip(QStringLiteral("Queue notifications"));
        return;
    }
    // A red dot on the bell, as mail and chat programs mark what is new.
    const qreal ratio = sidebar_notify_btn_->devicePixelRatioF();
    QPixmap marked_bell = bell.pixmap(QSize(16, 16), ratio);
    {
        QPainter painter(&marked_bell);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x22, 0x22, 0x22), 1.5));
        painter.setBrush(QColor(0xEF, 0x44, 0x44));
        // The dot spans 9 to 15.5 across and 0.5 to 7 down, in the top-right corner of the 16x16
        // logical icon.
        painter.drawEllipse(QRectF(9.0, 0.5, 6.5, 6.5));
    }
    sidebar_notify_btn_->setIcon(QIcon(marked_bell));
    sidebar_notify_btn_->setToolTip(
        QStringLiteral("Queue notifications (%1 unread failure%2)").arg(unread).arg(plural(unread)));
}

// --- toasts -----------------------------------------------------------------

void StatusReporter::_toast_queue_event(const QString& raw_kind, const QVariantMap& payload) {
    // Switched-off toasts still leave their notice in the bell's list.
    const bool toasts = config_.get_bool("show_queue_toasts", true);
    // k prefixes each dedupe key with the event kind, e.g. queue_retry with count 3 gives
    // "queue_retry:3".
    const QString kind = raw_kind.trimmed().toLower();
    const QString k = kind + QLatin1Char(':');
    QString level = QStringLiteral("info");
    QString title;
    QString body;
    QString key;
    std::optional<int> progress;

    if (kind == QLatin1String("queue_added")) {
        const int count = int_of(payload, "count");
        const int skipped = int_of(payload, "skipped");
        const int no_id = int_of(payload, "no_id");
        // Nothing added and nothing left out: no toast and no notice.
        if (count <= 0 && skipped <= 0 && no_id <= 0) return;
        level = count > 0 ? QStringLiteral("success") : QStringLiteral("info");
        title = QStringLiteral("Added to Queue");
        body = QStringLiteral("%1 item%2 ready").arg(count).arg(plural(count));
        // Count alone keys the plain case; the skipped and no_id figures are appended below when
        // present, so 3 queued with 1 skipped keys as "queue_added:3:1:0".
        key = k + QString::number(count);
        // Tracks left out (their file is already here, or they have no id to
        // download by): say so.
        if (skipped > 0 || no_id > 0) {
            // Replaces the plural body; e.g. count 3, skipped 2, no_id 0 reads "Queued 3; 2
            // already downloaded".
            body = QStringLiteral("Queued %1").arg(count);
            if (skipped > 0) body += QStringLiteral("; %1 already downloaded").arg(skipped);
            if (no_id > 0) body += QStringLiteral("; %1 without a track id left out").arg(no_id);
            key += QLatin1Char(':') + QString::number(skipped) + QLatin1Char(':') + QString::number(no_id);
        }
    } else if (kind == QLatin1String("queue_restored")) {
        const int count = int_of(payload, "count");
        if (count <= 0) return;
        title = QStringLiteral("Queue Restored");
        body = QStringLiteral("Restored %1 queued download%2").arg(count).arg(plural(count));
        key = k + QString::number(count);
    } else if (kind == QLatin1String("queue_retry")) {
        const int count = int_of(payload, "count");
        if (count <= 0) return;
        title = QStringLiteral("Retrying Failed Downloads");
        body = QStringLiteral("%1 failed download%2 queued again").arg(count).arg(plural(count));
        key = k + QString::number(count);
    } else if (kind == QLatin1String("queue_start")) {
        const int count = int_of(payload, "count");
        level = QStringLiteral("success");
        title = QStringLiteral("Queue Started");
        // Unlike added, restored and retry, a start shows even with a zero count.
        body = QStringLiteral("%1 waiting item%2").arg(count).arg(plural(count));
        key = k + QString::number(count);
    } else if (kind == QLatin1String("dispatch")) {
        const int started = int_of(payload, "started");
        const int waiting = int_of(payload, "waiting");
        title = QStringLiteral("Dispatching Downloads");
        body = QStringLiteral("Started %1, waiting %2").arg(started).arg(waiting);
        key = k + QString::number(started) + QLatin1Char(':') + QString::number(waiting);
    } else if (kind == QLatin1String("queue_pause")) {
        level = QStringLiteral("warn");
        title = QStringLiteral("Queue Paused");
        body = QStringLiteral("Downloads are paused");
        // Pause and resume carry no figures, so every repeat within the dedupe window is dropped.
        key = kind;
    } else if (kind == QLatin1String("queue_resume")) {
        level = QStringLiteral("success");
        title = QStringLiteral("Queue Resumed");
        body = QStringLiteral("Downloads are running");
        key = kind;
    } else if (kind == QLatin1String("queue_stop")) {
        const int cleared = int_of(payload, "cleared");
        level = QStringLiteral("warn");
        title = QStringLiteral("Queue Stopped");
        body = QStringLiteral("Cleared %1 waiting item%2").arg(cleared).arg(plural(cleared));
        key = k + QString::number(cleared);
    } else if (kind == QLatin1String("item_done")) {
        QString name = text_of(payload, "track_name");
        if (name.isEmpty()) name = QStringLiteral("Track");
        level = QStringLiteral("success");
        title = QStringLiteral("Download Finished");
        body = name;
        // The name is in the key, so different tracks finishing together each get a toast.
        key = k + name;
    } else if (kind == QLatin1String("item_error")) {
        QString name = text_of(payload, "track_name");
        QString error = text_of(payload, "error");
        if (name.isEmpty()) name = QStringLiteral("Track");
        if (error.isEmpty()) error = QStringLiteral("Download failed");
        level = QStringLiteral("error");
        title = QStringLiteral("Download Failed");
        body = name + QStringLiteral(" - ") + error;
        // Keyed by name and error, so a track failing again with a different error shows again.
        key = k + name + QLatin1Char(':') + error;
    } else if (kind == QLatin1String("progress")) {
        const int percent = int_of(payload, "percent");
        const int active = int_of(payload, "active");
        const int failed = int_of(payload, "failed");
        title = QStringLiteral("Queue Progress");
        body = QStringLiteral("%1% complete - %2 active").arg(percent).arg(active);
        // Ended is not done: failed tracks are said as failed.
        if (failed > 0) body += QStringLiteral(", %1 failed").arg(failed);
        key = k + QString::number(percent) + QLatin1Char(':') + QString::number(active) + QLatin1Char(':') +
              QString::number(failed);
        // A progress value makes this a progress toast: it replaces waiting progress toasts and is
        // never recorded in the bell's list.
        progress = std::clamp(percent, 0, 100);
    } else if (kind == QLatin1String("queue_complete")) {
        const int total = int_of(payload, "total");
        const int failed = int_of(payload, "failed");
        level = QStringLiteral("success");
        title = QStringLiteral("Queue Complete");
        body = QStringLiteral("%1 item%2 finished").arg(total).arg(plural(total));
        key = k + QString::number(total);
        // A run with failures must not read as a success.
        if (failed > 0) {
            // All failed and nothing finished reads as error, which counts as an unread failure on
            // the bell; a partial failure is a warning.
            level = total > 0 ? QStringLiteral("warn") : QStringLiteral("error");
            body = QStringLiteral("%1 finished, %2 failed").arg(total).arg(failed);
            key += QLatin1Char(':') + QString::number(failed);
        }
    } else if (kind == QLatin1String("info") || kind == QLatin1String("done") ||
               kind == QLatin1String("error")) {
        // These kinds skip this function's toggle check and key; show_notice builds its own key
        // from kind, title and detail.
        show_notice(kind, text_of(payload, "title"), text_of(payload, "detail"));
        return;
    } else {
        // Unknown kinds are ignored and recorded nowhere.
        return;
    }
    // With toasts off the same dedupe window still applies, and the notice then goes only to the
    // bell's list, progress updates excepted.
    if (!toasts) {
        const qint64 t = now();
        const auto seen = toast_last_shown_.find(key);
        if (seen != toast_last_shown_.end() && t - seen->second < TOAST_DEDUPE_MS) return;
        toast_last_shown_[key] = t;
        if (!progress) _record_notice(level, title, body);
        return;
    }
    // A completion clears whatever is waiting or showing before it is queued itself.
    _toast_enqueue(level, title, body, key, progress, kind == QLatin1String("queue_complete"));
}

void StatusReporter::notice(NoticeCategory category, const QString& kind, const QString& title,
                            const QString& detail) {
    // The Workflow setting names queue notifications; other pages' notices stay.
    if (category == NoticeCategory::queue && !config_.get_bool("show_queue_toasts", true)) return;
    show_notice(kind.trimmed().toLower(), title, detail);
}

void StatusReporter::show_notice(const QString& kind, const QString& title, const QString& detail) {
    const QString shown_title = title.trimmed().isEmpty() ? QStringLiteral("Info") : title.trimmed();
    const QString body = detail.trimmed();
    // Always queued at info level whatever the kind, so these notices never count as unread
    // failures; the kind goes only into the dedupe key.
    _toast_enqueue(QStringLiteral("info"), shown_title, body,
                   kind + QLatin1Char(':') + shown_title + QLatin1Char(':') + body);
}

void StatusReporter::_toast_enqueue(const QString& level, const QString& title, const QString& body,
                                    const QString& dedupe_key, std::optional<int> progress,
                                    bool replace_pending) {
    const qint64 t = now();
    const auto seen = toast_last_shown_.find(dedupe_key);
    // Stamps are kept per key and not pruned here, so each key is suppressed for TOAST_DEDUPE_MS
    // after every time it passes.
    if (seen != toast_last_shown_.end() && t - seen->second < TOAST_DEDUPE_MS) return;
    toast_last_shown_[dedupe_key] = t;
    // Progress updates and replays of the current notice stay out of the bell's list; anything
    // else that passes the dedupe is recorded, even if cleared before it shows.
    if (!progress && !replaying_notice_) _record_notice(level, title, body);
    if (replace_pending) _clear_toasts();
    // A progress figure still waiting to be shown is out of date: the new one takes its place.
    if (progress) std::erase_if(pending_, [](const PendingToast& waiting) { return waiting.progress.has_value(); });
    // Appended behind any waiting toasts; shown at once only when no toast is active.
    pending_.push_back({level, title, body, progress});
    _show_next_toast();
}

void StatusReporter::_show_next_toast() {
    // One passing toast at a time; the next starts from _on_toast_closed.
    if (active_toast_ || pending_.empty()) return;
    const PendingToast next = pending_.front();
    pending_.pop_front();
    auto* toast = new QueueToast(window_);
    active_toast_ = toast;
    connect(toast, &QueueToast::closed, this, &StatusReporter::_on_toast_closed);
    connect(toast, &QueueToast::clicked, this, [this] {
        // The current notice again: already in the list.
        replaying_notice_ = true;
        _show_sidebar_notification();
        replaying_notice_ = false;
    });
    toast->set_payload(next.level, next.title, next.body, next.progress);
    _position_toast(toast);
    // Placed before it fades in, then the lasting notices are reflowed to keep clear of it.
    toast->show_animated(TOAST_DURATION_MS);
    position_lasting_notices();
}

void StatusReporter::_on_toast_closed() {
    QueueToast* closed = active_toast_;
    active_toast_ = nullptr;
    // Deleted later because closed is emitted from the toast's own animation handler.
    if (closed) closed->deleteLater();
    _show_next_toast();
    // Reflowed here only when no next toast was shown; _show_next_toast reflows them otherwise.
    if (!active_toast_) position_lasting_notices();
}

void StatusReporter::_clear_toasts() {
    pending_.clear();
    QueueToast* toast = active_toast_;
    active_toast_ = nullptr;
    if (!toast) return;
    // Disconnected first: a fade-out already running on it would otherwise emit closed and make
    // _on_toast_closed retire whichever toast is active by then.
    disconnect(toast, &QueueToast::closed, this, nullptr);
    toast->hide();
    // Deferred: the toast may be the sender of the click that led here.
    toast->deleteLater();
    position_lasting_notices();
}

void StatusReporter::_position_toast(QueueToast* toast) {
    if (!toast) return;
    toast->fit_size();

    QWidget* central = window_->centralWidget();
    // Placed in window coordinates within the central widget, inset 14 px on each side.
    const QRect base = central ? central->geometry() : window_->rect();
    const QRect bounds = base.adjusted(14, 14, -14, -14);

    QRect side;
    if (sidebar_ && central) {
        // The sidebar's rectangle is mapped into window coordinates so it can be cut against the
        // bounds.
        const QRect sidebar_rect(sidebar_->mapTo(window_, QPoint(0, 0)), sidebar_->size());
        side = sidebar_rect.intersected(bounds);
    }
    // Placed by its own fitted size: the plain size hint assumes unwrapped text.
    QSize size;
    int x = 0;
    int y = 0;
    // With no sidebar, or one narrower than 121 px inside the bounds, the toast goes to the lower
    // right of the pages.
    if (side.isValid() && side.width() > 120) {
        const SideAlign footer = side_align(side);
        QRect align = footer.align;
        const int bottom_limit = footer.bottom;
        int width = std::max(148, align.width());
        const bool bell = sidebar_notify_btn_ && sidebar_notify_btn_->isVisible();
        int anchor_x = 0;
        if (bell) {
            const QPoint centre =
                sidebar_notify_btn_->mapTo(window_, sidebar_notify_btn_->rect().center());
            // anchor_x lies 19 px left of the bell's centre; e.g. a centre at x 40 gives 21.
            anchor_x = centre.x() - 19;
            const int right = align.right();
            // The column then runs from the anchor to the footer's right edge, at least 148 px
            // wide and never starting left of the sidebar's edge plus 2.
            align = QRect(std::max(side.left() + 2, anchor_x), align.top(),
                          std::max(148, right - anchor_x + 1), align.height());
            width = std::max(148, align.width());
        }
        toast->setMinimumWidth(width);
        toast->setMaximumWidth(width);
        toast->setProperty("sidebarCompact", true);
        toast->restyle();  // the fonts follow the compact property and set the wrapped height
        size = toast->fit_size();
        x = align.left();
        // Held between the sidebar's left edge plus 2 and the point where the card would pass its
        // right edge: side 0..199, card 150 wide, anchor 60 gives min(60, 199 - 150 - 2 = 47) =
        // 47.
        if (bell) x = std::max(side.left() + 2, std::min(anchor_x, side.right() - size.width() - 2));
        // The bottom sits at the footer limit, but the top never goes above 12 px below the
        // sidebar's top.
        y = std::max(side.top() + 12, bottom_limit - size.height());
    } else {
        // Between 260 and 380 px; 260 even when the bounds are narrower, e.g. bounds 250 wide give
        // min(380, 222) = 222, raised to 260.
        const int width = std::max(260, std::min(380, bounds.width() - 28));
        toast->setMinimumWidth(std::min(280, width));
        toast->setMaximumWidth(width);
        toast->setProperty("sidebarCompact", false);
        toast->restyle();  // the fonts follow the compact property and set the wrapped height
        size = toast->fit_size();
        // Lower right, a further 14 px in from the bounds; a card too big is held on each axis at
        // least 14 px inside the bounds' top left.
        x = std::max(bounds.left() + 14, bounds.right() - size.width() - 14);
        y = std::max(bounds.top() + 14, bounds.bottom() - size.height() - 14);
    }
    toast->restyle();
    toast->move(x, y);
}

// --- lasting notices --------------------------------------------------------

namespace {

// Room kept above the sidebar footer for a passing toast of one title line
// and one body line: a lasting notice never sits where one is about to appear.
constexpr int PASSING_TOAST_ROOM = 56;
constexpr int LASTING_GAP = 8;

}  // namespace

void StatusReporter::set_sidebar(QWidget* sidebar) {
    // The filter moves with the sidebar, so only the current one triggers reflows.
    if (sidebar_) sidebar_->removeEventFilter(this);
    sidebar_ = sidebar;
    if (sidebar_) sidebar_->installEventFilter(this);
}

bool StatusReporter::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == window_ || watched == sidebar_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        schedule_lasting_placement();
    return QObject::eventFilter(watched, event);
}

void StatusReporter::schedule_lasting_placement() {
    // After the layouts have placed the sidebar's children for the new size.
    if (lasting_.empty() || lasting_placement_pending_) return;
    lasting_placement_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        lasting_placement_pending_ = false;
        position_lasting_notices();
    });
}

void StatusReporter::show_lasting_notice(const QString& key, const QString& level, const QString& title,
                                         const QString& body) {
    QueueToast* toast = lasting_notice(key);
    const bool shown = toast != nullptr;
    if (toast == nullptr) {
        // The window's filter goes in with the first lasting notice; while the list is empty
        // schedule_lasting_placement returns at once.
        if (lasting_.empty()) window_->installEventFilter(this);
        toast = new QueueToast(window_);
        // lastingNotice lets the style sheet tell these cards apart from passing toasts.
        toast->setProperty("lastingNotice", true);
        lasting_.emplace_back(key, toast);
        connect(toast, &QueueToast::closed, this, [this, toast] {
            // A card closed by a click leaves the list here; a withdrawn one is already gone, so
            // the erase then finds nothing.
            std::erase_if(lasting_, [toast](const auto& entry) { return entry.second == toast; });
            toast->deleteLater();
            position_lasting_notices();
        });
    }
    work_.log(title + QStringLiteral(": ") + body);
    // Also in the bell's list, where one still waiting for room can be read at once.
    if (!shown) _record_notice(level, title, body);
    toast->set_payload(level, title, body);
    position_lasting_notices();
}

void StatusReporter::withdraw_lasting_notice(const QString& key) {
    const auto found =
        std::find_if(lasting_.begin(), lasting_.end(), [&key](const auto& entry) { return entry.first == key; });
    if (found == lasting_.end()) return;
    // Out of the list at once: the same key raised again during the fade is a new notice.
    QueueToast* toast = found->second.data();
    lasting_.erase(found);
    if (toast != nullptr) {
        // A visible card fades out and its closed handler deletes it; a hidden one is deleted at
        // once.
        if (toast->isVisible())
            toast->hide_animated();
        else  // waiting for room, never seen
            toast->deleteLater();
    }
    position_lasting_notices();
}

QueueToast* StatusReporter::lasting_notice(const QString& key) const {
    for (const auto& [name, toast] : lasting_)
        if (name == key) return toast.data();
    return nullptr;
}

StatusReporter::SideAlign StatusReporter::side_align(const QRect& side) const {
    // Defaults to the whole side rectangle, with a bottom limit 12 px above its bottom edge.
    SideAlign out{side, side.bottom() - 12};
    if (sidebar_footer_ && sidebar_footer_->isVisible()) {
        QRect footer(sidebar_footer_->mapTo(window_, QPoint(0, 0)), sidebar_footer_->size());
        footer = footer.intersected(side);
        // The footer is used only when visible and wider than 120 px; its row margins are then
        // taken off the sides, and the limit rises to 10 px above it.
        if (footer.isValid() && footer.width() > 120) {
            const QMargins m = sidebar_footer_->layout()->contentsMargins();
            footer.adjust(m.left(), 0, -m.right(), 0);
            out.align = footer;
            out.bottom = std::min(out.bottom, footer.top() - 10);
        }
    }
    return out;
}

StatusReporter::NoticeColumn StatusReporter::lasting_column() const {
    QWidget* central = window_->centralWidget();
    const QRect bounds = (central ? central->geometry() : window_->rect()).adjusted(14, 14, -14, -14);
    QRect side;
    // Same bounds and sidebar rectangle as _position_toast, so both kinds of card share one
    // column.
    if (sidebar_ && central) side = QRect(sidebar_->mapTo(window_, QPoint(0, 0)), sidebar_->size()).intersected(bounds);
    if (!side.isValid() || side.width() <= 120) {
        // No sidebar to use: the top right of the pages.
        const int width = std::max(260, std::min(380, bounds.width() - 28));
        // Right-aligned at the top of the bounds; compact false makes the placement loop
        // right-align each card.
        return {std::max(bounds.left(), bounds.right() - width + 1), width, bounds.top(), bounds.bottom(), false};
    }
    // The passing toast's column in the sidebar (see _position_toast), from
    // below the navigation down to the room kept for the passing toast.
    const SideAlign footer = side_align(side);
    const QRect align = footer.align;
    const int bottom = footer.bottom;
    int x = align.left();
    int width = std::max(148, align.width());
    if (sidebar_notify_btn_ && sidebar_notify_btn_->isVisible()) {
        const int anchor_x = sidebar_notify_btn_->mapTo(window_, sidebar_notify_btn_->rect().center()).x() - 19;
        width = std::max(148, align.right() - anchor_x + 1);
        x = std::max(side.left() + 2, std::min(anchor_x, side.right() - width - 2));
    }
    int top = side.top() + 12;
    // The top goes 12 px below the lowest visible child of the sidebar, the footer and separate
    // windows excepted, so notices start below the navigation.
    for (QObject* child : sidebar_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget == sidebar_footer_ || widget->isWindow() || !widget->isVisible()) continue;
        top = std::max(top, sidebar_->mapTo(window_, widget->geometry().bottomLeft()).y() + 12);
    }
    int passing = PASSING_TOAST_ROOM;
    // While a compact passing toast shows, the room kept grows to reach its top; e.g. bottom 600
    // and a toast at y 520 keep 81 px instead of 56.
    if (active_toast_ && active_toast_->isVisible() && active_toast_->property("sidebarCompact").toBool())
        passing = std::max(passing, bottom - active_toast_->y() + 1);
    // The usable bottom is a further 8 px above the room kept for the passing toast.
    return {x, width, top, bottom - passing - LASTING_GAP, true};
}

void StatusReporter::position_lasting_notices() {
    if (lasting_.empty()) return;
    const NoticeColumn column = lasting_column();
    int y = column.top;
    bool room = true;
    for (const auto& entry : lasting_) {
        QueueToast* toast = entry.second.data();
        if (toast == nullptr) continue;
        // Each card gets the column width before fit_size, since its wrapped height depends on it.
        toast->setMinimumWidth(column.compact ? column.width : std::min(280, column.width));
        toast->setMaximumWidth(column.width);
        toast->setProperty("sidebarCompact", column.compact);
        toast->restyle();  // the fonts follow the compact property and set the wrapped height
        const QSize size = toast->fit_size();
        // In the order raised: the first always shows; a later one only whole,
        // and none passes one that waits.
        room = room && (y == column.top || y + size.height() - 1 <= column.bottom);
        if (!room) {
            toast->hide();
            continue;
        }
        // Compact cards align left in the column; others align right within it.
        toast->move(column.compact ? column.x : std::max(column.x, column.x + column.width - size.width()), y);
        // A negative timeout keeps the card until clicked or withdrawn; cards already visible are
        // only moved.
        if (toast->isHidden()) toast->show_animated(-1);
        toast->raise();
        y += size.height() + LASTING_GAP;
    }
}

// --- completion -------------------------------------------------------------

void StatusReporter::_notify_downloads_complete(int done, int failed) {
    // Negative counts are treated as zero.
    const int total = std::max(0, done);
    failed = std::max(0, failed);
    // With failures the notice says so and stays in the status line.
    const QString text = failed == 0
                             ? QStringLiteral("All downloads completed")
                             : QStringLiteral("Queue finished: %1 downloaded, %2 failed").arg(total).arg(failed);
    // The end of a run is the queue's milestone whatever its words; the
    // status repeats it within the popup gap and so pops nothing more.
    set_download_notice(text, StatusKind::queue_milestone);
    set_status(text, StatusKind::queue_milestone);
    // failed goes into the payload only when positive, so _toast_queue_event otherwise keeps its
    // plain success text.
    QVariantMap payload{{QStringLiteral("total"), total}};
    if (failed > 0) payload.insert(QStringLiteral("failed"), failed);
    _toast_queue_event(QStringLiteral("queue_complete"), payload);
    // The tray message needs the tray shown and the allow_os_notifications setting, which defaults
    // to on.
    if (tray_ && tray_->isVisible() && config_.get_bool("allow_os_notifications", true)) {
        if (failed == 0) {
            tray_->showMessage(QStringLiteral("Veltrano Downloader PRO"),
                               QStringLiteral("Queue complete: %1 item(s) finished").arg(total),
                               QSystemTrayIcon::Information, TOAST_DURATION_MS);
        } else {
            tray_->showMessage(QStringLiteral("Veltrano Downloader PRO"),
                               QStringLiteral("Queue complete: %1 item(s) finished, %2 failed").arg(total).arg(failed),
                               QSystemTrayIcon::Warning, TOAST_DURATION_MS);
        }
    }
    if (config_.get_bool("open_folder_after_queue_complete", false)) {
        // Opened 250 ms later through the callback; nothing happens when no handler is set.
        QTimer::singleShot(250, this, [this] {
            if (on_open_folder_requested) on_open_folder_requested();
        });
    }
}

void StatusReporter::_open_download_folder(const QString& engine_folder) {
    // The configured folder wins; the engine's folder is used only when the setting is blank.
    QString folder = QString::fromStdString(config_.get_string("download_folder")).trimmed();
    if (folder.isEmpty()) folder = engine_folder.trimmed();
    folder = QString::fromStdString(expand_user(folder.toStdString()));
    const QFileInfo info(folder);
    // A missing or non-directory path only sets a status: nothing is opened and
    // history_location_changed is not emitted.
    if (folder.isEmpty() || !info.isDir()) {
        _set_status(QStringLiteral("Download folder not found on disk"));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    _set_status(QStringLiteral("Download folder opened"));
    emit history_location_changed();
}

}  // namespace veltrano
