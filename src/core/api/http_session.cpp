/*
 * Runs HTTP requests through libcurl, either directly on the caller's thread through
 * plain_http_request or through an HttpSession whose single worker thread drives a curl multi
 * handle together with a share handle that holds cookies. make_transfer checks a request, merges
 * its headers with the defaults and configures an easy handle inside a Transfer, which owns
 * everything that handle points at. perform pushes the Transfer onto a mutex-guarded queue and
 * wakes the worker. The worker attaches the share handle, adds the easy handle to the multi handle
 * and, when curl reports it done, turns the result into an Outcome that fulfils the Transfer's
 * promise. The caller blocks on the matching future and rethrows any failure text as
 * TransportError; closing the session stops the worker, which fails every queued and active
 * transfer.
 */
#include "api/http_session.h"

#include "errors.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace veltrano {

namespace {

// These deleters let unique_ptr release each libcurl handle type with its matching cleanup call,
// so a throw partway through setup frees whatever was already created.
struct EasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const noexcept { curl_multi_cleanup(h); }
};
struct ShareDeleter {
    void operator()(CURLSH* h) const noexcept { curl_share_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init runs once per process before any handle is made; both the session constructor
// and plain_http_request call this first. If the init throws, call_once does not mark the flag as
// done, so the next call tries again.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw TransportError("libcurl se ni zagnal");
    });
}

// ASCII case-insensitive equality, used for header names. Strings of different lengths fail at
// once, and each byte goes through unsigned char so tolower always gets a valid argument.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Drops leading spaces and tabs and trailing spaces, tabs, CR and LF, so a raw header line such as
// " text/html\r\n" becomes "text/html".
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A CR or LF in a header would let a value smuggle in further headers.
void check_header(const std::string& name, const std::string& value) {
    // A name must also be non-empty and hold no colon, because a colon would move the split
    // between name and value.
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != std::string::npos)
        throw std::invalid_argument("Neveljavna glava HTTP: " + name);
}

// Names match case-insensitively and only the first match is updated, so a replaced header keeps
// its position; a new name goes to the end.
void set_or_replace(HeaderList& list, const std::string& name, const std::string& value) {
    for (auto& [k, v] : list) {
        if (iequals(k, name)) {
            v = value;
            return;
        }
    }
    list.emplace_back(name, value);
}

std::string url_without_query(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

// What the session thread hands back. Failures travel as text and are thrown
// on the caller's thread, so no exception object is shared between threads.
struct Outcome {
    HttpResponse response;
    // Set only when the transfer failed; the response is then left default.
    std::optional<std::string> error;
    // Only meaningful when error is set; fail() leaves it at Other.
    TransportError::Reason reason = TransportError::Reason::Other;
};

// One request in flight: owns its easy handle and everything the handle points at.
struct Transfer {
    // The Transfer's own copy of the request; POSTFIELDS later points into this copy's body, so
    // the pointer stays valid for as long as the Transfer lives.
    HttpRequest request;
    std::string url;
    EasyPtr easy;
    SlistPtr header_list;
    HttpResponse response;
    // Set by on_body when the size limit cuts the transfer short, so the resulting write error is
    // reported as an oversized answer.
    bool body_too_large = false;
    // libcurl fills this through CURLOPT_ERRORBUFFER; it starts zeroed so failure_text can tell
    // whether libcurl wrote a message.
    char error[CURL_ERROR_SIZE] = {};
    // Fulfilled by settle or fail on the worker thread; perform waits on its future.
    std::promise<Outcome> promise;
};

// Write callback. It appends each chunk until the next chunk would pass max_body_bytes. With a
// limit of 100, a body of 90 bytes followed by a 16-byte chunk fails, and the 90 bytes already
// kept are discarded with the failed transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->response.body.size() + n > t->request.max_body_bytes) {
        t->body_too_large = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    t->response.body.append(data, n);
    return n;
}

