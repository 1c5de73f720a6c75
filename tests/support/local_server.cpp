#include "support/local_server.h"

#include <chrono>
#include <stdexcept>
#include <cctype>

namespace veltrano::testing {

namespace {
std::size_t& current_index() {
    thread_local std::size_t index = static_cast<std::size_t>(-1);
    return index;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string lookup(const std::multimap<std::string, std::string>& map, const std::string& key,
                   bool ignore_case) {
    for (const auto& [k, v] : map) {
        if (ignore_case ? equal_ignoring_case(k, key) : k == key) return v;
    }
    return {};
}
}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    return lookup(headers, name, true);
}
std::string RecordedRequest::param(const std::string& name) const {
    return lookup(params, name, false);
}

LocalServer::LocalServer() {
    // Every keep-alive connection holds a worker for its whole life, and tests
    // drive up to 32 pooled connections at once; the default pool of 8 would
    // leave the rest waiting for an idle connection to time out.
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Let clients keep reusing a connection instead of reconnecting every 5 requests.
    server_.set_keep_alive_max_count(100000);
    // httplib writes headers and body separately; with Nagle on, every answer
    // on a reused connection waits for the client's delayed ACK (~40 ms).
    server_.set_tcp_nodelay(true);
    // httplib listens with a backlog of 5; a burst of parallel connects beyond
    // that waits a second for SYN retransmission. Remember the socket so
    // start() can widen the backlog.
    server_.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listen_socket_ = sock;
    });
    // Recorded before routing, so a test sees a request while its handler
    // still holds it; the body is read only for routing, so it is filled in
    // afterwards (both hooks run on the request's thread).
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        for (const auto& [k, v] : req.params) rec.params.emplace(k, v);
        for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(rec));
        current_index() = requests_.size() - 1;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        const std::size_t index = current_index();
        if (index < requests_.size() && requests_[index].path == req.path) {
            requests_[index].body = req.body;
            for (const auto& [k, v] : req.params)
                if (requests_[index].params.find(k) == requests_[index].params.end())
                    requests_[index].params.emplace(k, v);
        }
    });
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LocalServer: cannot bind 127.0.0.1");
    if (listen_socket_ != INVALID_SOCKET) ::listen(listen_socket_, SOMAXCONN);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LocalServer::stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string LocalServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> LocalServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> LocalServer::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    std::lock_guard lock(mutex_);
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

void LocalServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace veltrano::testing
