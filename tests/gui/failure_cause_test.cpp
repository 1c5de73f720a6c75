// The Status column's short cause for each kind of failed download.
#include <gtest/gtest.h>

#include "gui/foundation/failure_cause.h"

// Lets gtest print QString values as quoted UTF-8 text in failure messages, instead of as raw
// bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace veltrano {
namespace {

// Each row pairs a kind and an HTTP status with the cause it expects. For StoreRefused the text
// depends on the status, with 0 falling back to "Store refused". Other kinds ignore the status.
TEST(FailureCauseTest, OneShortCausePerKind) {
    struct Case {
        FailureKind kind;
        int http_status;
        const char* cause;
    };
    const Case cases[] = {
        {FailureKind::FolderNotWritable, 0, "Folder not writable"},
        {FailureKind::DiskFull, 0, "Disk full"},
        {FailureKind::ConnectionDropped, 0, "Connection lost"},
        {FailureKind::TimedOut, 0, "Timed out"},
        {FailureKind::StoreRefused, 403, "Refused (403)"},
        {FailureKind::StoreRefused, 404, "Not found (404)"},
        {FailureKind::StoreRefused, 503, "Store down (503)"},
        {FailureKind::StoreRefused, 0, "Store refused"},
        {FailureKind::NotSignedIn, 401, "Not signed in"},
        {FailureKind::PreOrder, 403, "Not released yet"},
        {FailureKind::FfmpegMissing, 0, "FFmpeg not found"},
        {FailureKind::FileCheckFailed, 0, "File incomplete"},
        {FailureKind::Other, 0, "Download failed"},
    };
    for (const auto& k : cases) {
        // The engine's own message is passed in, but no expected cause contains it: the cause
        // comes from the kind and the status alone.
        const DownloadFailure failure = _make_failure(k.kind, "Napaka: the engine's own words", k.http_status);
        // The kind's name is streamed, so a failing row shows which kind it checks.
        EXPECT_EQ(failure_cause_text(failure), QString::fromUtf8(k.cause)) << failure_kind_name(k.kind);
    }
}

}  // namespace
}  // namespace veltrano
