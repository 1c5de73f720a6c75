/*
 * Runs the window's store sign-in. `begin` keeps the credentials in memory and starts a sign-in
 * through the gate on the pool. `report` turns each outcome into a status line, a toast and
 * `sign_in_finished`, then passes it to `finish_recovery`. `recover` queues retry callbacks: if a
 * sign-in or the dialog is already under way it only waits, otherwise it starts a sign-in with the
 * stored credentials or opens the dialog. The queued retries run once with the outcome, or with
 * false when the dialog is rejected. The flags `running_`, `recovering_` and `closing_` connect
 * these paths.
 */
#include "gui/services/store_session.h"

#include <QTimer>
#include <QWidget>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/store_error_text.h"
#include "gui/services/sign_in_dialog.h"
#include "gui/services/sign_in_gate.h"
#include "gui/services/status_reporter.h"

namespace veltrano {

StoreSession::StoreSession(VeltranoAPI& api, ConfigManager& config, BackgroundWork& work, StatusReporter& reporter,
                           QWidget* dialog_parent)
    : QObject(dialog_parent),
      api_(api),
      config_(config),
      work_(work),
      reporter_(reporter),
      dialog_parent_(dialog_parent),
      gate_(std::make_unique<SignInGate>(api)) {}

StoreSession::~StoreSession() = default;

bool StoreSession::dialog_open() const {
    // The dialog is created as a child of `dialog_parent_` and deletes itself on close, so it is
    // found here from `prompt_sign_in` until Qt deletes it.
    return dialog_parent_ && dialog_parent_->findChild<SignInDialog*>() != nullptr;
}

void StoreSession::begin(const QString& username, const QString& password) {
    username_ = username;
    password_ = password;
    // The credentials live only in memory for this run, so any copies saved under these keys are
    // dropped from the configuration.
    for (const char* key : {"username", "password", "access_token", "refresh_token"}) config_.remove(key);
    start_auto_auth();
    emit session_started();
}

void StoreSession::start_auto_auth() {
    // Copies: the job runs on a pool thread and must not read window fields.
    SignInGate* gate = gate_.get();
    // Set before the job is queued, so a `recover` call that arrives meanwhile waits for this
    // sign-in instead of starting a second one.
    running_ = true;
    work_.submit_typed(
        this,
        [gate, u = username_.toStdString(), p = password_.toStdString()] { return gate->ensure_session(u, p); },
        [this](bool ok) {
            running_ = false;
            report(ok, username_);
        },
        QStringLiteral("Auth failed"),
        [this](const QString& message) {
            // An exception in the job lands here; a non-empty message makes `report` show an error
            // toast rather than "Not signed in".
            running_ = false;
            report(false, {}, message);
        });
}

void StoreSession::recover(std::function<void(bool signed_in)> retry) {
    if (closing_) return;
    // The callback is queued even when it only waits, and an empty callback is not queued.
    if (retry) retries_.push_back(std::move(retry));
    // A sign-in under way (the session start's, or the dialog) decides for all.
    if (recovering_ || running_ || dialog_open()) {
        // Marking recovery lets the running sign-in's `report` call `finish_recovery`, which then
        // runs the queued retries.
        recovering_ = true;
        return;
    }
    // Settings must not go on saying "Signed in" for a session the store refused.
    signed_in_ = false;
    user_.clear();
    // Listeners see the signed-out state at once, before the new sign-in finishes.
    emit sign_in_finished(false, {});
    recovering_ = true;
    // Both credentials must be set. For example, a session started with a username but an empty
    // password goes to the dialog.
    if (!username_.isEmpty() && !password_.isEmpty()) {
        reporter_._set_status(QStringLiteral("Session expired: signing in again..."));
        start_auto_auth();
    } else {
        reporter_._set_status(QStringLiteral("Session expired: please sign in again"));
        prompt_sign_in();
    }
}

void StoreSession::finish_recovery(bool ok) {
    // A sign-in outside recovery, such as the one at session start, has no retries to run.
    if (!recovering_) return;
    // The run's credentials no longer work: the dialog asks, the retries wait for it.
    if (!ok && !closing_ && !dialog_open()) {
        prompt_sign_in();
        // The dialog did not open (no parent, or one is already gone), so the retries run now with
        // false.
        if (dialog_open()) return;
    }
    run_retries(ok);
}

void StoreSession::run_retries(bool ok) {
    recovering_ = false;
    std::vector<std::function<void(bool)>> retries;
    // Swapping first gives a retry that calls `recover` again a fresh queue instead of the vector
    // being walked.
    retries.swap(retries_);
    for (const auto& retry : retries) retry(ok);
}

std::function<void()> StoreSession::verify_credentials(const QString& username, const QString& password,
                                                       std::function<void(const QString&)> done) {
    SignInGate* gate = gate_.get();
    // Each attempt gets its own token, so cancelling one leaves other attempts running.
    const auto attempt = SignInGate::new_attempt();
    work_.submit_typed(
        this,
        [gate, attempt, u = username.toStdString(), p = password.toStdString()] {
            return gate->sign_in(*attempt, u, p);
        },
        [done, attempt](bool ok) {
            // `done` gets an empty string only for a success that was not cancelled.
            if (ok && !SignInGate::cancelled(*attempt)) done(QString());
        },
        QStringLiteral("Auth failed"),
        [this, done, attempt](const QString& message) {
            if (!SignInGate::cancelled(*attempt)) done(shown_error(message));
        });
    // The canceller captures the gate and the token, not `this`.
    return [gate, attempt] { gate->cancel(*attempt); };
}

QString StoreSession::shown_error(const QString& client_text) const {
    QString text = store_error_text(client_text);
    // For example, with no client id the text gains a sentence naming the settings file path from
    // `config_`.
    if (!api_.has_client_id())
        text += QStringLiteral(" The settings file (%1) has no client_id, and the store accepts no sign-in without it.")
                    .arg(QString::fromStdString(config_.config_path()));
    return text;
}

void StoreSession::prompt_sign_in() {
    // Only one dialog at a time, and none once the window is closing.
    if (closing_ || !dialog_parent_ || dialog_open()) return;
    auto* dialog = new SignInDialog(
        [this](const QString& u, const QString& p, auto done) { return verify_credentials(u, p, std::move(done)); },
        dialog_parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog's own check has already signed in, so `report(true)` also ends any recovery and
    // runs the retries with true.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        username_ = dialog->username();
        password_ = dialog->password();
        report(true, username_);
        emit session_started();
    });
    connect(dialog, &QDialog::rejected, this, [this] {
        // The dialog is still the window's child until it is deleted.
        QTimer::singleShot(0, this, [this] {
            // A rejection outside recovery changes nothing.
            if (recovering_) run_retries(false);
        });
    });
    dialog->open();
}

