/*
 * Shows a file in the file manager. It chooses a platform command that opens the file manager with
 * the file selected. When there is no such command, or it cannot be started, it opens the
 * containing folder through the default URL handler instead.
 */
#include "gui/foundation/file_reveal.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace veltrano {

FileReveal::Desktop FileReveal::current_desktop() {
#if defined(Q_OS_WIN)
    return Desktop::WINDOWS;
#elif defined(Q_OS_MACOS)
    return Desktop::MAC;
#else
    return Desktop::OTHER;
#endif
}

FileReveal::Command FileReveal::select_command(const QString& file, Desktop desktop) {
    switch (desktop) {
        // Explorer reads "/select," and the path as two arguments.
        case Desktop::WINDOWS:
            // Qt paths use forward slashes, but Explorer is given backslash separators.
            return {QStringLiteral("explorer.exe"),
                    {QStringLiteral("/select,"), QString(file).replace(QLatin1Char('/'), QLatin1Char('\\'))}};
        case Desktop::MAC: return {QStringLiteral("open"), {QStringLiteral("-R"), file}};
        case Desktop::OTHER: break;
    }
    return {};
}

bool FileReveal::reveal(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return false;
    if (!info.isDir()) {
        const Command command = select_command(info.absoluteFilePath(), current_desktop());
        // A directory skips selection. An empty command, or one that fails to start, falls through
        // to opening the folder.
        if (!command.program.isEmpty() && QProcess::startDetached(command.program, command.arguments)) return true;
    }
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace veltrano
