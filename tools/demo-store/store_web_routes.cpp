// DemoStore: generated media, cover images and the public web pages.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>


#include "demo-store/catalogue.h"
#include "demo-store/demo_store.h"
#include "demo-store/http_helpers.h"
#include "demo-store/media.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace veltrano::demo {

namespace {

// Covers the characters that matter in text and in both single- and double-quoted attributes: Tom
// & "Jo" becomes Tom &amp; &quot;Jo&quot;.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

void send_file(httplib::Response& res, const std::filesystem::path& file) {
    std::string body;
    // The whole file is read into memory; a failed read answers 404 with no body.
    if (!veltrano::read_file_text(veltrano::path_to_utf8(file), body)) {
        res.status = 404;
        return;
    }
    // httplib answers Range requests from the body itself.
    res.set_header("Accept-Ranges", "bytes");
    res.set_content(std::move(body), Media::content_type(file).c_str());
}

// The server's end of the connection that carries `req`: handlers get no
// socket, so it is found among our descriptors by its two ports. -1 when gone.
int client_socket(const httplib::Request& req, int store_port) {
    std::error_code ec;
    // Walks this process's open descriptors; if the directory cannot be read, ec is set, the loop
    // runs zero times and -1 comes back.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            // Entries whose names are not numbers are skipped.
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t size = sizeof local;
        // Keeps IPv4 sockets bound to the store's port; descriptors that are not sockets fail
        // getsockname and are skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != store_port)
            continue;
        size = sizeof peer;
        // The listening socket passes the port test but has no peer, so getpeername fails and it
        // is passed over.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
        // The first connection whose remote port equals the request's remote port is taken.
        if (ntohs(peer.sin_port) == req.remote_port) return fd;
    }
    return -1;
}

// Only the title is escaped here; head_extra and body go in as given, so callers escape what they
// put in them.
std::string page(const std::string& title, const std::string& head_extra, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + html_escape(title) +
           " | Demo Store</title>\n" + head_extra + "</head>\n<body><h1>" + html_escape(title) + "</h1>\n" + body +
           "</body></html>\n";
}

}  // namespace

