#pragma once
// StatusReporter: the window's one path for reporting to the user — the status
// line, the sidebar notice with its bell and list of recent notices, the toast
// queue and the completion notice. Window's thread only.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "gui/services/notice_log.h"
#include "gui/services/status_kind.h"

class QBoxLayout;
class QFrame;
class QIcon;
class QLabel;
class QMainWindow;
class QToolButton;
class QWidget;

namespace veltrano {

class BackgroundWork;
class ConfigManager;
class NoticeListPopup;
class QueueToast;

// Who a notice comes from: "Show in-app queue notifications" governs the
// queue's only.
enum class NoticeCategory { queue, history, layout };

class StatusReporter : public QObject {
    Q_OBJECT
public:
    static constexpr int TOAST_DURATION_MS = 4500;
    static constexpr qint64 TOAST_DEDUPE_MS = 1200;
    static constexpr qint64 NOTICE_POPUP_GAP_MS = 450;
    static constexpr qint64 NOTICE_REPEAT_MS = 1800;

    StatusReporter(QMainWindow* window, ConfigManager& config, BackgroundWork& work);

    // The hidden text sinks `statusLabel` and `downloadNotice`, children of the window.
    void build_hidden_labels();
    // The sidebar footer `sidebarFooter` with the bell and the "Queue" label.
    QFrame* build_sidebar_footer(QWidget* parent, int action_button_height);
    void set_sidebar(QWidget* sidebar);
    void set_tray_icon(QSystemTrayIcon* tray) { tray_ = tray; }
    // The tray icon, where the platform has a tray.
    void show_tray_icon(const QIcon& icon);
    // The activity log `activityLog` (hidden, for diagnosis) with its hidden
    // toggle and the hidden `versionLabel`; the log is added to `column`.
    void build_activity_log(QWidget* parent, QBoxLayout* column);

    void _set_status(const QString& text) { set_status(text, StatusKind::text); }
    // The status line, the log and, by `kind`, the sidebar notice.
    void set_status(const QString& text, StatusKind kind);
    void _queue_status(const QString& text);  // any thread
    void _set_download_notice(const QString& text) { set_download_notice(text, StatusKind::text); }
    void set_download_notice(const QString& text, StatusKind kind);
    // A text from elsewhere: the sidebar notice when it carries a milestone token.
    void _set_sidebar_notice(const QString& text);
    static bool _is_sidebar_queue_milestone(const QString& lowered);
    // A milestone the queue declared: its words are not read; the popup gap
    // and repeat rules apply as to any notice.
    void show_queue_milestone(const QString& text);
    void _show_sidebar_notification();

    void _toast_queue_event(const QString& kind, const QVariantMap& payload = {});
    // A plain notice ("info", "done" or "error" kind) with its title and detail.
    void notice(NoticeCategory category, const QString& kind, const QString& title, const QString& detail);
    void _toast_enqueue(const QString& level, const QString& title, const QString& body,
                        const QString& dedupe_key, std::optional<int> progress = std::nullopt,
                        bool replace_pending = false);
    void _show_next_toast();
    void _on_toast_closed();
    void _clear_toasts();
    void _position_toast(QueueToast* toast);
    // A notice that stays until it is clicked (read) or withdrawn under its
    // key, shown apart from the passing toasts so that none replaces it; the
    // same key again updates it in place. They stack in the sidebar's free
    // room above the passing toast, oldest on top; one without room waits,
    // hidden, until a card above it goes.
    void show_lasting_notice(const QString& key, const QString& level, const QString& title, const QString& body);
    void withdraw_lasting_notice(const QString& key);
    QueueToast* lasting_notice(const QString& key) const;

    // The end of a queue run: `done` entries have their file, `failed` do not.
    void _notify_downloads_complete(int done, int failed = 0);
    // Folder: `download_folder`, else `engine_folder`.
    void _open_download_folder(const QString& engine_folder);

    // The bell: the list of recent notices; opening it marks them read.
    void open_notice_list();
    const NoticeLog& notices() const { return notices_; }
    NoticeListPopup* notice_list_popup() const { return notice_popup_; }

    // Status label text, as the event pump's "status" events set it too.
    void set_status_label_text(const QString& text);

    QLabel* status_label() const { return status_lbl_; }
    QLabel* download_notice_label() const { return download_notice_lbl_; }
    QLabel* sidebar_queue_label() const { return sidebar_queue_lbl_; }
    QToolButton* sidebar_notify_button() const { return sidebar_notify_btn_; }
    QueueToast* active_toast() const { return active_toast_; }
    std::size_t pending_toast_count() const { return pending_.size(); }
    QString sidebar_notice_text() const { return sidebar_notice_text_; }

    // Hooks, set by the window.
    std::function<void()> on_open_folder_requested;       // the window's _open_download_folder
    // Milliseconds since the epoch; replaceable so timing rules can be checked exactly.
    std::function<qint64()> clock;

protected:
    // Window and sidebar resizes re-place the lasting notices.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The download folder was opened: the Downloaded page's folder label follows.
    void history_location_changed();

private:
    struct PendingToast {
        QString level;
        QString title;
        QString body;
        std::optional<int> progress;
    };

    qint64 now() const;
    void sidebar_notice(const QString& text, StatusKind kind);
    void position_lasting_notices();
    void schedule_lasting_placement();
    // Where lasting notices may go, in the window's coordinates: the x and
    // width of the column, its top and the bottom it must stay above.
    struct NoticeColumn {
        int x = 0;
        int width = 0;
        int top = 0;
        int bottom = 0;
        bool compact = false;
    };
    NoticeColumn lasting_column() const;
    // In the sidebar rectangle `side`: the footer's row less its layout's side
    // margins (else `side`), and the lowest a card may reach above it.
    struct SideAlign {
        QRect align;
        int bottom = 0;
    };
    SideAlign side_align(const QRect& side) const;
    void show_notice(const QString& kind, const QString& title, const QString& detail);
    // Keeps a notice for the bell's list: every accepted toast but progress
    // steps and a notice shown again.
    void _record_notice(const QString& level, const QString& title, const QString& body);
    // The bell marks unread failures.
    void _update_bell();

    QMainWindow* window_;
    ConfigManager& config_;
    BackgroundWork& work_;
    QWidget* sidebar_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;

    QLabel* status_lbl_ = nullptr;
    QLabel* download_notice_lbl_ = nullptr;
    QFrame* sidebar_footer_ = nullptr;
    QToolButton* sidebar_notify_btn_ = nullptr;
    QLabel* sidebar_queue_lbl_ = nullptr;

    QString sidebar_notice_text_ = QStringLiteral("Ready");
    QString last_notice_text_;
    qint64 last_notice_ms_ = 0;
    qint64 last_notice_popup_ms_ = 0;

    std::deque<PendingToast> pending_;
    QueueToast* active_toast_ = nullptr;
    std::map<QString, qint64> toast_last_shown_;

    NoticeLog notices_;
    NoticeListPopup* notice_popup_ = nullptr;
    bool replaying_notice_ = false;
    // In the order raised.
    std::vector<std::pair<QString, QPointer<QueueToast>>> lasting_;
    bool lasting_placement_pending_ = false;
};

}  // namespace veltrano