// Header callback, called once per received line, including the status line and the blank line
// that ends a block. The blank line holds no colon and is skipped. A line that starts with a space
// or tab is a folded continuation and is joined to the previous value after a space.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // Redirects and interim answers each start a new header block; keep the last.
        t->response.headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!t->response.headers.empty()) t->response.headers.back().second += " " + trim(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return n;
}

std::string with_query(const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& query) {
    if (query.empty()) return url;
    const auto hash = url.find('#');
    std::string base = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    const auto qmark = base.find('?');
    if (qmark == std::string::npos)
        base += '?';
    else if (base.back() != '?' && base.back() != '&')
        base += '&';
    base += form_encode(query);
    return base + fragment;
}

// Builds the transfer and configures its easy handle. Everything except the
// session's share handle is set here, so this may run on the caller's thread.
std::unique_ptr<Transfer> make_transfer(const HttpRequest& request, const HeaderList& defaults,
                                        bool use_cookies) {
    // Only these five methods are accepted; anything else is refused before any handle exists.
    static const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    if (std::find(std::begin(kMethods), std::end(kMethods), request.method) == std::end(kMethods))
        throw std::invalid_argument("Nepodprta metoda HTTP: " + request.method);
    // A zero or negative timeout is refused before it can reach the connect and stall limits set
    // below.
    if (request.timeout.count() <= 0)
        throw std::invalid_argument("Časovna omejitev zahteve mora biti pozitivna");

    // Request headers replace default headers of the same name.
    HeaderList headers = defaults;
    for (const auto& [name, value] : request.headers) set_or_replace(headers, name, value);
    if (!request.content_type.empty()) set_or_replace(headers, "Content-Type", request.content_type);
    // Every merged header is checked, defaults included, so a bad request header throws
    // std::invalid_argument before a libcurl handle is created.
    for (const auto& [name, value] : headers) check_header(name, value);

    auto t = std::make_unique<Transfer>();
    // The body pointer given to libcurl later refers to this copy, never to the caller's request,
    // which may be gone by the time the worker sends it.
    t->request = request;
    t->url = with_query(request.url, request.query);
    t->easy.reset(curl_easy_init());
    if (!t->easy) throw TransportError("libcurl ne more ustvariti zahteve");

    // curl_slist_append returns the list head, or null on failure while leaving the old list
    // intact. The smart pointer releases its old head before taking the returned one, so the list
    // is never freed twice and stays owned if an append fails.
    auto append = [&t](const std::string& line) {
        curl_slist* next = curl_slist_append(t->header_list.get(), line.c_str());
        if (!next) throw std::bad_alloc();
        (void)t->header_list.release();
        t->header_list.reset(next);
    };
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
        has_content_type = has_content_type || iequals(name, "Content-Type");
        // "Name;" is curl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // A body is sent whenever the request has one, and a POST always sends one, which is empty
    // when the request has no body.
    const bool sends_body = t->request.body || request.method == "POST";
    if (sends_body) {
        // curl would otherwise label every body as a form.
        if (!has_content_type) append("Content-Type:");
        // Avoids a round trip waiting for "100 Continue" on larger bodies.
        append("Expect:");
    }

    CURL* h = t->easy.get();
    CURLcode rc = CURLE_OK;
    // Records only the first setopt failure. Later calls still run, and a single check at the end
    // throws with that first error.
    auto set = [&rc](CURLcode c) {
        if (rc == CURLE_OK) rc = c;
    };
    // The timeout in seconds is used both as the connect limit and as the stall window. With 30, a
    // transfer that moves less than 1 byte per second for 30 s is aborted, but a steady slow
    // download has no overall limit.
    const long timeout = static_cast<long>(request.timeout.count());
    set(curl_easy_setopt(h, CURLOPT_URL, t->url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->error));
    set(curl_easy_setopt(h, CURLOPT_PRIVATE, t.get()));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get()));
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get()));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L));
    // Older libcurl follows without limit; a redirect loop would never end.
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""));
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->header_list.get()));
    // An empty cookie file name turns on libcurl's cookie engine without reading any file; the
    // cookies then live in the session's share handle, which the worker attaches later.
    if (use_cookies) set(curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""));

    if (request.method == "GET" && !t->request.body) {
        set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    } else {
        // libcurl silently sends a request again on a new connection when a
        // reused one dies before the answer. Only GET may be repeated like
        // that; anything else goes on a connection of its own, which libcurl
        // never retries, so a dropped connection is an error, never a second
        // playlist addition.
        set(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
        // POST is what libcurl sends once POSTFIELDS is set. Every other method is named
        // explicitly, so a GET with a body also goes through here as a custom GET.
        if (request.method != "POST")
            set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
        if (sends_body) {
            // When there is no body, a static empty string of size 0 is sent; otherwise the data
            // points into the Transfer's own request copy.
            const char* data = t->request.body ? t->request.body->c_str() : "";
            const auto size = static_cast<curl_off_t>(t->request.body ? t->request.body->size() : 0);
            set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size));
            set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, data));
        }
    }
    if (rc != CURLE_OK) throw TransportError(std::string("libcurl: ") + curl_easy_strerror(rc));
    return t;
}

