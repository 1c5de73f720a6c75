/*
 * Runs sign-in jobs one at a time under jobs_mutex_ and keeps each attempt's cancelled and
 * signed-in flags under its own mutex, so a cancel before, during or after the client call leaves
 * the client signed out.
 */
#include "gui/services/sign_in_gate.h"

#include "api/veltrano_api.h"

namespace veltrano {

bool SignInGate::sign_in(Attempt& attempt, const std::string& username, const std::string& password) {
    std::lock_guard jobs(jobs_mutex_);
    {
        std::lock_guard lock(attempt.mutex_);
        if (attempt.cancelled_) return false;
    }
    // Called without the attempt's lock, so cancel, which takes only that lock, does not wait for
    // the store.
    client_.auth(username, password);
    std::lock_guard lock(attempt.mutex_);
    if (attempt.cancelled_) {
        client_.sign_out();
        return false;
    }
    attempt.signed_in_ = true;
    return true;
}

void SignInGate::cancel(Attempt& attempt) {
    std::lock_guard lock(attempt.mutex_);
    attempt.cancelled_ = true;
    // Only this attempt's tokens are held: later sign-ins start after the cancel.
    if (attempt.signed_in_) client_.sign_out();
    attempt.signed_in_ = false;
}

bool SignInGate::cancelled(Attempt& attempt) {
    std::lock_guard lock(attempt.mutex_);
    return attempt.cancelled_;
}

bool SignInGate::ensure_session(const std::string& username, const std::string& password) {
    std::lock_guard jobs(jobs_mutex_);
    if (client_.ensure_token()) return true;
    return !username.empty() && !password.empty() && client_.auth(username, password);
}

}  // namespace veltrano