void StoreSession::report(bool ok, const QString& user, const QString& error) {
    signed_in_ = ok;
    // A failed sign-in clears the user, whatever name was passed.
    user_ = ok ? user : QString();
    if (ok) {
        reporter_._set_status(QStringLiteral("Authenticated"));
        reporter_._toast_enqueue(QStringLiteral("success"), QStringLiteral("Signed In"),
                                 user.isEmpty() ? QStringLiteral("Signed in to the store")
                                                : QStringLiteral("Signed in as ") + user,
                                 QStringLiteral("signin:ok:") + user);
    } else if (!error.isEmpty()) {
        // The log keeps the client's own text; the toast words it for the window.
        reporter_._set_status(QStringLiteral("Auth failed: ") + error);
        const QString shown = shown_error(error);
        reporter_._toast_enqueue(QStringLiteral("error"), QStringLiteral("Sign-in Failed"), shown,
                                 QStringLiteral("signin:failed:") + shown);
    } else {
        reporter_._set_status(QStringLiteral("Not signed in"));
        reporter_._toast_enqueue(QStringLiteral("info"), QStringLiteral("Not Signed In"),
                                 QStringLiteral("Sign in from Settings, Account."), QStringLiteral("signin:none"));
    }
    // Emitted before `finish_recovery`, so listeners update before the queued retries run.
    emit sign_in_finished(ok, user_);
    finish_recovery(ok);
}

}  // namespace veltrano