std::string failure_text(const Transfer& t, CURLcode code) {
    std::string what;
    if (t.body_too_large)
        what = "Odgovor presega največjo dovoljeno velikost " +
               std::to_string(t.request.max_body_bytes) + " bajtov";
    else
        what = t.error[0] != '\0' ? std::string(t.error) : std::string(curl_easy_strerror(code));
    return what + " (" + t.request.method + " " + url_without_query(t.url) + ")";
}

// What a failed transfer means for a caller deciding whether to try again.
TransportError::Reason reason_of(const Transfer& t, CURLcode code) {
    // An oversized answer is classed Other, whatever code libcurl returned for the aborted write.
    if (t.body_too_large) return TransportError::Reason::Other;
    // Timeouts are kept apart from connection failures. Those cover a host that cannot be reached
    // as well as a connection that broke mid-exchange; every other code is Other.
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return TransportError::Reason::TimedOut;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_PARTIAL_FILE:  // "transfer closed with n bytes remaining to read"
        case CURLE_GOT_NOTHING:   // "Empty reply from server"
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransportError::Reason::Connection;
        default:
            return TransportError::Reason::Other;
    }
}

// The answer of a finished easy handle, or its failure as TransportError.
HttpResponse finish(Transfer& t, CURLcode code) {
    // Any non-OK code throws. Otherwise the status and effective URL are read, which after
    // followed redirects belong to the last response, and the body is moved out, leaving the
    // Transfer's response empty.
    if (code != CURLE_OK) throw TransportError(failure_text(t, code), reason_of(t, code));
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &t.response.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        t.response.effective_url = effective;
    return std::move(t.response);
}

// Runs on the worker thread. A TransportError from finish becomes the Outcome's error text and
// reason instead of propagating.
void settle(Transfer& t, CURLcode code) {
    Outcome out;
    try {
        out.response = finish(t, code);
    } catch (const TransportError& e) {
        out.error = e.what();
        out.reason = e.reason();
    }
    t.promise.set_value(std::move(out));
}

// Used for failures that have no libcurl result to classify, such as a closed session, so the
// reason stays Other.
void fail(Transfer& t, std::string message) {
    t.promise.set_value(Outcome{{}, std::move(message)});
}

// The number of new connections this handle had to open; a failed query counts as zero. A transfer
// that reused a pooled connection adds nothing.
long connects_of(CURL* h) {
    long n = 0;
    if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &n) != CURLE_OK) return 0;
    return n;
}

}  // namespace

// Searches from the end, so with duplicate names the later value wins. An absent name gives an
// empty string, the same as a present empty value.
std::string HttpResponse::header(const std::string& name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (iequals(it->first, name)) return it->second;
    return {};
}

