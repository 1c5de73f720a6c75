/*
 * Builds a strip that shows the sign-in state and attaches it to the Account tab. The constructor
 * lays out an icon, a session label that takes the spare width, and one button whose click is
 * re-emitted as sign_in_requested. set_session rewrites both texts and restyles the button.
 * attach_account_session_box finds the tab by title, inserts the box above the tab's other widgets
 * and wires it to the StoreSession in both directions: finished sign-ins update the box, and the
 * button asks the session for its prompt.
 */
#include "gui/settings/account_session_box.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

#include "gui/foundation/style/lucide_icon.h"
#include "gui/services/store_session.h"

namespace veltrano {

AccountSessionBox::AccountSessionBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sectionBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(lucide_icon(QStringLiteral("user"), QStringLiteral("#FF8D29"), 18).pixmap(18, 18));
    row->addWidget(icon);
    session_lbl = new QLabel(this);
    session_lbl->setObjectName(QStringLiteral("accountStatValue"));
    // Plain text, so a user name containing markup is shown literally.
    session_lbl->setTextFormat(Qt::PlainText);
    row->addWidget(session_lbl, 1);
    sign_in_btn = new QPushButton(this);
    sign_in_btn->setFixedHeight(32);
    sign_in_btn->setToolTip(QStringLiteral("Opens the sign-in dialog"));
    row->addWidget(sign_in_btn);
    connect(sign_in_btn, &QPushButton::clicked, this, &AccountSessionBox::sign_in_requested);
    // Starts signed out, so the label and button are never blank before the first sign-in report.
    set_session(false, {});
}

void AccountSessionBox::set_session(bool signed_in, const QString& user) {
    if (!signed_in) {
        session_lbl->setText(QStringLiteral("Not signed in"));
        sign_in_btn->setText(QStringLiteral("Sign In"));
        // An empty object name drops the secondaryButton name the style sheet can select on.
        sign_in_btn->setObjectName(QString());
    } else {
        session_lbl->setText(user.isEmpty() ? QStringLiteral("Signed in") : QStringLiteral("Signed in as ") + user);
        sign_in_btn->setText(QStringLiteral("Change Account"));
        sign_in_btn->setObjectName(QStringLiteral("secondaryButton"));
    }
    // A changed object name does not restyle a widget by itself; unpolish then polish applies the
    // new rules at once.
    sign_in_btn->style()->unpolish(sign_in_btn);
    sign_in_btn->style()->polish(sign_in_btn);
}

AccountSessionBox* attach_account_session_box(StoreSession& session, QTabWidget* categories) {
    if (!categories) return nullptr;
    for (int i = 0; i < categories->count(); ++i) {
        // Matched on the visible title only; with no tab of that title the loop ends and nullptr
        // is returned.
        if (categories->tabText(i) != QLatin1String("Account")) continue;
        auto* column = qobject_cast<QBoxLayout*>(categories->widget(i)->layout());
        // A page whose layout is not a box layout gets no box, and nothing is created.
        if (!column) return nullptr;
        auto* box = new AccountSessionBox(categories->widget(i));
        column->insertWidget(0, box);
        QObject::connect(&session, &StoreSession::sign_in_finished, box, &AccountSessionBox::set_session);
        QObject::connect(box, &AccountSessionBox::sign_in_requested, &session, &StoreSession::prompt_sign_in);
        return box;
    }
    return nullptr;
}

}  // namespace veltrano
