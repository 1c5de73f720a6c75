/*
 * Registers the compiled-in resources once, finds a resource file by trying the program's folders
 * before the built-in copy, and on MinGW builds sets a Qt environment option before startup.
 */
#include "gui/foundation/app_resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtCore/qglobal.h>

#include <mutex>

// Q_INIT_RESOURCE names a global function and must be used outside any namespace.
static void register_resources() { Q_INIT_RESOURCE(resources); }

namespace veltrano {

void load_app_resources() {
    static std::once_flag once;
    // std::call_once registers exactly once, even when calls are repeated or made concurrently.
    std::call_once(once, register_resources);
}

QString package_resource_path(const QString& name) {
    const QString program_dir = QCoreApplication::applicationDirPath();
    const QStringList candidates{
        QDir(QDir(program_dir).filePath(QStringLiteral("veltrano_cli"))).filePath(name),
        QDir(program_dir).filePath(name),
        QStringLiteral(":/resources/") + name,
    };
    // The first candidate that exists wins; the ":/" path exists only after load_app_resources has
    // run.
    for (const QString& path : candidates)
        if (QFileInfo::exists(path)) return path;
    return {};
}

void set_qt_runtime_options() {
#if defined(__MINGW32__)
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
}

}  // namespace veltrano
