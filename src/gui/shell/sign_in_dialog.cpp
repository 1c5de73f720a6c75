/*
 * Dialog that collects a user name and password and passes them to the verifier; it stays open
 * until the verifier reports success. on_sign_in checks the input, marks the dialog busy and
 * disables Sign In. The verifier's completion reaches on_result only while the dialog still
 * exists. on_result re-enables the button, then either accepts or shows the failure so the user
 * can retry. busy_ keeps a second click from starting a second attempt.
 */
#include "gui/shell/sign_in_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrano {

SignInDialog::SignInDialog(Verifier verify, QWidget* parent) : QDialog(parent), verify_(std::move(verify)) {
    setWindowTitle(QStringLiteral("Sign in to Veltrano"));
    setObjectName(QStringLiteral("signInDialog"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    username_input_ = new QLineEdit(this);
    username_input_->setObjectName(QStringLiteral("signInUsername"));
    password_input_ = new QLineEdit(this);
    password_input_->setObjectName(QStringLiteral("signInPassword"));
    password_input_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name"), username_input_);
    form->addRow(QStringLiteral("Password"), password_input_);
    column->addLayout(form);
    error_lbl_ = new QLabel(this);
    error_lbl_->setObjectName(QStringLiteral("signInError"));
    error_lbl_->setWordWrap(true);
    error_lbl_->hide();
    column->addWidget(error_lbl_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The OK button is relabelled, and as the default button it is triggered by Enter.
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Sign In"));
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    column->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &SignInDialog::on_sign_in);
    // Cancel simply rejects; an attempt already started is not told about it here.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The user name is trimmed but the password is not, so spaces in a password are kept.
QString SignInDialog::username() const { return username_input_->text().trimmed(); }
QString SignInDialog::password() const { return password_input_->text(); }
QString SignInDialog::error_text() const { return error_lbl_->text(); }

void SignInDialog::on_sign_in() {
    // Clicks during a running attempt are ignored.
    if (busy_) return;
    // A user name of only spaces counts as empty, because username() trims.
    if (username().isEmpty() || password().isEmpty()) {
        error_lbl_->setText(QStringLiteral("Enter your user name and password."));
        error_lbl_->show();
        return;
    }
    busy_ = true;
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    error_lbl_->setText(QStringLiteral("Signing in..."));
    error_lbl_->show();
    // The QPointer becomes null if the dialog is deleted before the verifier answers, so a late
    // answer does nothing.
    QPointer<SignInDialog> self(this);
    verify_(username(), password(), [self](const QString& error) {
        if (self) self->on_result(error);
    });
}

void SignInDialog::on_result(const QString& error) {
    busy_ = false;
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(true);
    // An empty error text means success.
    if (error.isEmpty()) {
        accept();
        return;
    }
    error_lbl_->setText(QStringLiteral("Sign-in failed: ") + error);
    // The password is selected so that it can be retyped at once.
    password_input_->selectAll();
    password_input_->setFocus();
}

}  // namespace veltrano
