/*
 * Checks one fixed username and password and tracks sign-in in four maps: login adds a session,
 * issue_code adds a one-time code tied to a client id, exchange_code trades that code for tokens,
 * and refresh trades a refresh token for a new pair. Every map is read and changed under mutex_,
 * and _issue and _random_token expect it already held.
 */
#include "demo-store/auth_state.h"

namespace veltrano::demo {

AuthState::AuthState(std::string username, std::string password, int token_lifetime)
    : username_(std::move(username)), password_(std::move(password)), token_lifetime_(token_lifetime),
      rng_(std::random_device{}()) {}

std::string AuthState::_random_token() {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string token;
    // Subtracting one leaves out the terminating NUL, so each of the 40 characters comes from the
    // 62 letters and digits only.
    for (int i = 0; i < 40; ++i) token.push_back(ALPHABET[rng_() % (sizeof ALPHABET - 1)]);
    return token;
}

std::optional<std::string> AuthState::login(const std::string& username, const std::string& password) {
    // The credentials are const members, so they are compared before taking the lock.
    if (username != username_ || password != password_) return std::nullopt;
    std::lock_guard lock(mutex_);
    std::string id = _random_token();
    sessions_[id] = true;
    return id;
}

bool AuthState::has_session(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    return !session_id.empty() && sessions_.count(session_id) != 0;
}

std::string AuthState::issue_code(const std::string& client_id) {
    std::lock_guard lock(mutex_);
    std::string code = _random_token();
    codes_[code] = client_id;
    return code;
}

AuthState::Tokens AuthState::_issue(const std::string& client_id) {
    Tokens t{_random_token(), _random_token(), token_lifetime_};
    // Expiry is fixed when the token is issued, so set_token_lifetime changes only tokens issued
    // afterwards.
    access_[t.access_token] = Clock::now() + std::chrono::seconds(token_lifetime_);
    refresh_[t.refresh_token] = client_id;
    return t;
}

std::optional<AuthState::Tokens> AuthState::exchange_code(const std::string& code, const std::string& client_id) {
    std::lock_guard lock(mutex_);
    auto it = codes_.find(code);
    if (it == codes_.end() || it->second != client_id) return std::nullopt;
    codes_.erase(it);  // codes are single use
    return _issue(client_id);
}

std::optional<AuthState::Tokens> AuthState::refresh(const std::string& refresh_token, const std::string& client_id) {
    std::lock_guard lock(mutex_);
    auto it = refresh_.find(refresh_token);
    // A refresh token issued for an empty client id can never be used, since an empty client id is
    // refused here.
    if (it == refresh_.end() || client_id.empty() || it->second != client_id) return std::nullopt;
    refresh_.erase(it);
    return _issue(client_id);
}

bool AuthState::access_valid(const std::string& access_token) const {
    std::lock_guard lock(mutex_);
    auto it = access_.find(access_token);
    return it != access_.end() && Clock::now() < it->second;
}

void AuthState::set_token_lifetime(int seconds) {
    std::lock_guard lock(mutex_);
    token_lifetime_ = seconds;
}

void AuthState::expire_access_tokens() {
    std::lock_guard lock(mutex_);
    // The earliest time point makes Clock::now() < expiry false, so every token issued so far
    // fails access_valid while tokens issued later still work.
    for (auto& entry : access_) entry.second = Clock::time_point::min();
}

}  // namespace veltrano::demo