// Letters, digits and - . _ ~ are kept; every other byte becomes % plus two upper-case hex digits,
// so a space gives %20 and '/' gives %2F.
std::string url_encode(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Joins name=value pairs with &, encoding each side and keeping order and repeats: {q, "a b"}, {q,
// "c"} gives "q=a%20b&q=c". Spaces become %20, not +.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += url_encode(name);
        out += '=';
        out += url_encode(value);
    }
    return out;
}

// State shared by callers and the worker thread. The default headers and the queue each have their
// own mutex, so reading headers never waits on queue traffic. After construction, share, multi and
// active are used only by the worker, except for curl_multi_wakeup on multi.
struct HttpSession::Impl {
    SharePtr share;
    MultiPtr multi;

    mutable std::mutex headers_mutex;
    HeaderList default_headers;

    std::mutex queue_mutex;
    std::deque<std::unique_ptr<Transfer>> queue;  // guarded by queue_mutex
    bool stopping = false;                        // guarded by queue_mutex

    // Added to on the worker and read from any thread; it is a standalone counter, so relaxed
    // ordering suffices.
    std::atomic<long> connections{0};

    // Session-thread state.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    // Started last in the constructor and joined in the destructor. active maps each easy handle
    // to the Transfer that owns it, so a done message can find its owner.
    std::thread thread;

    void run();
    void start(std::unique_ptr<Transfer> t);
    void collect_finished();
    void fail_all(std::deque<std::unique_ptr<Transfer>>& waiting);
};

// Attaches the cookie share handle, then adds the easy handle to the multi handle. If either step
// fails, the transfer is answered at once and dropped; otherwise active owns it until it finishes.
void HttpSession::Impl::start(std::unique_ptr<Transfer> t) {
    CURL* h = t->easy.get();
    // The share handle has no locks: it is only ever touched on this thread.
    if (CURLcode rc = curl_easy_setopt(h, CURLOPT_SHARE, share.get()); rc != CURLE_OK) {
        settle(*t, rc);
        return;
    }
    if (CURLMcode mc = curl_multi_add_handle(multi.get(), h); mc != CURLM_OK) {
        fail(*t, std::string("libcurl: ") + curl_multi_strerror(mc));
        return;
    }
    active.emplace(h, std::move(t));
}

// Drains curl's done messages. Each done handle is removed from the multi handle before its
// Transfer is settled and erased, which also destroys the easy handle.
void HttpSession::Impl::collect_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* h = msg->easy_handle;
        const CURLcode code = msg->data.result;
        auto it = active.find(h);
        // A message for a handle that is not in active is skipped.
        if (it == active.end()) continue;
        curl_multi_remove_handle(multi.get(), h);
        // Counted before settle wakes the caller, so connections_opened already includes this
        // transfer by the time perform returns.
        connections.fetch_add(connects_of(h), std::memory_order_relaxed);
        settle(*it->second, code);
        active.erase(it);
    }
}

// Detaches every active transfer from the multi handle and fails it and every queued one with the
// same closed-session message, so no caller stays blocked on its future.
void HttpSession::Impl::fail_all(std::deque<std::unique_ptr<Transfer>>& waiting) {
    const std::string closed = "Seja HTTP je zaprta";
    for (auto& [h, t] : active) {
        curl_multi_remove_handle(multi.get(), h);
        fail(*t, closed);
    }
    active.clear();
    for (auto& t : waiting) fail(*t, closed);
    waiting.clear();
}

// Each pass takes the whole queue under one short lock and keeps every curl call outside that
// lock. When stopping is seen, that pass's incoming transfers are failed together with the active
// ones instead of being started. Otherwise the pass drives the transfers, collects the finished
// ones and waits up to 1000 ms for socket activity or a wakeup.
void HttpSession::Impl::run() {
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        bool stop = false;
        {
            std::lock_guard lock(queue_mutex);
            // The swap empties the shared queue in one step, so perform can keep queueing while
            // this pass starts transfers.
            incoming.swap(queue);
            stop = stopping;
        }
        if (stop) {
            fail_all(incoming);
            return;
        }
        for (auto& t : incoming) start(std::move(t));

        int running = 0;
        curl_multi_perform(multi.get(), &running);
        collect_finished();
        // Woken early by curl_multi_wakeup when a request arrives or the session closes.
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
}

