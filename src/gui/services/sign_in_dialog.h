#pragma once
// SignInDialog: asks for the store user name and password of this run. The
// sign-in itself runs in the background through `verify`; a failure shows its
// whole message (the dialog grows for it) and the user may try again. Cancel
// while signing in cancels that attempt. Nothing typed here is stored or logged.
#include <QDialog>
#include <QString>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace veltrano {

class SignInDialog : public QDialog {
    Q_OBJECT
public:
    // verify(username, password, done): starts a sign-in and returns the
    // function that cancels it; done("") on success, done(message) on failure,
    // called on the window's thread.
    using Done = std::function<void(const QString&)>;
    using Verifier = std::function<std::function<void()>(const QString&, const QString&, Done)>;

    explicit SignInDialog(Verifier verify, QWidget* parent = nullptr);

    QString username() const;
    QString password() const;
    QString error_text() const;
    bool busy() const { return busy_; }

    QLineEdit* username_input() const { return username_input_; }
    QLineEdit* password_input() const { return password_input_; }
    QLabel* error_label() const { return error_lbl_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    void reject() override;

private:
    void on_sign_in();
    void on_result(const QString& error);
    void show_message(const QString& text);

    Verifier verify_;
    std::function<void()> cancel_;
    QLineEdit* username_input_;
    QLineEdit* password_input_;
    QLabel* error_lbl_;
    QDialogButtonBox* buttons_;
    bool busy_ = false;
};

}  // namespace veltrano
