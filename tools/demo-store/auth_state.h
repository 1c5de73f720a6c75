#pragma once
// Sign-in state of the demo store: browser sessions, one-time authorisation
// codes and access/refresh tokens. Thread-safe (one mutex).
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace veltrano::demo {

class AuthState {
public:
    struct Tokens {
        std::string access_token;
        std::string refresh_token;
        int expires_in = 0;
    };

    AuthState(std::string username, std::string password, int token_lifetime);

    // A new session id for the right credentials.
    std::optional<std::string> login(const std::string& username, const std::string& password);
    bool has_session(const std::string& session_id) const;
    // A one-time code for a signed-in session and a client id.
    std::string issue_code(const std::string& client_id);
    std::optional<Tokens> exchange_code(const std::string& code, const std::string& client_id);
    // Rotates: the old refresh token is spent.
    std::optional<Tokens> refresh(const std::string& refresh_token, const std::string& client_id);
    bool access_valid(const std::string& access_token) const;

    void set_token_lifetime(int seconds);
    void expire_access_tokens();
    const std::string& username() const { return username_; }

private:
    using Clock = std::chrono::steady_clock;
    std::string _random_token();
    Tokens _issue(const std::string& client_id);

    const std::string username_;
    const std::string password_;
    mutable std::mutex mutex_;
    int token_lifetime_;
    std::mt19937_64 rng_;
    std::map<std::string, bool> sessions_;
    std::map<std::string, std::string> codes_;          // code → client id
    std::map<std::string, Clock::time_point> access_;   // token → expiry
    std::map<std::string, std::string> refresh_;        // token → client id
};

}  // namespace veltrano::demo
