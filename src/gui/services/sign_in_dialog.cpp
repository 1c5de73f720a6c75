#include "gui/services/sign_in_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/foundation/style/style_sheet.h"

namespace veltrano {

namespace {

// The window's sheet styles the fields and buttons; the dialog adds its own
// background, which the sheet gives only to the main window.
QString dialog_style_sheet() {
    return build_main_style_sheet() + QStringLiteral(R"(
QDialog#signInDialog { background: #181818; color: #FFFFFF; }
QLabel#signInError { color: #FCA5A5; font-size: 12px; }
QLabel#signInError[signInState="busy"] { color: #A0A0A0; }
)");
}

}  // namespace

SignInDialog::SignInDialog(Verifier verify, QWidget* parent) : QDialog(parent), verify_(std::move(verify)) {
    setWindowTitle(QStringLiteral("Sign in to Veltrano"));
    setObjectName(QStringLiteral("signInDialog"));
    setWindowIcon(QApplication::windowIcon());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 14);
    column->setSpacing(12);
    // The dialog never gets smaller than its content, a wrapped error included.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    auto* heading = new QLabel(QStringLiteral("Sign in with your Veltrano account"), this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    column->addWidget(heading);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    username_input_ = new QLineEdit(this);
    username_input_->setObjectName(QStringLiteral("signInUsername"));
    password_input_ = new QLineEdit(this);
    password_input_->setObjectName(QStringLiteral("signInPassword"));
    password_input_->setEchoMode(QLineEdit::Password);
    // The width the dialog keeps: its layout sets the minimum size from the content.
    username_input_->setMinimumWidth(280);
    form->addRow(QStringLiteral("User name"), username_input_);
    form->addRow(QStringLiteral("Password"), password_input_);
    column->addLayout(form);
    error_lbl_ = new QLabel(this);
    error_lbl_->setObjectName(QStringLiteral("signInError"));
    error_lbl_->setWordWrap(true);
    // Store messages are text; a body such as "<html>..." must not render as markup.
    error_lbl_->setTextFormat(Qt::PlainText);
    error_lbl_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_lbl_->hide();
    column->addWidget(error_lbl_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Sign In"));
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("secondaryButton"));
    for (QAbstractButton* button : buttons_->buttons()) button->setIcon(QIcon());
    column->addWidget(buttons_);
    // Last, so the sheet polishes the widgets with their object names.
    setStyleSheet(dialog_style_sheet());
    connect(buttons_, &QDialogButtonBox::accepted, this, &SignInDialog::on_sign_in);
    connect(buttons_, &QDialogButtonBox::rejected, this, &SignInDialog::reject);
}

QString SignInDialog::username() const { return username_input_->text().trimmed(); }
QString SignInDialog::password() const { return password_input_->text(); }
QString SignInDialog::error_text() const { return error_lbl_->text(); }

void SignInDialog::on_sign_in() {
    if (busy_) return;
    if (username().isEmpty() || password().isEmpty()) {
        show_message(QStringLiteral("Enter your user name and password."));
        return;
    }
    busy_ = true;
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    error_lbl_->setProperty("signInState", QStringLiteral("busy"));
    show_message(QStringLiteral("Signing in..."));
    QPointer<SignInDialog> self(this);
    cancel_ = verify_(username(), password(), [self](const QString& error) {
        if (self) self->on_result(error);
    });
}

void SignInDialog::reject() {
    if (busy_) {
        busy_ = false;
        if (cancel_) cancel_();
    }
    cancel_ = nullptr;
    QDialog::reject();
}

void SignInDialog::on_result(const QString& error) {
    // A result that arrives after Cancel belongs to a dropped attempt.
    if (!busy_) return;
    busy_ = false;
    cancel_ = nullptr;
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(true);
    if (error.isEmpty()) {
        accept();
        return;
    }
    error_lbl_->setProperty("signInState", QString());
    show_message(QStringLiteral("Sign-in failed: ") + error);
    password_input_->selectAll();
    password_input_->setFocus();
}

void SignInDialog::show_message(const QString& text) {
    error_lbl_->setText(text);
    error_lbl_->style()->unpolish(error_lbl_);
    error_lbl_->style()->polish(error_lbl_);
    error_lbl_->show();
    // Grow to the wrapped text at the current width; never shrink below the user's size.
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    if (needed > height()) resize(width(), needed);
}

}  // namespace veltrano