void DemoStore::_install_web_routes() {
    auto& s = *server_;

    // A missing audio file answers a bare 404 before any fault is drawn.
    s.Get(R"(/media/([a-z0-9]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto file = media_->audio_file(req.matches[1].str(), req.matches[2].str());
        if (!file) {
            res.status = 404;
            return;
        }
        // One fault is asked for per request that found a file; None sends the whole file.
        const MediaFault fault = _take_media_fault();
        if (fault == MediaFault::None) return send_file(res, *file);
        if (fault == MediaFault::ServiceUnavailable) {
            res.status = 503;
            res.set_content("Service Unavailable", "text/plain");
            return;
        }
        if (fault == MediaFault::Close) {
            // Nothing is answered: what httplib writes next goes nowhere.
            if (const int fd = client_socket(req, port_); fd >= 0) ::shutdown(fd, SHUT_RDWR);
            return;
        }
        // The remaining faults keep the file in a shared string so the provider, which runs after
        // the handler returns, still owns the bytes.
        auto body = std::make_shared<std::string>();
        if (!veltrano::read_file_text(veltrano::path_to_utf8(*file), *body)) {
            res.status = 404;
            return;
        }
        // Stall sends at most 16384 bytes and never more than half, the others half: a 100000-byte
        // file stalls after 16384 or stops at 50000, and a 10000-byte file stalls after 5000.
        const std::size_t cut = fault == MediaFault::Stall ? std::min<std::size_t>(16384, body->size() / 2) : body->size() / 2;
        // The socket is found now, while the request is current, for the provider to peek at or
        // reset later.
        const int fd = client_socket(req, port_);
        // The full size is announced though only cut bytes are ever written.
        res.set_content_provider(
            body->size(), Media::content_type(*file).c_str(),
            [this, body, cut, fault, fd](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call writes everything up to cut and returns true so httplib calls
                // again from cut.
                if (offset < cut) {
                    sink.write(body->data() + offset, cut - offset);
                    return true;
                }
                // Stall keeps the connection open and silent until the server stops, the sink
                // stops being writable, the client closes, or 120 seconds pass, checking every 20
                // ms.
                if (fault == MediaFault::Stall) {
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                    const auto client_left = [fd] {
                        char byte = 0;
                        // A peek returning 0 means the peer closed its end; MSG_PEEK leaves data
                        // unread and MSG_DONTWAIT keeps the check from blocking.
                        return fd >= 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
                    };
                    while (!stopping_ && sink.is_writable() && !client_left() &&
                           std::chrono::steady_clock::now() < give_up)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else if (fault == MediaFault::Reset && fd >= 0) {
                    // Closing with a zero linger time sends a reset instead of the end of the stream.
                    const linger abort_now{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
                }
                // Every fault path ends here with false, leaving the answer short of the announced
                // size.
                return false;
            });
    });

    s.Get(R"(/images/image_size/(\d+)x(\d+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[3].str();
        // This name is answered before any lookup, with no status set by the handler.
        if (name == "broken.jpg") {
            // Served as a JPEG but is not one: clients must survive it.
            res.set_content("<html><body>Image temporarily unavailable</body></html>", "image/jpeg");
            return;
        }
        int width = 0;
        // The first number is read as the width for media_->image_file.
        parse_int(req.matches[1].str(), width);
        const auto file = media_->image_file(name, width);
        if (!file) {
            res.status = 404;
            return;
        }
        send_file(res, *file);
    });

    s.Get(R"(/track/([^/]+)/(\d+)/?)", [this](const httplib::Request& req, httplib::Response& res) {
        int id = 0;
        // The slug is matched, but only the numeric id picks the track.
        parse_int(req.matches[2].str(), id);
        const TrackRec* t = catalogue_->track(id);
        if (t == nullptr) {
            res.status = 404;
            return;
        }
        const std::string image = html_escape(catalogue_->cover_url(*t, base_url(), 500));
        // Both attribute orders occur on the store's pages.
        const std::string meta = t->id % 2 == 0 ? "<meta property=\"og:image\" content=\"" + image + "\">\n"
                                                : "<meta content='" + image + "' property='og:image'>\n";
        // og:title is always present; og:image only when cover_url is non-empty, in double quotes
        // for even ids and single quotes for odd ones, both relying on html_escape covering each
        // quote character.
        const std::string head = "<meta property=\"og:title\" content=\"" + html_escape(t->name) + "\">\n" +
                                 (image.empty() ? std::string() : meta);
        res.set_content(page(t->name, head, "<p>Track " + std::to_string(t->id) + "</p>\n"), "text/html; charset=utf-8");
    });

    // The optional s accepts singular and plural, so /release/x/5 and /releases/x/5 both match;
    // the slug is ignored.
    s.Get(R"(/(release|artist|label|chart|playlist|genre)s?/([^/]+)/(\d+)/?)",
          [this](const httplib::Request& req, httplib::Response& res) {
              const std::string kind = req.matches[1].str();
              int id = 0;
              parse_int(req.matches[3].str(), id);
              std::string title;
              // Each kind is looked up once to test and again for its name; an unknown id or a
              // record with an empty name leaves title empty and answers 404.
              if (kind == "release" && catalogue_->release(id) != nullptr) title = catalogue_->release(id)->name;
              if (kind == "artist" && catalogue_->artist(id) != nullptr) title = catalogue_->artist(id)->name;
              if (kind == "label" && catalogue_->label(id) != nullptr) title = catalogue_->label(id)->name;
              if (kind == "chart" && catalogue_->chart(id) != nullptr) title = catalogue_->chart(id)->name;
              if (kind == "playlist" && catalogue_->playlist(id) != nullptr) title = catalogue_->playlist(id)->name;
              if (kind == "genre" && catalogue_->genre(id) != nullptr) title = catalogue_->genre(id)->name;
              if (title.empty()) {
                  res.status = 404;
                  return;
              }
              res.set_content(page(title, "", "<p>" + html_escape(kind) + " " + std::to_string(id) + "</p>\n"),
                              "text/html; charset=utf-8");
          });

    s.Get(R"(/playlists/share/(\d+)/?)", [this](const httplib::Request& req, httplib::Response& res) {
        int id = 0;
        parse_int(req.matches[1].str(), id);
        // Every playlist found by share id gets this page, with no exception for ids divisible by
        // 3.
        const PlaylistRec* p = catalogue_->playlist_by_share(id);
        if (p == nullptr) {
            res.status = 404;
            return;
        }
        res.set_content(page(p->name, "", "<p>Shared playlist</p>\n"), "text/html; charset=utf-8");
    });

    s.Get("/login/?", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("Sign in", "", "<p>Sign in through the API: POST /v4/auth/login/.</p>\n"),
                        "text/html; charset=utf-8");
    });
    s.Get("/auth/callback/?", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("Signed in", "", "<p>You may close this page.</p>\n"), "text/html; charset=utf-8");
    });
    // Shows api_url() escaped and the catalogue's track count.
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("Veltrano demo store", "",
                             "<p>API: " + html_escape(api_url()) + "</p>\n<p>" +
                                 std::to_string(catalogue_->tracks().size()) + " tracks.</p>\n"),
                        "text/html; charset=utf-8");
    });
}

}  // namespace veltrano::demo
