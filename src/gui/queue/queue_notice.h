#pragma once
// The queue's announcements as typed values: the toast events it raises and
// the notices the user must see. Only the edge that calls the reporter turns
// a toast event into its kind and payload.
#include <QString>
#include <QVariantMap>

#include <utility>
#include <variant>

namespace veltrano {

namespace queue_toast {
struct Added {
    int count = 0;
    int skipped = 0;  // left out: already downloaded
    int no_id = 0;    // left out: no usable track id
};
struct Restored {
    int count = 0;
};
struct Retrying {
    int count = 0;
};
struct Started {
    int waiting = 0;
};
struct Dispatched {
    int started = 0;
    int waiting = 0;
};
struct Paused {};
struct Resumed {};
struct Stopped {
    int cleared = 0;
};
struct ItemDone {
    QString track_name;
};
struct ItemFailed {
    QString track_name;
    QString error;
};
struct Progress {
    int percent = 0;
    int active = 0;
    int failed = 0;
};
}  // namespace queue_toast

using QueueToastEvent =
    std::variant<queue_toast::Added, queue_toast::Restored, queue_toast::Retrying, queue_toast::Started,
                 queue_toast::Dispatched, queue_toast::Paused, queue_toast::Resumed, queue_toast::Stopped,
                 queue_toast::ItemDone, queue_toast::ItemFailed, queue_toast::Progress>;

// The reporter's kind and payload of a toast event.
std::pair<QString, QVariantMap> toast_kind_and_payload(const QueueToastEvent& event);

// A notice for the user. A lasting one (non-empty `key`) stays until it is
// read or withdrawn under its key; a passing one fades like a toast.
struct QueueNotice {
    enum class Level { Info, Success, Warn, Error };
    Level level = Level::Info;
    QString title;
    QString detail;
    QString key;

    bool lasting() const { return !key.isEmpty(); }
    // "info", "success", "warn" or "error".
    QString level_name() const;
};

// Keys of the lasting notices.
inline const char* const QUEUE_SAVE_FAILED_NOTICE = "queue:save-failed";
inline const char* const QUEUE_DAMAGED_NOTICE = "queue:damaged";
inline const char* const QUEUE_UNREADABLE_NOTICE = "queue:unreadable";

// A file name as notice text: breakable after its dots and dashes, so a
// narrow notice wraps it instead of cutting it.
QString breakable_file_name(const QString& name);

}  // namespace veltrano
