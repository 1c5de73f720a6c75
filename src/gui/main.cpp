// The windowed application's entry.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "gui/shell/sign_in_dialog.h"
#include "gui/shell/veltrano_react_design_qt_gui.h"

using veltrano::SignInDialog;
using veltrano::VeltranoReactDesignQtGUI;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VeltranoDownloaderPRO"));
    QApplication::setApplicationName(QStringLiteral("VeltranoDownloaderPRO"));

    std::unique_ptr<VeltranoReactDesignQtGUI> window;
    try {
        window = std::make_unique<VeltranoReactDesignQtGUI>();
    } catch (const std::exception& exc) {
        QMessageBox::critical(nullptr, QStringLiteral("Veltrano Downloader PRO"),
                              QStringLiteral("The application could not start: ") + QString::fromStdString(exc.what()));
        return 1;
    }

    // Credentials of this run: the environment for unattended runs, else the dialog.
    QString username = qEnvironmentVariable("VELTRANO_USERNAME");
    QString password = qEnvironmentVariable("VELTRANO_PASSWORD");
    if (username.isEmpty() || password.isEmpty()) {
        username.clear();
        password.clear();
        VeltranoReactDesignQtGUI* w = window.get();
        SignInDialog dialog([w](const QString& u, const QString& p, auto done) {
            return w->_verify_credentials(u, p, std::move(done));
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
