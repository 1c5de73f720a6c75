// Showing a finished file in the desktop's file manager.
#include <QStringList>

#include <gtest/gtest.h>

#include "gui/foundation/file_reveal.h"

using veltrano::FileReveal;

// select_command only builds the program and its arguments for a desktop; it runs nothing.
TEST(FileReveal, SelectsTheFileWhereTheDesktopCanElseOpensTheFolder) {
    const QString file = QStringLiteral("C:/Music/Artist - Title.flac");
    const FileReveal::Command windows = FileReveal::select_command(file, FileReveal::Desktop::WINDOWS);
    EXPECT_EQ(windows.program, QStringLiteral("explorer.exe"));
    // Explorer wants backslashes and "/select," apart from the path.
    EXPECT_EQ(windows.arguments, QStringList({QStringLiteral("/select,"), QStringLiteral("C:\\Music\\Artist - Title.flac")}));
    // On a Mac, the path goes to "open -R" unchanged.
    const FileReveal::Command mac = FileReveal::select_command(QStringLiteral("/m/a.flac"), FileReveal::Desktop::MAC);
    EXPECT_EQ(mac.program, QStringLiteral("open"));
    EXPECT_EQ(mac.arguments, QStringList({QStringLiteral("-R"), QStringLiteral("/m/a.flac")}));
    // A desktop with no known select command gets an empty program.
    EXPECT_TRUE(FileReveal::select_command(QStringLiteral("/m/a.flac"), FileReveal::Desktop::OTHER).program.isEmpty());

    // reveal returns false when the file's folder does not exist and when the path is empty.
    EXPECT_FALSE(FileReveal::reveal(QStringLiteral("/no/such/folder/a.flac")));
    EXPECT_FALSE(FileReveal::reveal(QString()));
}
