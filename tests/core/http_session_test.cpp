/*
 * Tests the HTTP session and the one-off `plain_http_request` against an in-process server whose
 * handlers the fixture registers before starting it. The areas covered are cookies, redirects,
 * default headers, bodies and queries, input checks, pooled connections under concurrent callers,
 * time-outs, refused connections, body caps, closing with requests in flight, and resending after
 * a pooled connection dies. The `/stall` handler blocks on a `Gate` until a test or the fixture
 * destructor opens it. `Once` tells the test when that handler has started. `DroppingServer` is a
 * raw-socket server that answers `GET /ok` and silently closes the connection on any other
 * request.
 */
#include "api/http_session.h"
#include "errors.h"
#include "support/local_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrano {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::LocalServer;

// Holds server handlers until the test lets them go; open() also runs on
// teardown so no handler outlives the test.
class Gate {
public:
    // Returns once open() has run, or after at most 20 seconds, so a stalled handler ends even if
    // nothing opens the gate. The predicate also covers open() having run before wait() and any
    // spurious wakeups.
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    // The flag is set under the lock and notified after the lock is released. The flag never goes
    // back to false, so every later wait() returns at once.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Sends `r` through `session` and through the one-off request, each of which
// must fail with a TransportError; `check` looks at each error.
void expect_both_fail(HttpSession& session, const HttpRequest& r, const char* what,
                      const std::function<void(const TransportError&)>& check) {
    // Tries the session first, then the one-off call. SCOPED_TRACE labels which of the two a
    // failure came from.
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "one-off request" : "session");
        try {
            if (plain)
                plain_http_request(r);
            else
                session.perform(r);
            // This line is reached only if the call returned normally. An exception of any type
            // other than TransportError escapes and fails the test instead.
            ADD_FAILURE() << what;
        } catch (const TransportError& e) {
            check(e);
        }
    }
}

class HttpSessionTest : public ::testing::Test {
protected:
    // Registers every route, then starts the server as the last step of construction, so each test
    // body sees a running server with the full route table.
    HttpSessionTest() {
        auto& s = local.server();
        s.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc123; Path=/");
            res.set_content("set", "text/plain");
        });
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("i"), "text/plain");
        });
        // One handler serves four methods and replies with method, Content-Type and body joined by
        // '|'. A missing content type therefore shows as an empty field, as in "POST||raw".
        auto echo_body = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" + req.body,
                            "text/plain");
        };
        s.Post("/body", echo_body);
        s.Put("/body", echo_body);
        s.Patch("/body", echo_body);
        s.Delete("/body", echo_body);
        s.Get("/from", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Hop", "first");
            // X-Hop appears only on the first hop, which lets the redirect test tell whether
            // first-response headers leak into a followed result.
            res.set_redirect("/to", 302);
        });
        s.Get("/to", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Final", "yes");
            res.set_content("arrived", "text/plain");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            // Redirects to itself with no end, so only the client's own hop limit can stop it.
            res.set_redirect("/loop", 302);
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // Exactly 1000 bytes, so a cap of 1000 passes and a cap of 999 fails.
            res.set_content(std::string(1000, 'x'), "application/octet-stream");
        });
        // Signals `stalled` and then blocks. In expect_both_fail this route is requested twice,
        // which is why signalling goes through call_once.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            stalled.set_value_once();
            gate.wait();
            res.set_content("late", "text/plain");
        });
        local.start();
    }
    // The destructor body runs before members are destroyed, so blocked /stall handlers are
    // released while `local` still exists.
    ~HttpSessionTest() override { gate.open(); }

    // Only the URL is set; every other field keeps its default.
    HttpRequest get(const std::string& path) const {
        HttpRequest r;
        r.url = local.base_url() + path;
        return r;
    }

    // A promise may be set only once, and a second set_value would throw. call_once makes every
    // later call a no-op.
    struct Once {
        std::promise<void> promise;
        std::once_flag flag;
        void set_value_once() {
            std::call_once(flag, [this] { promise.set_value(); });
        }
    };

    Gate gate;
    Once stalled;
    // Declared last, so it is destroyed first, while `gate` and `stalled`, which its handlers
    // reference, are still alive.
    LocalServer local;
};

