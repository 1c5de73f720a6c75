#pragma once
// A scriptable HTTP server on 127.0.0.1 for tests that need exact answers.
// Register handlers on server() before start(); every request is recorded.
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltrano::testing {

struct RecordedRequest {
    std::string method;
    std::string path;                               // without the query
    std::multimap<std::string, std::string> params; // query (and form) parameters
    std::string body;
    std::multimap<std::string, std::string> headers;

    std::string header(const std::string& name) const;
    std::string param(const std::string& name) const;
};

class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& server() { return server_; }
    // Binds 127.0.0.1 on a free port and serves on a background thread.
    void start();
    void stop();

    int port() const { return port_; }
    std::string base_url() const;  // http://127.0.0.1:PORT

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    socket_t listen_socket_ = INVALID_SOCKET;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace veltrano::testing
