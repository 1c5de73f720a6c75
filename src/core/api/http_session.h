#pragma once
// HttpSession: one persistent HTTP session shared by every thread of a front end.
//
// libcurl cannot share cookies or connections between concurrently running
// easy handles, so the session owns one thread that drives a curl multi
// handle. That thread holds the cookie jar and the connection pool (at most
// 32 connections per host, reused by all callers). Callers on any thread
// submit a request and block on its result; many are served at once.
//
// Thread-safe: perform() and the default-header operations may be called
// from any thread.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrano {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;                                   // absolute address, may carry a query
    std::vector<std::pair<std::string, std::string>> query;  // appended, URL-encoded, in order
    std::optional<std::string> body;                   // sent as is
    std::string content_type;                          // for body; empty = none
    HeaderList headers;                                // extra headers of this request
    bool follow_redirects = true;
    std::chrono::seconds timeout{30};                  // connect time-out and longest stall
    std::size_t max_body_bytes = 64u << 20;            // larger answers fail the request
};

struct HttpResponse {
    long status = 0;
    HeaderList headers;        // as received, last response only (after redirects)
    std::string body;
    std::string effective_url;

    // Case-insensitive lookup of the last header with this name; empty when absent.
    std::string header(const std::string& name) const;
};

// application/x-www-form-urlencoded body of the fields, in order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string url_encode(const std::string& text);

struct HttpSessionOptions {
    long max_connections_per_host = 32;
    long max_host_pools = 32;
};

class HttpSession {
public:
    explicit HttpSession(HttpSessionOptions options = {});
    ~HttpSession();  // ends the session thread; pending requests fail
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Default headers go on every request of this session. Changes are atomic
    // with respect to requests: a request sees the whole old or the whole new set.
    void set_default_header(const std::string& name, const std::string& value);
    void remove_default_header(const std::string& name);
    HeaderList default_headers() const;

    // Sends the request through the session (cookies, pool, default headers)
    // and blocks until the answer. Throws TransportError. A GET that meets a
    // pooled connection closed before any answer is sent once more on a new
    // connection (as HTTP allows for safe requests); every other method gets a
    // new connection and is never sent twice.
    HttpResponse perform(const HttpRequest& request);

    // Connections opened so far (for tests and benchmarks of connection reuse).
    long connections_opened() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A request outside any session: no default headers, no cookies, own connection.
// Runs on the calling thread. Throws TransportError.
HttpResponse plain_http_request(const HttpRequest& request);

}  // namespace veltrano
