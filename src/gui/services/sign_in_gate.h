#pragma once
// SignInGate: the window's sign-in jobs against its one store client. Jobs run
// one at a time, so a check of the session never sees the tokens of an attempt
// that is about to be dropped. An attempt the user cancelled never leaves the
// client signed in: if the cancel comes while the attempt runs, the job drops
// the tokens it got; if it comes after the attempt ended but before its result
// reached the window, the cancel drops them.
#include <memory>
#include <mutex>
#include <string>

namespace veltrano {

class VeltranoAPI;

class SignInGate {
public:
    class Attempt {
        friend class SignInGate;
        std::mutex mutex_;
        bool cancelled_ = false;
        bool signed_in_ = false;
    };

    explicit SignInGate(VeltranoAPI& client) : client_(client) {}

    static std::shared_ptr<Attempt> new_attempt() { return std::make_shared<Attempt>(); }

    // Pool thread. Signs the client in; throws the client's errors. False when
    // the attempt was cancelled (the client is then left signed out).
    bool sign_in(Attempt& attempt, const std::string& username, const std::string& password);
    // Any thread; never waits for a running attempt.
    void cancel(Attempt& attempt);
    static bool cancelled(Attempt& attempt);

    // Pool thread: the session start's check — a token the store accepts, else
    // a sign-in with the given credentials when both are non-empty.
    bool ensure_session(const std::string& username, const std::string& password);

private:
    VeltranoAPI& client_;
    std::mutex jobs_mutex_;
};

}  // namespace veltrano
