#pragma once
// FileReveal: shows a file in the desktop's file manager — selected where
// the desktop can do that (Windows Explorer's /select, the macOS Finder's
// open -R), elsewhere its folder opened with the default handler.
#include <QString>
#include <QStringList>

namespace veltrano {

class FileReveal {
public:
    enum class Desktop { WINDOWS, MAC, OTHER };

    struct Command {
        QString program;  // empty: open the folder instead
        QStringList arguments;
    };

    // The desktop this build runs on.
    static Desktop current_desktop();
    // The program that shows `file` selected, for `desktop`.
    static Command select_command(const QString& file, Desktop desktop);
    // Shows an existing file (selected where possible) or folder. False when
    // nothing could be started.
    static bool reveal(const QString& path);
};

}  // namespace veltrano