TEST(HttpEncodingTest, PercentEncodesAllButUnreservedCharacters) {
    // Only A–Z, a–z, 0–9 and "-._~" stay as they are. Every other byte becomes uppercase %XX, so
    // the two UTF-8 bytes of "č" give two escapes.
    EXPECT_EQ(url_encode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(url_encode("a b&c=d+e/f?"), "a%20b%26c%3Dd%2Be%2Ff%3F");
    EXPECT_EQ(url_encode("č"), "%C4%8D");
    EXPECT_EQ(url_encode(""), "");
    // Pairs keep their given order ("z" before "a"), a space becomes %20 rather than '+', and an
    // empty value still yields "z=".
    EXPECT_EQ(form_encode({{"grant type", "pass&word"}, {"z", ""}, {"a", "1"}}),
              "grant%20type=pass%26word&z=&a=1");
    EXPECT_EQ(form_encode({}), "");
}

TEST_F(HttpSessionTest, CookieSetByOneCallIsSentOnLaterCallsFromAnyThread) {
    HttpSession session;
    EXPECT_EQ(session.perform(get("/set-cookie")).status, 200);

    session.perform(get("/echo"));
    // The third call comes from another thread and must still carry the cookie, so the jar is
    // shared across threads of one session.
    std::thread([&] { session.perform(get("/echo")); }).join();

    const auto seen = local.requests_to("/echo");
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) EXPECT_THAT(r.header("Cookie"), HasSubstr("sid=abc123"));

    // A second session has a jar of its own.
    HttpSession other;
    // Cleared so that at(0) is the second session's request; an absent header reads as "".
    local.clear_requests();
    other.perform(get("/echo"));
    EXPECT_EQ(local.requests_to("/echo").at(0).header("Cookie"), "");
}

TEST_F(HttpSessionTest, RedirectsAreFollowedOnlyWhenAsked) {
    HttpSession session;
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        HttpRequest r = get("/from");
        r.follow_redirects = follow;
        // Each case is checked on a session call and a one-off call, both made before the loop
        // body runs.
        for (const auto& response : {session.perform(r), plain_http_request(r)}) {
            if (follow) {
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(response.body, "arrived");
                EXPECT_EQ(response.effective_url, local.base_url() + "/to");
                // Headers of the last response only.
                EXPECT_EQ(response.header("x-final"), "yes");
                EXPECT_EQ(response.header("X-Hop"), "");
                EXPECT_EQ(response.header("Location"), "");
            } else {
                EXPECT_EQ(response.status, 302);
                // Header lookup ignores case: the response stores "Location" and is queried as
                // "location".
                EXPECT_EQ(response.header("location"), "/to");
                EXPECT_EQ(response.header("X-Hop"), "first");
                EXPECT_EQ(response.effective_url, local.base_url() + "/from");
            }
        }
    }
}

TEST_F(HttpSessionTest, ARedirectLoopFailsInsteadOfRunningForever) {
    HttpSession session;
    EXPECT_THROW(session.perform(get("/loop")), TransportError);
    const std::size_t asked = local.requests_to("/loop").size();
    // More than one request shows redirects were followed; at most 31 bounds the hop count.
    EXPECT_GT(asked, 1u);
    EXPECT_LE(asked, 31u);
}

TEST_F(HttpSessionTest, DefaultHeadersGoOnSessionRequestsOnly) {
    HttpSession session;
    session.set_default_header("User-Agent", "Veltrano-Test");
    session.set_default_header("Origin", "https://api.example");
    session.set_default_header("Authorization", "Bearer old");
    // The second spelling replaces the value but keeps the first name's spelling and position, as
    // the expected list shows.
    session.set_default_header("authorization", "Bearer new");  // replaces, any case
    session.set_default_header("X-Gone", "1");
    session.remove_default_header("x-gone");
    EXPECT_EQ(session.default_headers(),
              (HeaderList{{"User-Agent", "Veltrano-Test"},
                          {"Origin", "https://api.example"},
                          {"Authorization", "Bearer new"}}));

    // Puts the cookie in the jar; the /set-cookie request itself is not among the /echo records.
    session.perform(get("/set-cookie"));
    HttpRequest own = get("/echo");
    // A header on the request wins over a default header with the same name.
    own.headers = {{"Origin", "https://override.example"}};
    session.perform(own);
    // The one-off call gets neither the session's default headers nor its cookies.
    plain_http_request(get("/echo"));

    const auto seen = local.requests_to("/echo");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("User-Agent"), "Veltrano-Test");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer new");
    EXPECT_EQ(seen[0].header("Origin"), "https://override.example");
    EXPECT_EQ(seen[0].header("X-Gone"), "");
    EXPECT_THAT(seen[0].header("Cookie"), HasSubstr("sid=abc123"));

    // A User-Agent may still be present here, so the check is only that it is not the session's
    // value.
    EXPECT_THAT(seen[1].header("User-Agent"), Not(HasSubstr("Veltrano-Test")));
    EXPECT_EQ(seen[1].header("Authorization"), "");
    EXPECT_EQ(seen[1].header("Origin"), "");
    EXPECT_EQ(seen[1].header("Cookie"), "");
}

