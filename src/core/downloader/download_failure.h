#pragma once
// What kind of failure ended a transfer, decided where it happened: from the
// errno of a file operation, the HTTP status of the store's answer, the
// transport's own failure, and ffmpeg's exit and error log lines. Front ends
// read the kind; the message stays the engine's Slovenian text.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veltrano {

enum class FailureKind {
    FolderNotWritable,  // the download folder (or a subfolder) refuses writing
    DiskFull,           // no space or quota left while writing
    ConnectionDropped,  // the connection closed, was reset or cut the file short
    TimedOut,           // no data for the stall time-out, or a connect time-out
    StoreRefused,       // the store answered with an error status (http_status)
    NotSignedIn,        // the store answered 401: the session is gone
    PreOrder,           // the store refuses a pre-order (not yet released)
    FfmpegMissing,      // the transfer program could not be started
    FileCheckFailed,    // the written file is no whole audio file
    Other,              // anything else (a broken stream, an unusable address, ...)
};

struct DownloadFailure {
    FailureKind kind = FailureKind::Other;
    // The store's answer code for StoreRefused, NotSignedIn and PreOrder (also
    // when the media address itself answered it); 0 otherwise.
    int http_status = 0;
    // Worth another attempt as it stands: a dropped or timed-out connection,
    // or a store answer of 408, 429 or 5xx. Derived from kind and status.
    bool transient = false;
    // The same text as the status in the status map.
    std::string message;
};

// Whether a failure of this kind (and status) may pass by itself.
bool _is_transient_failure(FailureKind kind, int http_status);
// A failure with its transient flag set from the kind.
DownloadFailure _make_failure(FailureKind kind, std::string message, int http_status = 0);

// Stable lower-case name of a kind ("disk_full", ...), for logs, tests and
// the saved queue.
const char* failure_kind_name(FailureKind kind);
// The kind of a name failure_kind_name gives; nullopt for any other text.
std::optional<FailureKind> failure_kind_from_name(std::string_view name);

// The kind an errno of a file operation means.
FailureKind _failure_kind_of_errno(int error);
// The kind of an error raised by the store client, the file system or the
// child-process layer; an ApiError's status goes to `http_status`. A 403 is
// StoreRefused here: only the caller knows the track is a pre-order.
FailureKind _failure_kind_of(const std::exception& error, int* http_status);

// Whether the store marks the track (or its release) as a pre-order.
bool _track_is_preorder(const nlohmann::json& track);

}  // namespace veltrano
