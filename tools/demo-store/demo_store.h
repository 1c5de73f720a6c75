#pragma once
// A local stand-in for the music store: its API under /v4 (sign-in, tokens,
// catalogue, account), generated media under /media and /images, and public
// pages (/track/{slug}/{id}, ...). Listens on 127.0.0.1 only. Used in-process
// by tests and as the program veltrano-demo-store.
//
// Thread-safe: the server answers on a pool of threads; the fault setters and
// the request log may be used from any thread while it runs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace veltrano::demo {

class Catalogue;
class Media;
class AuthState;
class AccountStore;

// Ways a media transfer breaks, for the clients' retry paths.
enum class MediaFault {
    None,
    Close,               // the connection closes before any answer
    Partial,             // half the file, then the connection closes (full Content-Length)
    Reset,               // half the file, then a TCP reset
    ServiceUnavailable,  // 503 instead of the file
    Stall,               // the first 16 KiB, then nothing until the client gives up
};

struct DemoStoreOptions {
    int port = 0;  // 0: any free port
    std::string username = "demo";
    std::string password = "demo";
    int token_lifetime = 3600;  // seconds; 0 makes every new access token expired at once
    int tracks = 12000;
    std::uint64_t seed = 1;
    std::filesystem::path media_dir;  // empty: a folder under the system temp folder
    int latency_ms = 0;
    double error_rate = 0.0;         // fraction of catalogue calls answered 500
    double invalid_json_rate = 0.0;  // fraction of catalogue calls answered with a broken body
    int window_limit = 10000;
    MediaFault media_fault = MediaFault::None;  // for every media request
    int threads = 32;
    // Size of the generated audio; tests ask for a few short clips.
    int clips = 8;
    double clip_min_seconds = 6.0;
    double clip_max_seconds = 20.0;
};

struct RequestLogEntry {
    std::string method;
    std::string path;
    std::string query;  // raw query text, without "?"
    int status = 0;
};

class DemoStore {
public:
    explicit DemoStore(DemoStoreOptions options = {});
    ~DemoStore();
    DemoStore(const DemoStore&) = delete;
    DemoStore& operator=(const DemoStore&) = delete;

    // Generates missing media, binds 127.0.0.1 and serves on a background
    // thread. Throws std::runtime_error when ffmpeg or the bind fails.
    void start();
    void stop();

    int port() const { return port_; }
    std::string base_url() const;  // http://127.0.0.1:PORT
    std::string api_url() const;   // base_url() + "/v4"

    const Catalogue& catalogue() const { return *catalogue_; }

    // Faults, effective for the next requests.
    void set_latency_ms(int ms);
    void set_error_rate(double rate);
    void set_invalid_json_rate(double rate);
    void set_token_lifetime(int seconds);
    void set_window_limit(int limit);
    void set_downloads_forbidden(bool forbidden);  // /my/downloads/ answers 403
    // Makes every access token issued so far expired (refresh tokens stay valid).
    void expire_access_tokens();
    // The next `count` media requests (-1: every one from now on) break this way.
    void set_media_fault(MediaFault fault, int count = -1);
    // The next `count` download-address answers (-1: every one) are cut short:
    // the connection closes before the declared length ("transfer closed").
    void set_address_cut(int count);

    std::vector<RequestLogEntry> request_log() const;
    void clear_request_log();

private:
    void _install_middleware();
    void _install_auth_routes();
    void _install_account_routes();
    void _install_catalogue_routes();
    void _install_web_routes();
    bool _authorized(const httplib::Request& req) const;
    // Counts a catalogue call and says whether it gets the fault of that rate.
    bool _fault_hit(std::atomic<std::uint64_t>& counter, double rate) const;
    // Counts one use of a switched fault; false when none is left.
    bool _take(int& left);
    MediaFault _take_media_fault();
    bool _take_address_cut();
    std::string _query_text(const httplib::Request& req) const;

    DemoStoreOptions options_;
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<Media> media_;
    std::unique_ptr<AuthState> auth_;
    std::unique_ptr<AccountStore> account_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    std::atomic<int> latency_ms_;
    std::atomic<double> error_rate_;
    std::atomic<double> invalid_json_rate_;
    std::atomic<int> window_limit_;
    std::atomic<bool> downloads_forbidden_{false};
    std::atomic<bool> stopping_{false};  // ends stalled answers
    std::mutex fault_mutex_;             // the switched faults below
    MediaFault media_fault_ = MediaFault::None;
    int media_fault_left_ = 0;
    int address_cut_left_ = 0;
    mutable std::atomic<std::uint64_t> error_counter_{0};
    mutable std::atomic<std::uint64_t> invalid_json_counter_{0};

    mutable std::mutex log_mutex_;
    std::vector<RequestLogEntry> log_;
};

}  // namespace veltrano::demo
