#pragma once
// SignInDialog: asks for the store user name and password of this run. The
// sign-in itself runs in the background through `verify`; a failure shows its
// message and the user may try again. Nothing typed here is stored or logged.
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
    // verify(username, password, done): starts a sign-in; done("") on success,
    // done(message) on failure, called on the window's thread.
    using Verifier = std::function<void(const QString&, const QString&, std::function<void(const QString&)>)>;

    explicit SignInDialog(Verifier verify, QWidget* parent = nullptr);

    QString username() const;
    QString password() const;
    QString error_text() const;

private:
    void on_sign_in();
    void on_result(const QString& error);

    Verifier verify_;
    QLineEdit* username_input_;
    QLineEdit* password_input_;
    QLabel* error_lbl_;
    QDialogButtonBox* buttons_;
    bool busy_ = false;
};

}  // namespace veltrano
