/*
 * Turns what went wrong in a transfer into a FailureKind, a transient flag and stable names.
 * _failure_kind_of checks the exception's dynamic type in a fixed order, and hands file-system
 * errors to _failure_kind_of_errno through their generic error condition. _make_failure then
 * derives the transient flag from the kind and status through _is_transient_failure.
 * failure_kind_name and failure_kind_from_name convert between kinds and their text names in both
 * directions. _track_is_preorder reads pre-order flags from a track record and from its release.
 */
#include "downloader/download_failure.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "api/track_record.h"
#include "errors.h"
#include "platform/child_process.h"

namespace veltrano {

// Dropped and timed-out connections are transient whatever the status. A store refusal is
// transient only for 408, 429 or any 5xx: 503 gives true, 403 gives false. Every other kind is
// final.
bool _is_transient_failure(FailureKind kind, int http_status) {
    switch (kind) {
        case FailureKind::ConnectionDropped:
        case FailureKind::TimedOut:
            return true;
        case FailureKind::StoreRefused:
            return http_status == 408 || http_status == 429 || (http_status >= 500 && http_status <= 599);
        case FailureKind::FolderNotWritable:
        case FailureKind::DiskFull:
        case FailureKind::NotSignedIn:
        case FailureKind::PreOrder:
        case FailureKind::FfmpegMissing:
        case FailureKind::FileCheckFailed:
        case FailureKind::Other:
            return false;
    }
    return false;
}

DownloadFailure _make_failure(FailureKind kind, std::string message, int http_status) {
    DownloadFailure failure;
    failure.kind = kind;
    failure.http_status = http_status;
    // The flag is always derived here from kind and status, so a failure built this way cannot
    // carry a transient flag that disagrees with them.
    failure.transient = _is_transient_failure(kind, http_status);
    failure.message = std::move(message);
    return failure;
}

const char* failure_kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::FolderNotWritable: return "folder_not_writable";
        case FailureKind::DiskFull: return "disk_full";
        case FailureKind::ConnectionDropped: return "connection_dropped";
        case FailureKind::TimedOut: return "timed_out";
        case FailureKind::StoreRefused: return "store_refused";
        case FailureKind::NotSignedIn: return "not_signed_in";
        case FailureKind::PreOrder: return "pre_order";
        case FailureKind::FfmpegMissing: return "ffmpeg_missing";
        case FailureKind::FileCheckFailed: return "file_check_failed";
        case FailureKind::Other: return "other";
    }
    return "other";
}

std::optional<FailureKind> failure_kind_from_name(std::string_view name) {
    // Compares the name against failure_kind_name for all ten kinds, so the names are defined in
    // one place; "other" maps back to Other, and any unknown text falls through to nullopt.
    for (FailureKind kind : {FailureKind::FolderNotWritable, FailureKind::DiskFull, FailureKind::ConnectionDropped,
                             FailureKind::TimedOut, FailureKind::StoreRefused, FailureKind::NotSignedIn,
                             FailureKind::PreOrder, FailureKind::FfmpegMissing, FailureKind::FileCheckFailed,
                             FailureKind::Other})
        if (name == failure_kind_name(kind)) return kind;
    return std::nullopt;
}

// Permission and read-only errors mean the folder refuses writing. ENOSPC, EDQUOT (where the
// platform defines it) and EFBIG mean no room. Every other errno is Other.
FailureKind _failure_kind_of_errno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureKind::FolderNotWritable;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG:
            return FailureKind::DiskFull;
        default:
            return FailureKind::Other;
    }
}

FailureKind _failure_kind_of(const std::exception& error, int* http_status) {
    // A 401 becomes NotSignedIn and every other ApiError status becomes StoreRefused. The status
    // is stored only for an ApiError and only when the pointer is non-null, so other errors leave
    // *http_status as it was.
    if (const auto* api = dynamic_cast<const ApiError*>(&error)) {
        const int status = static_cast<int>(api->status());
        if (http_status) *http_status = status;
        return status == 401 ? FailureKind::NotSignedIn : FailureKind::StoreRefused;
    }
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        switch (transport->reason()) {
            case TransportError::Reason::Connection: return FailureKind::ConnectionDropped;
            case TransportError::Reason::TimedOut: return FailureKind::TimedOut;
            case TransportError::Reason::Other: return FailureKind::Other;
        }
    }
    if (const auto* child = dynamic_cast<const ChildProcessError*>(&error))
        return child->program_missing() ? FailureKind::FfmpegMissing : FailureKind::Other;
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const std::error_code code = fs_error->code();
        // std::filesystem reports both families; only the generic one maps.
        const std::error_condition condition = code.default_error_condition();
        // The default condition moves an equivalent system-category code into the generic category
        // with its errno value; a code with no generic equivalent ends as Other.
        if (condition.category() == std::generic_category()) return _failure_kind_of_errno(condition.value());
    }
    return FailureKind::Other;
}

bool _track_is_preorder(const nlohmann::json& track) {
    const auto flagged = [](const nlohmann::json& record) {
        // Only a boolean true under one of these keys counts; a string "true" or the number 1 does
        // not. A non-object release, such as null, is never flagged.
        if (!record.is_object()) return false;
        for (const char* key : {"is_preorder", "is_pre_order", "preorder"}) {
            const auto it = record.find(key);
            if (it != record.end() && it->is_boolean() && it->get<bool>()) return true;
        }
        return false;
    };
    return flagged(track) || flagged(track::release(track));
}

}  // namespace veltrano
