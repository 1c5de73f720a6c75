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

// No connection, time-out, or any other failure below HTTP.
class TransportError : public VeltranoError {
public:
    using VeltranoError::VeltranoError;
};

}  // namespace veltrano
