/*
 * Maps a download failure to a short, fixed English phrase by its kind; a store refusal also uses
 * its HTTP status. The Other kind, or any value the switch does not name, falls through to the
 * generic phrase.
 */
#include "gui/foundation/failure_cause.h"

namespace veltrano {

// Short enough for the Queue table's Status column at its compact width
// (160 px); the engine's whole message is in the cell's tool tip.
QString failure_cause_text(const DownloadFailure& failure) {
    const int status = failure.http_status;
    switch (failure.kind) {
        case FailureKind::FolderNotWritable: return QStringLiteral("Folder not writable");
        case FailureKind::DiskFull: return QStringLiteral("Disk full");
        case FailureKind::ConnectionDropped: return QStringLiteral("Connection lost");
        case FailureKind::TimedOut: return QStringLiteral("Timed out");
        case FailureKind::StoreRefused:
            // Order matters because a 5xx status has to read as the store being down before the
            // 404 and general cases are checked. For example, 503 gives "Store down (503)", 403
            // gives "Refused (403)", and 0 or a negative status gives "Store refused".
            if (status >= 500) return QStringLiteral("Store down (%1)").arg(status);
            if (status == 404) return QStringLiteral("Not found (404)");
            if (status > 0) return QStringLiteral("Refused (%1)").arg(status);
            return QStringLiteral("Store refused");
        case FailureKind::NotSignedIn: return QStringLiteral("Not signed in");
        case FailureKind::PreOrder: return QStringLiteral("Not released yet");
        case FailureKind::FfmpegMissing: return QStringLiteral("FFmpeg not found");
        case FailureKind::FileCheckFailed: return QStringLiteral("File incomplete");
        case FailureKind::Other: break;
    }
    return QStringLiteral("Download failed");
}

}  // namespace veltrano
