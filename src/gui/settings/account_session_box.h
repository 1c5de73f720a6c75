#pragma once
// AccountSessionBox: a strip at the top of the Settings page's Account tab
// that says who is signed in and offers the sign-in dialog again, so a
// cancelled or failed sign-in needs no restart.
#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QTabWidget;

namespace veltrano {

class StoreSession;

class AccountSessionBox : public QFrame {
    Q_OBJECT
public:
    explicit AccountSessionBox(QWidget* parent = nullptr);

    // "Signed in as {user}" (or "Signed in" without a name) / "Not signed in".
    void set_session(bool signed_in, const QString& user);

    QLabel* session_lbl;
    QPushButton* sign_in_btn;

signals:
    void sign_in_requested();
};

// Builds the box, puts it first on the category page titled "Account" of
// `categories` and keeps it in step with the session's sign-ins. Returns the
// box, or nullptr when there is no such page.
AccountSessionBox* attach_account_session_box(StoreSession& session, QTabWidget* categories);

}  // namespace veltrano
