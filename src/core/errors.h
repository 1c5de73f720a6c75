#pragma once
// Failures carry one human-readable message; front ends show it as it is.
#include <stdexcept>
#include <string>

namespace veltrano {

class VeltranoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An HTTP status outside the accepted set: "API napaka {status} na {path}: {details}".
class ApiError : public VeltranoError {
public:
    ApiError(long status, std::string path, const std::string& message)
        : VeltranoError(message), status_(status), path_(std::move(path)) {}
    long status() const noexcept { return status_; }
    const std::string& path() const noexcept { return path_; }

private:
    long status_;
    std::string path_;
};

// No connection, time-out, or any other failure below HTTP. The reason is
// decided by the transport from its own error code.
class TransportError : public VeltranoError {
public:
    enum class Reason {
        Connection,  // refused, reset, closed early, nothing answered
        TimedOut,    // connect or stall time-out
        Other,       // TLS, a malformed address, an answer too large, a closed session
    };
    explicit TransportError(const std::string& message, Reason reason = Reason::Other)
        : VeltranoError(message), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

}  // namespace veltrano