TEST_F(HttpSessionTest, MethodsSendBodyContentTypeAndEncodedQuery) {
    HttpSession session;
    for (const std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
        HttpRequest r = get("/body");
        r.method = method;
        r.body = R"({"k":"v"})";
        r.content_type = "application/json";
        EXPECT_EQ(session.perform(r).body, method + "|application/json|{\"k\":\"v\"}");
    }
    // Without a content type the body is not labelled as a form.
    HttpRequest bare = get("/body");
    bare.method = "POST";
    bare.body = "raw";
    EXPECT_EQ(session.perform(bare).body, "POST||raw");
    // With no body at all, the echoed third field is empty.
    bare.body.reset();
    EXPECT_EQ(plain_http_request(bare).body, "POST||");

    local.clear_requests();
    // The URL already has ?x=1. The query pairs are encoded and added to it, so `x`, `i` and the
    // non-ASCII name all reach the server decoded.
    HttpRequest q = get("/echo?x=1");
    q.query = {{"i", "a b&c=d"}, {"č", "/"}};
    EXPECT_EQ(session.perform(q).body, "a b&c=d");
    const auto rec = local.requests_to("/echo").at(0);
    EXPECT_EQ(rec.param("x"), "1");
    EXPECT_EQ(rec.param("č"), "/");
}

// A lowercase method, CR/LF inside a header value, and a zero time-out must each throw
// invalid_argument before anything is sent. A non-http URL fails later, as a TransportError.
TEST_F(HttpSessionTest, RejectsMalformedRequestsBeforeSending) {
    HttpSession session;
    HttpRequest bad_method = get("/echo");
    bad_method.method = "get";
    HttpRequest injected = get("/echo");
    injected.headers = {{"X-A", "1\r\nX-Injected: 2"}};
    HttpRequest no_timeout = get("/echo");
    no_timeout.timeout = std::chrono::seconds(0);
    for (const auto& r : {bad_method, injected, no_timeout}) {
        EXPECT_THROW(session.perform(r), std::invalid_argument);
        EXPECT_THROW(plain_http_request(r), std::invalid_argument);
    }
    EXPECT_THROW(session.set_default_header("Bad\nName", "x"), std::invalid_argument);
    // Proves none of the rejected requests reached the server.
    EXPECT_TRUE(local.requests().empty());

    HttpRequest not_http = get("");
    not_http.url = "file:///etc/passwd";
    EXPECT_THROW(session.perform(not_http), TransportError);
}

TEST_F(HttpSessionTest, ConcurrentCallersReusePooledConnections) {
    struct Case {
        long per_host;
        int threads;
    };
    // With a cap of 32 and 16 threads, the cap is never the limit. With a cap of 2 and 8 threads,
    // callers must wait for pooled connections.
    for (const Case c : {Case{32, 16}, Case{2, 8}}) {
        SCOPED_TRACE(c.per_host);
        HttpSessionOptions options;
        options.max_connections_per_host = c.per_host;
        HttpSession session(options);
        constexpr int kPerThread = 20;
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < c.threads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Ids such as "3-17" are unique per call, so a reply handed to the wrong
                    // caller shows up as a wrong body.
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    HttpRequest r = get("/echo");
                    r.query = {{"i", id}};
                    const auto response = session.perform(r);
                    if (response.status != 200 || response.body != id) ++wrong;
                }
            });
        }
        for (auto& th : callers) th.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_GE(session.connections_opened(), 1);
        // The pool never opens more connections than the per-host cap.
        EXPECT_LE(session.connections_opened(), c.per_host);
    }
}

TEST_F(HttpSessionTest, StalledServerFailsWithTransportError) {
    HttpSession session;
    HttpRequest r = get("/stall");
    // One second against a handler that blocks up to 20 seconds. The error must name the path and
    // report TimedOut.
    r.timeout = std::chrono::seconds(1);
    expect_both_fail(session, r, "no time-out", [&](const TransportError& e) {
        EXPECT_THAT(e.what(), HasSubstr("/stall"));
        EXPECT_EQ(e.reason(), TransportError::Reason::TimedOut);
    });
    // The session still serves after a failure.
    gate.open();
    EXPECT_EQ(session.perform(get("/echo?i=ok")).body, "ok");
}

