#include "gui/foundation/failure_cause.h"

namespace veltrano {

QString failure_cause_text(const DownloadFailure& failure) {
    const int status = failure.http_status;
    switch (failure.kind) {
        case FailureKind::FolderNotWritable: return QStringLiteral("Folder not writable");
        case FailureKind::DiskFull: return QStringLiteral("Disk full");
        case FailureKind::ConnectionDropped: return QStringLiteral("Connection dropped");
        case FailureKind::TimedOut: return QStringLiteral("Connection timed out");
        case FailureKind::StoreRefused:
            if (status >= 500) return QStringLiteral("Store down (HTTP %1)").arg(status);
            if (status == 404) return QStringLiteral("Not found (HTTP 404)");
            if (status > 0) return QStringLiteral("Refused (HTTP %1)").arg(status);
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