// Non-positive limits are refused. The share handle shares only cookies; connections are pooled by
// the multi handle itself.
HttpSession::HttpSession(HttpSessionOptions options) : impl_(std::make_unique<Impl>()) {
    if (options.max_connections_per_host <= 0 || options.max_host_pools <= 0)
        throw std::invalid_argument("Število povezav seje HTTP mora biti pozitivno");
    global_init();
    impl_->share.reset(curl_share_init());
    impl_->multi.reset(curl_multi_init());
    if (!impl_->share || !impl_->multi) throw TransportError("libcurl ne more ustvariti seje");
    curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);

    CURLM* m = impl_->multi.get();
    // With the defaults this is 32 * 32 = 1024. It caps both the connections open at once and the
    // idle connections the pool keeps.
    const long kept = options.max_connections_per_host * options.max_host_pools;
    curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_connections_per_host);
    curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, kept);
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, kept);

    // The thread gets a raw Impl pointer; Impl outlives the thread because the destructor joins
    // before impl_ is freed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// stopping is set under queue_mutex, and perform checks it under the same lock, so nothing is
// queued after the worker's final drain.
HttpSession::~HttpSession() {
    {
        std::lock_guard lock(impl_->queue_mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi.get());
    // The loop never blocks outside curl_multi_poll, which the wakeup ends at once.
    if (impl_->thread.joinable()) impl_->thread.join();
}

// The header is checked before the lock is taken, so a bad one throws without touching the stored
// set.
void HttpSession::set_default_header(const std::string& name, const std::string& value) {
    check_header(name, value);
    std::lock_guard lock(impl_->headers_mutex);
    set_or_replace(impl_->default_headers, name, value);
}

// Removes every entry with this name, in any case.
void HttpSession::remove_default_header(const std::string& name) {
    std::lock_guard lock(impl_->headers_mutex);
    std::erase_if(impl_->default_headers, [&](const auto& h) { return iequals(h.first, name); });
}

// Returns a copy, so perform builds from one snapshot while other threads change the set.
HeaderList HttpSession::default_headers() const {
    std::lock_guard lock(impl_->headers_mutex);
    return impl_->default_headers;
}

// make_transfer runs on the caller's thread, so an invalid request throws before it is queued;
// only the share handle is added later, by the worker.
HttpResponse HttpSession::perform(const HttpRequest& request) {
    auto t = make_transfer(request, default_headers(), /*use_cookies=*/true);
    auto result = t->promise.get_future();
    {
        std::lock_guard lock(impl_->queue_mutex);
        // A closing session refuses new work here; the transfer built above is freed without being
        // used.
        if (impl_->stopping) throw TransportError("Seja HTTP je zaprta");
        impl_->queue.push_back(std::move(t));
        // Under the lock so a closing session cannot free the multi handle in between.
        curl_multi_wakeup(impl_->multi.get());
    }
    // Blocks until the worker settles or fails the transfer; a stored error is rethrown here with
    // its reason.
    Outcome out = result.get();
    if (out.error) throw TransportError(*out.error, out.reason);
    return std::move(out.response);
}

long HttpSession::connections_opened() const {
    return impl_->connections.load(std::memory_order_relaxed);
}

// Uses no share handle and no cookie engine. curl_easy_perform runs the transfer on this thread,
// and the Transfer and its handle are freed on return.
HttpResponse plain_http_request(const HttpRequest& request) {
    global_init();
    auto t = make_transfer(request, {}, /*use_cookies=*/false);
    return finish(*t, curl_easy_perform(t->easy.get()));
}

}  // namespace veltrano
