/*
 * Checks a download folder by trying it. The path's status comes first; a missing folder is
 * created; then a uniquely named probe file is created exclusively, closed and removed. Each
 * failure returns a message with the folder as given and the system's reason; success returns
 * nothing.
 */
#include "gui/settings/download_folder_check.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>

#include "platform/paths.h"

namespace veltrano {

namespace {

QString system_message(const std::error_code& error) { return QString::fromLocal8Bit(error.message().c_str()); }

// A name no other run or download uses at the same moment.
std::filesystem::path probe_path(const std::filesystem::path& folder) {
    // The process id separates concurrent runs, and the atomic counter separates checks within one
    // process, even on different threads.
    static std::atomic<unsigned> counter{0};
    const std::string name = ".veltrano-write-check-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                             std::to_string(counter.fetch_add(1));
    return folder / path_from_utf8(name);
}

}  // namespace

std::optional<QString> download_folder_problem(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path path = path_from_utf8(folder);
    const QString shown = QString::fromStdString(folder);
    std::error_code error;
    // The error-code overload returns a status instead of throwing; a missing or unreadable path
    // counts as not existing and goes to the creation step.
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_directory(status))
        return QStringLiteral("%1 is a file, not a folder").arg(shown);
    if (!fs::exists(status)) {
        fs::create_directories(path, error);
        if (error) return QStringLiteral("%1 cannot be made (%2)").arg(shown, system_message(error));
    }
    const fs::path probe = probe_path(path);
    // "x": fails rather than touching a file of that name that exists.
#ifdef _WIN32
    std::FILE* file = _wfopen(probe.c_str(), L"wx");
#else
    std::FILE* file = std::fopen(probe.c_str(), "wx");
#endif
    if (!file) {
        // errno is read straight after the failed open, before any other call can change it.
        const std::error_code why(errno, std::generic_category());
        return QStringLiteral("%1 is not writable (%2)").arg(shown, system_message(why));
    }
    std::fclose(file);
    // A probe that cannot be removed does not turn the result into a failure.
    fs::remove(probe, error);
    return std::nullopt;
}

}  // namespace veltrano