TEST_F(HttpSessionTest, RefusedConnectionFailsWithCurlsMessage) {
    int closed_port = 0;
    {
        // Starting and then destroying a server inside this scope yields a port that was just
        // listening and is now closed.
        LocalServer gone;
        gone.start();
        closed_port = gone.port();
    }
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
    HttpSession session;
    expect_both_fail(session, r, "connected to a closed port", [&](const TransportError& e) {
        EXPECT_THAT(e.what(), HasSubstr("connect"));
        EXPECT_THAT(e.what(), HasSubstr(std::to_string(closed_port)));
        EXPECT_EQ(e.reason(), TransportError::Reason::Connection) << "a store that is down may come back";
    });
}

TEST_F(HttpSessionTest, BodyLargerThanTheCapFails) {
    HttpSession session;
    HttpRequest r = get("/big");
    r.max_body_bytes = 1000;
    EXPECT_EQ(session.perform(r).body.size(), 1000u);
    r.max_body_bytes = 999;
    expect_both_fail(session, r, "a body over the cap", [&](const TransportError& e) {
        // A cap of 1000 is met exactly by the 1000-byte body above, so 999 is one byte short.
        EXPECT_EQ(e.reason(), TransportError::Reason::Other) << "the same answer would come again";
    });
}

TEST_F(HttpSessionTest, ClosingTheSessionFailsPendingRequests) {
    auto session = std::make_unique<HttpSession>();
    auto pending = std::async(std::launch::async, [&] { return session->perform(get("/stall")); });
    // The handler has started, so the request is in flight. Destroying the session must then make
    // perform throw rather than wait for the gate.
    stalled.promise.get_future().wait();  // the request is on the wire
    session.reset();
    EXPECT_THROW(pending.get(), TransportError);
}

// A server that answers GET /ok on a kept-alive connection and closes the
// connection, without a word, after reading any other request: what a
// pooled connection that dies before the answer looks like to the client.
class DroppingServer {
public:
    DroppingServer() {
        // `addr` is value-initialised, so the port is 0 and the system picks a free one;
        // getsockname reads it back.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("DroppingServer: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~DroppingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& t : connections_) t.join();
        ::close(listener_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int dropped() const { return dropped_.load(); }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    // Handles requests one after another on a kept-alive connection: read up to the blank line,
    // then the body. For "Content-Length: 15", at + 16 skips the 16-character prefix, and reading
    // continues until end + 4 + 15 bytes are buffered. Only this exact spelling, found before the
    // blank line, counts.
    void serve(int fd) {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return (void)::close(fd);
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            std::size_t length = 0;
            if (auto at = buffer.find("Content-Length: "); at != std::string::npos && at < end)
                length = std::stoul(buffer.substr(at + 16));
            while (buffer.size() < end + 4 + length) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return (void)::close(fd);
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            // rfind with position 0 tests whether the request line starts with "GET /ok ".
            const bool ok = buffer.rfind("GET /ok ", 0) == 0;
            // Removes the consumed request so any bytes of the next one stay in the buffer.
            buffer.erase(0, end + 4 + length);
            if (!ok) {
                ++dropped_;
                ::close(fd);
                return;
            }
            // A fixed two-byte reply; the loop then waits for the next request on the same
            // connection.
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because connection threads increment it while the test thread reads it.
    std::atomic<int> dropped_{0};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor only, until it ends
};

TEST(HttpSessionDropTest, OnlyAGetIsSentAgainWhenAPooledConnectionDies) {
    // Each non-GET method must fail after one send. A GET is sent again on a fresh connection,
    // which is dropped too, so it counts 2 drops before the error.
    const std::pair<const char*, int> cases[] = {
        {"POST", 1}, {"PATCH", 1}, {"PUT", 1}, {"DELETE", 1}, {"GET", 2}};
    for (const auto& [method, sends] : cases) {
        SCOPED_TRACE(method);
        DroppingServer server;
        HttpSession session;
        HttpRequest warm;
        warm.url = server.url("/ok");
        ASSERT_EQ(session.perform(warm).body, "ok");  // leaves a kept-alive connection in the pool

        HttpRequest request;
        request.method = method;
        request.url = server.url("/my/playlists/7/tracks/");
        // Only non-GET requests carry a JSON body.
        if (std::string(method) != "GET") {
            request.body = R"({"track_id": 1})";
            request.content_type = "application/json";
        }
        EXPECT_THROW(session.perform(request), TransportError);
        EXPECT_EQ(server.dropped(), sends);
    }
}

}  // namespace
}  // namespace veltrano
