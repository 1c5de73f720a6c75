#pragma once
// StoreSession: the window's one store session — the sign-in at start, the
// sign-in dialog, and signing in again when the store refuses the session.
// Window's thread; the sign-ins themselves run on the pool.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace veltrano {

class BackgroundWork;
class ConfigManager;
class SignInGate;
class StatusReporter;
class VeltranoAPI;

class StoreSession : public QObject {
    Q_OBJECT
public:
    // `dialog_parent` hosts the sign-in dialog (window-modal).
    StoreSession(VeltranoAPI& api, ConfigManager& config, BackgroundWork& work, StatusReporter& reporter,
                 QWidget* dialog_parent);
    ~StoreSession() override;

    // The run's credentials (kept in memory only), then a sign-in with them.
    void begin(const QString& username, const QString& password);
    void start_auto_auth();
    // Signs in on the pool for the sign-in dialog; `done` gets "" or the message.
    // The returned function cancels the attempt: the client stays signed out
    // and `done` is not called for it.
    std::function<void()> verify_credentials(const QString& username, const QString& password,
                                             std::function<void(const QString& error)> done);
    // The sign-in dialog again, over the window (window-modal, not blocking).
    void prompt_sign_in();
    // The store refused the session (a 401 after the token refresh failed):
    // sign in again — with the run's credentials, else through the dialog —
    // and then call `retry` with whether the window is signed in. Calls that
    // arrive while a sign-in runs wait for its outcome.
    void recover(std::function<void(bool signed_in)> retry);
    // No more dialogs or retries: the window is closing.
    void close() { closing_ = true; }

    bool signed_in() const { return signed_in_; }
    QString user() const { return user_; }
    bool recovering() const { return recovering_; }
    SignInGate& gate() { return *gate_; }

signals:
    // The outcome of every sign-in: the session start's and the dialog's.
    void sign_in_finished(bool signed_in, const QString& user);
    // New credentials are in use: pages reload what depends on the account.
    void session_started();

private:
    // Status, a toast and `sign_in_finished` for the outcome of a sign-in.
    void report(bool ok, const QString& user, const QString& error = {});
    void finish_recovery(bool ok);
    void run_retries(bool ok);
    bool dialog_open() const;

    // The sign-in's words for the user: the window's wording of the client's
    // text, and what is missing when the configuration names no client id.
    QString shown_error(const QString& client_text) const;

    VeltranoAPI& api_;
    ConfigManager& config_;
    BackgroundWork& work_;
    StatusReporter& reporter_;
    QWidget* dialog_parent_;
    // Outlives the pool's jobs: the window shuts the pool down first.
    std::unique_ptr<SignInGate> gate_;
    QString username_;
    QString password_;
    bool running_ = false;
    bool recovering_ = false;
    bool closing_ = false;
    std::vector<std::function<void(bool)>> retries_;
    bool signed_in_ = false;
    QString user_;
};

}  // namespace veltrano
