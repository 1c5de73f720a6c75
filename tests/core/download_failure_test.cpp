// How the engine's failures get their kind: from the error objects of the
// store client, the file system and the child-process layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "downloader/download_failure.h"
#include "errors.h"
#include "platform/child_process.h"

namespace veltrano {
namespace {

using Reason = TransportError::Reason;

// Each case builds one error object of the kind a layer throws and checks three results together:
// the failure kind, the HTTP status written through the pointer, and whether a failure made from
// that kind and status is transient. ApiError 403 and 429 both map to StoreRefused, but only 429
// is expected to be transient, so transience depends on the status as well as the kind.
TEST(DownloadFailureTest, KindsOfErrorsWhereTheyHappen) {
    // The error_code comes from a POSIX errno value through std::errc, so the classifier sees the
    // same generic-category code that a failed file operation carries.
    const auto fs_error = [](int code) {
        return std::filesystem::filesystem_error("x", std::make_error_code(static_cast<std::errc>(code)));
    };
    struct Case {
        const char* what;
        // Type-erased so that cases holding errors of different types fit in one array; the int*
        // receives the HTTP status.
        std::function<FailureKind(int*)> classify;
        FailureKind kind;
        int http_status;
        bool transient;
    };
    // Captures the error by value, so each call reaches the _failure_kind_of overload picked for
    // that error's own static type.
    const auto of = [](auto error) { return [error](int* status) { return _failure_kind_of(error, status); }; };
    const Case cases[] = {
        {"401", of(ApiError(401, "/p", "API napaka 401")), FailureKind::NotSignedIn, 401, false},
        {"403", of(ApiError(403, "/p", "API napaka 403")), FailureKind::StoreRefused, 403, false},
        {"404", of(ApiError(404, "/p", "API napaka 404")), FailureKind::StoreRefused, 404, false},
        {"429", of(ApiError(429, "/p", "API napaka 429")), FailureKind::StoreRefused, 429, true},
        {"503", of(ApiError(503, "/p", "API napaka 503")), FailureKind::StoreRefused, 503, true},
        {"transfer closed", of(TransportError("transfer closed", Reason::Connection)), FailureKind::ConnectionDropped,
         0, true},
        {"time-out", of(TransportError("Operation timed out", Reason::TimedOut)), FailureKind::TimedOut, 0, true},
        {"TLS", of(TransportError("SSL certificate problem")), FailureKind::Other, 0, false},
        {"no ffmpeg", of(ChildProcessError("Programa ffmpeg ni mogoče zagnati", true)), FailureKind::FfmpegMissing, 0,
         false},
        {"no resources", of(ChildProcessError("fork", false)), FailureKind::Other, 0, false},
        {"EACCES", of(fs_error(EACCES)), FailureKind::FolderNotWritable, 0, false},
        {"EROFS", of(fs_error(EROFS)), FailureKind::FolderNotWritable, 0, false},
        {"ENOSPC", of(fs_error(ENOSPC)), FailureKind::DiskFull, 0, false},
        {"ENOENT", of(fs_error(ENOENT)), FailureKind::Other, 0, false},
        {"plain", of(VeltranoError("Download URL ne vsebuje 'location'.")), FailureKind::Other, 0, false},
    };
    for (const auto& k : cases) {
        // Reset for each case, because every error that is not an ApiError is expected to leave
        // the status at 0.
        int status = 0;
        const FailureKind kind = k.classify(&status);
        // Compared as names, so a mismatch prints readable kind names instead of enum values.
        EXPECT_STREQ(failure_kind_name(kind), failure_kind_name(k.kind)) << k.what;
        EXPECT_EQ(status, k.http_status) << k.what;
        // Transience is read from the failure that _make_failure builds from the kind and status,
        // not from the classifier itself.
        EXPECT_EQ(_make_failure(kind, "m", status).transient, k.transient) << k.what;
    }
}

// The flag may sit on the track or on its nested release object, under any of three spellings.
TEST(DownloadFailureTest, PreOrdersAreMarkedOnTheTrackOrItsRelease) {
    using nlohmann::json;
    EXPECT_TRUE(_track_is_preorder(json{{"is_preorder", true}}));
    EXPECT_TRUE(_track_is_preorder(json{{"release", {{"is_pre_order", true}}}}));
    EXPECT_TRUE(_track_is_preorder(json{{"release", {{"preorder", true}}}}));
    // Both false and null count as not a pre-order.
    EXPECT_FALSE(_track_is_preorder(json{{"is_preorder", false}, {"release", {{"preorder", nullptr}}}}));
    // The string "true" is rejected as well; only a JSON boolean true marks a pre-order.
    EXPECT_FALSE(_track_is_preorder(json{{"is_preorder", "true"}})) << "only the store's boolean";
}

}  // namespace
}  // namespace veltrano
