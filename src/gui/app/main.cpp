// The windowed application's entry.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "config/constants.h"

#include "gui/foundation/app_resources.h"
#include "gui/services/sign_in_dialog.h"
#include "gui/services/store_session.h"
#include "gui/app/instance_guard.h"
#include "gui/app/link_intake.h"
#include "gui/app/veltrano_react_design_qt_gui.h"

using veltrano::InstanceGuard;
using veltrano::LinkIntake;
using veltrano::SignInDialog;
using veltrano::VeltranoReactDesignQtGUI;

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: veltrano [--help] [--version] [Qt options] [LINK...]\n"
                "Veltrano Downloader PRO: search the Veltrano music store, preview tracks and download them.\n"
                "\n"
                "Store links given as LINK are added as with \"Add Tracks from URL\". One window runs per\n"
                "configuration: a second start hands its links to it, brings it to the front and ends.\n"
                "\n"
                "Environment:\n"
                "  VELTRANO_USERNAME, VELTRANO_PASSWORD   sign in without the dialog (kept in memory only)\n"
                "  VELTRANO_API_BASE_URL, VELTRANO_WEB_BASE_URL   the store's addresses\n"
                "  VELTRANO_CLI_HOME                      folder of config.json\n");
            return 0;
        }
        if (arg == "--version") {
            std::printf("veltrano %s\n", veltrano::APP_VERSION);
            return 0;
        }
    }
    veltrano::set_qt_runtime_options();
    QApplication app(argc, argv);
    // The style sheet is drawn over Fusion on every system: Windows' own style
    // would leave light native parts (scroll bars, headers) in the dark window.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setOrganizationName(QStringLiteral("VeltranoDownloaderPRO"));
    QApplication::setApplicationName(QStringLiteral("VeltranoDownloaderPRO"));
    // The name of the installed desktop entry (without ".desktop"): desktops
    // match the window to its entry and icon by it; the X11 class is the
    // application name above (the entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.veltrano.DownloaderPro"));

    // Qt has taken its own options out of the arguments by now.
    const QStringList links = LinkIntake::command_line_links(QApplication::arguments().mid(1));
    // A second window on one configuration would download everything twice.
    InstanceGuard guard(QFileInfo(QString::fromStdString(veltrano::DEFAULT_CONFIG_PATH())).absolutePath());
    switch (guard.claim(links)) {
    case InstanceGuard::Role::HandedOver:
        std::printf("Veltrano Downloader PRO is already open for this configuration; %lld link(s) handed to it.\n",
                    static_cast<long long>(links.size()));
        return 0;
    case InstanceGuard::Role::Failed:
        std::fprintf(stderr, "%s\n", qPrintable(guard.error()));
        return 1;
    case InstanceGuard::Role::Primary:
        if (!guard.error().isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(guard.error()));
        break;
    }

    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    try {
        window = std::make_unique<VeltranoReactDesignQtGUI>();
    } catch (const std::exception& exc) {
        QMessageBox::critical(nullptr, QStringLiteral("Veltrano Downloader PRO"),
                              QStringLiteral("The application could not start: ") + QString::fromStdString(exc.what()));
        return 1;
    }
    VeltranoReactDesignQtGUI* shown = window.get();
    QObject::connect(&guard, &InstanceGuard::links_received, window->link_intake, &LinkIntake::add);
    QObject::connect(&guard, &InstanceGuard::activation_requested, shown, [shown] { shown->_bring_to_front(); });
    window->link_intake->add(links);

    // Credentials of this run: the environment for unattended runs, else the dialog.
    QString username = qEnvironmentVariable("VELTRANO_USERNAME");
    QString password = qEnvironmentVariable("VELTRANO_PASSWORD");
    if (username.isEmpty() || password.isEmpty()) {
        username.clear();
        password.clear();
        veltrano::StoreSession* session = window->session;
        SignInDialog dialog([session](const QString& u, const QString& p, auto done) {
            return session->verify_credentials(u, p, std::move(done));
        });
        if (dialog.exec() == QDialog::Accepted) {
            username = dialog.username();
            password = dialog.password();
        }
    }
    window->_begin_session(username, password);
    password.clear();

    window->show();
    window->raise();
    window->activateWindow();
    const int rc = app.exec();

    // Workers that outlived the close wait (a transfer, a stalled request) are
    // abandoned with the process, as the close promised; nothing on disk
    // depends on them finishing.
    if (!window->_background_settled()) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    window.reset();
    return rc;
}
