// Signing in from the window: a cancelled attempt, the outcome the user sees,
// signing in again from the Account tab, and the sign-in dialog itself.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "gui/settings/account_session_box.h"
#include "gui/services/queue_toast.h"
#include "gui/services/sign_in_dialog.h"
#include "gui/services/status_reporter.h"
#include "gui/app/veltrano_react_design_qt_gui.h"
#include "gui/services/store_session.h"
#include "gui_test_env.h"

using veltrano::AccountSessionBox;
using veltrano::SignInDialog;
using veltrano::VeltranoReactDesignQtGUI;

namespace {

// Sign-ins are held from before the window is made; TearDown releases them before closing.
struct SignIn : ::testing::Test {
    std::unique_ptr<VeltranoReactDesignQtGUI> window;

    void SetUp() override {
        gui_test::hold_sign_ins();
        window = std::make_unique<VeltranoReactDesignQtGUI>(gui_test::fresh_config_path());
    }
    void TearDown() override {
        // Released before the close, so the close does not run with a sign-in still held.
        gui_test::release_held_sign_ins();
        window->close();
    }
    QString status() const { return window->reporter->status_label()->text(); }
    QString toast_title() const {
        veltrano::QueueToast* toast = window->reporter->active_toast();
        // Empty when no toast is showing.
        return toast ? toast->title_text() : QString();
    }
    // The first AccountSessionBox anywhere under the window, or null if there is none.
    AccountSessionBox* account_box() const { return window->findChild<AccountSessionBox*>(); }
    // Polls for up to 10 s, because the outcome arrives from a background sign-in.
    bool wait_for_status(const QString& text) {
        return QTest::qWaitFor([&] { return status() == text; }, 10000);
    }
};

TEST_F(SignIn, CancelledAttemptLeavesTheClientSignedOut) {
    // Cancelled while the store is still answering: the late tokens are dropped.
    bool delivered = false;
    const int before = gui_test::held_sign_in_requests();
    // verify_credentials gives back a function that cancels this attempt.
    auto cancel = window->session->verify_credentials(QStringLiteral("held"), QStringLiteral("pw"),
                                              [&](const QString&) { delivered = true; });
    // Waits until the request is actually being held, so the cancel lands while the store is still
    // answering.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui_test::held_sign_in_requests() > before; }, 10000));
    cancel();
    // The held answer is let through only now, after the cancel.
    gui_test::release_held_sign_ins();
    ASSERT_TRUE(window->background->wait_for_pool(10000));
    // Runs any result queued for the UI thread, so a late delivery would have happened by the
    // checks below.
    window->_drain_ui_events_now();
    EXPECT_FALSE(window->api->has_token());
    EXPECT_FALSE(delivered);

    // Cancelled after the attempt ended but before its result reached the window.
    auto cancel_late = window->session->verify_credentials(QStringLiteral("demo"), QStringLiteral("demo"),
                                                   [&](const QString&) { delivered = true; });
    ASSERT_TRUE(window->background->wait_for_pool(10000));
    // The token is already set once the pool is idle, before the window has run the result.
    ASSERT_TRUE(window->api->has_token());
    cancel_late();
    // The cancel takes back the token the ended attempt had set.
    EXPECT_FALSE(window->api->has_token());
    window->_drain_ui_events_now();
    EXPECT_FALSE(delivered);

    // The session that follows the cancelled dialog says so, and means it.
    window->_begin_session({}, {});
    ASSERT_TRUE(wait_for_status(QStringLiteral("Not signed in")));
    EXPECT_FALSE(window->signed_in());
    EXPECT_FALSE(window->api->has_token());
}

TEST_F(SignIn, SessionStartShowsItsOutcome) {
    struct Case {
        const char* username;
        const char* password;
        const char* status;
        const char* toast;
        const char* account;
    };
    // One row per outcome: credentials, then the status, toast title and account label expected
    // for them.
    const Case cases[] = {
        {"", "", "Not signed in", "Not Signed In", "Not signed in"},
        {"demo", "demo", "Authenticated", "Signed In", "Signed in as demo"},
        {"demo", "wrong", "Auth failed: Prijava ni uspela.", "Sign-in Failed", "Not signed in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case starts on a new window with a fresh config, so a case never sees the previous
        // case's session.
        window->close();
        window = std::make_unique<VeltranoReactDesignQtGUI>(gui_test::fresh_config_path());
        window->_begin_session(QString::fromLatin1(c.username), QString::fromLatin1(c.password));
        ASSERT_TRUE(wait_for_status(QString::fromLatin1(c.status)));
        EXPECT_EQ(toast_title(), QString::fromLatin1(c.toast));
        ASSERT_NE(account_box(), nullptr);
        EXPECT_EQ(account_box()->session_lbl->text(), QString::fromLatin1(c.account));
        // Only the successful case's toast is "Signed In", so this checks signed_in() against
        // success.
        EXPECT_EQ(window->signed_in(), std::string(c.toast) == "Signed In");
    }
}

// A hand-written settings file without client_id: the sign-in goes out
// without one, and its refusal says what is missing.
TEST_F(SignIn, ARefusedSignInWithoutAClientIdNamesTheMissingSetting) {
    // Removed from the live config, so the next sign-in is built without it.
    window->config->remove("client_id");
    QString error;
    window->session->verify_credentials(QStringLiteral("demo"), QStringLiteral("wrong"),
                                        [&](const QString& text) { error = text; });
    // The pool is idle once the request has ended; draining then runs the callback that sets
    // error.
    ASSERT_TRUE(window->background->wait_for_pool(10000));
    window->_drain_ui_events_now();
    EXPECT_TRUE(error.startsWith(QStringLiteral("The store did not accept the sign-in.")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("has no client_id"))) << error.toStdString();
}

TEST_F(SignIn, AccountTabSignsInAgainWithoutARestart) {
    window->_begin_session({}, {});
    ASSERT_TRUE(wait_for_status(QStringLiteral("Not signed in")));
    AccountSessionBox* box = account_box();
    ASSERT_NE(box, nullptr);
    // Signed out, the button offers to sign in.
    EXPECT_EQ(box->sign_in_btn->text(), QStringLiteral("Sign In"));

    box->sign_in_btn->click();
    SignInDialog* dialog = window->findChild<SignInDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Becomes null once the dialog is deleted, which a raw pointer cannot show.
    const QPointer<SignInDialog> alive(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->windowIcon().isNull());
    // A wrong password keeps the dialog open with the store's message.
    dialog->username_input()->setText(QStringLiteral("demo"));
    dialog->password_input()->setText(QStringLiteral("wrong"));
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    // busy() turns false when the attempt has finished, whether it failed or not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 10000));
    // In the window's language, not the console's.
    EXPECT_EQ(dialog->error_text(),
              QStringLiteral("Sign-in failed: The store did not accept the sign-in. Check the user name and password."));
    EXPECT_FALSE(window->signed_in());

    // Cleared so the toast checked at the end comes from this sign-in.
    window->reporter->_clear_toasts();
    dialog->password_input()->setText(QStringLiteral("demo"));
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    // Accepted, closed and deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
    EXPECT_TRUE(window->signed_in());
    EXPECT_TRUE(window->api->has_token());
    EXPECT_EQ(box->session_lbl->text(), QStringLiteral("Signed in as demo"));
    EXPECT_EQ(status(), QStringLiteral("Authenticated"));
    EXPECT_EQ(toast_title(), QStringLiteral("Signed In"));
}

TEST_F(SignIn, ARefusedSessionSignsInAgainBeforeTheRetry) {
    std::vector<bool> outcomes;
    const auto retry = [&](bool ok) { outcomes.push_back(ok); };
    // Drains the UI queue on every poll, because retry outcomes reach the test through it.
    const auto settle = [&](std::size_t n) {
        return QTest::qWaitFor(
            [&] {
                window->_drain_ui_events_now();
                return outcomes.size() >= n;
            },
            10000);
    };

    // With the run's credentials: signed out at once, signed in again, then the retry.
    window->_begin_session(QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(wait_for_status(QStringLiteral("Authenticated")));
    // recover signs out at once, before any new sign-in has finished.
    window->session->recover(retry);
    EXPECT_FALSE(window->signed_in());
    EXPECT_EQ(account_box()->session_lbl->text(), QStringLiteral("Not signed in"));
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_TRUE(window->signed_in());
    EXPECT_EQ(account_box()->session_lbl->text(), QStringLiteral("Signed in as demo"));
    // The store restarted once more: the finished recovery does not swallow the next one.
    window->session->recover(retry);
    EXPECT_FALSE(window->signed_in());
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
    EXPECT_TRUE(window->signed_in());

    // A search refused while the session start's sign-in is still running
    // waits for that sign-in instead of failing.
    window->close();
    window = std::make_unique<VeltranoReactDesignQtGUI>(gui_test::fresh_config_path());
    const int before = gui_test::held_sign_in_requests();
    const int tokens_before = gui_test::token_requests();
    // The user "held" makes this session start's sign-in wait until released.
    window->_begin_session(QStringLiteral("held"), QStringLiteral("pw"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui_test::held_sign_in_requests() > before; }, 10000));
    outcomes.clear();
    window->session->recover(retry);
    // Two refused searches while that sign-in is held; neither gets an outcome yet.
    window->session->recover(retry);
    window->_drain_ui_events_now();
    EXPECT_TRUE(outcomes.empty());
    // Both wait on the running sign-in; no second request is made.
    EXPECT_EQ(gui_test::held_sign_in_requests(), before + 1);  // no second sign-in
    gui_test::release_held_sign_ins();
    // Releasing the one sign-in answers both retries.
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
    // Nor one queued behind it: the store gave out one token.
    ASSERT_TRUE(window->background->wait_for_pool(10000));
    // Waits for the pool first, so a sign-in queued behind the first one would have asked for its
    // token by now.
    EXPECT_EQ(gui_test::token_requests(), tokens_before + 1);

    // Without credentials the dialog asks; closing it fails the retry.
    window->close();
    window = std::make_unique<VeltranoReactDesignQtGUI>(gui_test::fresh_config_path());
    window->_begin_session({}, {});
    ASSERT_TRUE(wait_for_status(QStringLiteral("Not signed in")));
    outcomes.clear();
    window->session->recover(retry);
    // Without stored credentials, recover opens the sign-in dialog.
    SignInDialog* dialog = window->findChild<SignInDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Closing it answers the pending retry with false.
    dialog->reject();
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(outcomes, std::vector<bool>{false});
}

TEST(SignInDialogTest, CancelWhileSigningInCancelsTheAttemptAndIgnoresItsLateResult) {
    int cancels = 0;
    SignInDialog::Done pending;
    // The start function keeps done to call later and returns a cancel function that only counts
    // its calls.
    SignInDialog dialog([&](const QString&, const QString&, SignInDialog::Done done) {
        pending = std::move(done);
        return std::function<void()>([&cancels] { ++cancels; });
    });
    int accepted = 0;
    QObject::connect(&dialog, &QDialog::accepted, [&accepted] { ++accepted; });
    dialog.show();
    dialog.username_input()->setText(QStringLiteral("demo"));
    dialog.password_input()->setText(QStringLiteral("demo"));
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    // busy() shows the attempt started and is still waiting for done.
    ASSERT_TRUE(dialog.busy());
    // Rejecting while busy calls the attempt's cancel function once.
    dialog.reject();
    EXPECT_EQ(cancels, 1);
    // A late result with no error text; the dialog must not accept on it after the cancel.
    pending(QString());
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Cancel when nothing runs has nothing to cancel.
    dialog.show();
    // Nothing runs now, so the cancel count stays at one.
    dialog.reject();
    EXPECT_EQ(cancels, 1);
}

TEST(SignInDialogTest, GrowsToShowAWholeMultiLineErrorInTheWindowsStyle) {
    const QString error = QStringLiteral(
        "API napaka 503 na /auth/login/: the store is down for maintenance\n"
        "Retry in a few minutes. If the problem lasts longer than an hour, check the store's status page "
        "before you contact support, and keep this message.\nReference: 7f3a-91c2-44de-b0aa");
    // done is called at once with the error, so the attempt has failed before the click returns;
    // the empty function means there is nothing to cancel.
    SignInDialog dialog([&](const QString&, const QString&, SignInDialog::Done done) {
        done(error);
        return std::function<void()>();
    });
    dialog.show();
    const int height_before = dialog.height();
    dialog.username_input()->setText(QStringLiteral("demo"));
    dialog.password_input()->setText(QStringLiteral("demo"));
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    // Lets the dialog relayout after showing the error.
    QApplication::processEvents();

    QLabel* label = dialog.error_label();
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Sign-in failed: ") + error);
    // Plain text, so the error is never read as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_GT(dialog.height(), height_before);
    // Tall enough for the whole error wrapped at the label's width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // Between the fields and the buttons, overlapping neither.
    EXPECT_GT(label->geometry().top(), dialog.password_input()->geometry().bottom());
    EXPECT_LT(label->geometry().bottom(), dialog.buttons()->geometry().top());
    EXPECT_LE(dialog.buttons()->geometry().bottom(), dialog.height());

    // Dark like the window, not the platform's light dialog.
    const QImage image = dialog.grab().toImage();
    // A point 4 px in from the left edge, at half height, in the dialog's margin.
    const QColor background = image.pixelColor(4, image.height() / 2);
    EXPECT_EQ(background, QColor(0x18, 0x18, 0x18));
}

}  // namespace
