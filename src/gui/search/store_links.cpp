/*
 * Turns pasted store links into tracks for the Search page. Both buttons parse and filter the
 * input; resolve() then runs the store client on the pool, one URL at a time. It gathers all
 * tracks and, when playlist files are enabled, one named listing for each link that yielded
 * tracks. Back on the window's thread, an error becomes a notice; otherwise the caller's
 * continuation runs. Playlist links go through _show_playlist_preview_from_url, which may open the
 * selection dialog. load() hands the stashed listings to the playlist files just before the tracks
 * reach the results.
 */
#include "gui/search/store_links.h"

#include "gui/foundation/store_error_text.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/veltrano_api.h"
#include "config/config_manager.h"
#include "config/settings_keys.h"

namespace veltrano {

using nlohmann::json;

StoreLinks::StoreLinks(QLineEdit* url_add_input, StoreLinkServices services, QObject* parent)
    : QObject(parent), input_(url_add_input), services_(std::move(services)) {
    // Playlist files need the configuration, so without one playlist_files stays null and every
    // use below checks for that.
    if (services_.config != nullptr) {
        playlist_files = new LinkPlaylistFiles(*services_.config, this);
        playlist_files->submit = services_.submit;
        playlist_files->set_status = services_.set_status;
    }
}

QString StoreLinks::_link_listing_title(VeltranoAPI& api, const std::string& url) {
    const std::optional<VeltranoAPI::StoreLink> link = api.parse_store_link(url);
    // Only playlist, release and chart links can name a listing. Any other type, or a URL the
    // client cannot parse, returns empty, and resolve() then adds no listing.
    if (!link || (link->type != "playlist" && link->type != "release" && link->type != "chart")) return {};
    // For a link with id 42, a shared playlist asks for /catalog/playlists/share/42/ and a release
    // asks for /catalog/releases/42/, the type made plural.
    const std::string path = link->shared_playlist ? "/catalog/playlists/share/" + link->id + "/"
                                                   : "/catalog/" + link->type + "s/" + link->id + "/";
    try {
        // With exceptions turned off, malformed JSON parses to a discarded value that fails
        // is_object(). The catch below still covers errors thrown by the request.
        const json detail = json::parse(api._request("GET", path).body, nullptr, false);
        if (detail.is_object()) {
            // name wins over title, and a value that is blank after trimming is skipped.
            for (const char* key : {"name", "title"}) {
                const auto found = detail.find(key);
                if (found != detail.end() && found->is_string()) {
                    const QString name = QString::fromStdString(found->get<std::string>()).trimmed();
                    if (!name.isEmpty()) return name;
                }
            }
        }
    } catch (const std::exception&) {
        // The store's name is a nicety: the link's own words name the file then.
    }
    // ".../release/night-drive/123": the words before the id.
    const QStringList segments = QString::fromStdString(link->url).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // at is -1 when the id is not a whole segment of the URL, and 0 when nothing comes before it.
    // Both cases fall through to the type and id fallback.
    const qsizetype at = segments.lastIndexOf(QString::fromStdString(link->id));
    if (at >= 1) {
        const QString slug = QUrl::fromPercentEncoding(segments[at - 1].toUtf8());
        const QString type = QString::fromStdString(link->type);
        // A segment that only names the type ("release", "releases") or "share" says nothing about
        // the listing. So ".../release/night-drive/123" gives "night drive", but ".../release/123"
        // does not use "release".
        if (slug.compare(type, Qt::CaseInsensitive) != 0 && slug.compare(type + QLatin1Char('s'), Qt::CaseInsensitive) != 0 &&
            slug.compare(QLatin1String("share"), Qt::CaseInsensitive) != 0)
            return QString(slug).replace(QLatin1Char('-'), QLatin1Char(' ')).trimmed();
    }
    QString type = QString::fromStdString(link->type);
    // type matched one of three non-empty words above, so index 0 exists. For example, type
    // "release" and id "123" give "Release 123".
    type[0] = type[0].toUpper();
    return type + QLatin1Char(' ') + QString::fromStdString(link->id);
}

bool StoreLinks::_is_playlist_link(const QString& link) {
    // A plain substring test, so both singular and plural path forms count, wherever they appear
    // in the text.
    return link.contains(QLatin1String("/playlist/")) || link.contains(QLatin1String("/playlists/"));
}

QStringList StoreLinks::_parse_urls_from_add_input() const {
    if (input_ == nullptr) return {};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Splits on any run of whitespace, including newlines, so several pasted links become separate
    // entries. Blank input gives an empty list.
    return input_->text().trimmed().split(blanks, Qt::SkipEmptyParts);
}

void StoreLinks::status(const QString& text) const {
    if (services_.set_status) services_.set_status(text);
}

void StoreLinks::explain(const QString& level, const QString& text, const QString& shown) const {
    status(text);
    // When shown is empty, the notice repeats the status text.
    if (services_.notify) services_.notify(level, QStringLiteral("Add from Link"), shown.isEmpty() ? text : shown);
}

bool StoreLinks::keep_store_links(QStringList& links, QStringList& unrecognised) const {
    // Without a client, every link is kept untested.
    if (services_.api != nullptr) {
        for (const QString& link : std::as_const(links))
            if (!services_.api->parse_store_link(link.toStdString())) unrecognised << link;
        // Removal is by value, so a link pasted twice goes along with its twin.
        links.removeIf([&](const QString& link) { return unrecognised.contains(link); });
    }
    // The warning fires only when no link survives. A mix of good and bad links is reported later
    // by the caller's continuation.
    if (!links.isEmpty()) return true;
    explain(QStringLiteral("warn"),
            QStringLiteral("Link not recognised: %1. Paste a store link to a track, release, playlist, chart, "
                           "artist, label or genre.")
                .arg(unrecognised.join(QStringLiteral(", "))));
    return false;
}

void StoreLinks::load(std::vector<json> tracks, const QString& status_prefix) {
    // Listings go out just before their tracks. The moved-from vector is cleared so that the next
    // run starts empty; with no playlist files, the listings are simply dropped.
    if (playlist_files != nullptr) playlist_files->set_listings(std::move(resolved_listings_));
    resolved_listings_.clear();
    if (services_.show_tracks_in_search_results) services_.show_tracks_in_search_results(std::move(tracks), status_prefix);
}

void StoreLinks::resolve(const QStringList& links, const QString& error_prefix,
                         std::function<void(std::vector<json>)> done) {
    // Without a submit hook nothing runs, and done is never called.
    if (!services_.submit) return;
    std::vector<std::string> urls;
    for (const QString& link : links) urls.push_back(link.toStdString());
    VeltranoAPI* api = services_.api;
    // A failure comes back as a value so that it reaches the user as a
    // notice, not only the status line.
    struct Resolved {
        std::vector<json> tracks;
        std::vector<LinkPlaylistFiles::Listing> listings;
        std::optional<QString> error;
    };
    // The setting is read here on the window's thread, and the job gets only the resulting flag.
    const bool name_listings = playlist_files != nullptr && services_.config != nullptr &&
                               services_.config->get_bool(settings::WRITE_PLAYLIST_FILES);
    services_.submit(
        this,
        [api, urls, name_listings] {
            Resolved resolved;
            try {
                // A missing client becomes an ordinary error, so the user sees the same notice as
                // for a failed request.
                if (api == nullptr) throw std::runtime_error("no store client");
                for (const std::string& url : urls) {
                    // A throw for any URL ends the loop. The error is then set, and the result
                    // handler shows only the notice, whatever tracks were already gathered.
                    std::vector<json> tracks = api->resolve_url(url);
                    if (name_listings && !tracks.empty()) {
                        const QString title = _link_listing_title(*api, url);
                        // The listing keeps a copy of its link's tracks, taken before they are
                        // moved into the combined list.
                        if (!title.isEmpty()) resolved.listings.push_back({title, tracks});
                    }
                    for (json& track : tracks) resolved.tracks.push_back(std::move(track));
                }
            } catch (const std::exception& error) {
                resolved.error = QString::fromStdString(error.what());
            }
            return resolved;
        },
        [this, error_prefix, done = std::move(done)](const Resolved& resolved) {
            if (resolved.error) {
                // The log keeps the client's own text; the notice words it for the window.
                explain(QStringLiteral("error"), error_prefix + QStringLiteral(": ") + *resolved.error,
                        error_prefix + QStringLiteral(": ") + store_error_text(*resolved.error));
                return;
            }
            // The listings stay here until load() takes them or the next successful resolve
            // replaces them. A continuation that does not load, such as a canceled dialog, leaves
            // them in place.
            resolved_listings_ = resolved.listings;
            done(resolved.tracks);
        },
        error_prefix);
}

void StoreLinks::on_add_tracks_from_url() { add_tracks_from_links(_parse_urls_from_add_input()); }

bool StoreLinks::add_tracks_if_store_links(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // All or nothing: a single piece that is not a store link returns false before anything
    // resolves, leaving ordinary search text to the caller.
    const QStringList pieces = text.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (pieces.isEmpty() || services_.api == nullptr) return false;
    for (const QString& piece : pieces)
        if (!services_.api->parse_store_link(piece.toStdString())) return false;
    add_tracks_from_links(pieces);
    return true;
}

void StoreLinks::add_tracks_from_links(QStringList links) {
    if (links.isEmpty()) {
        explain(QStringLiteral("info"), QStringLiteral("No URLs provided"));
        return;
    }
    // The current results stay unless a link brings tracks to replace them.
    QStringList unrecognised;
    if (!keep_store_links(links, unrecognised)) return;
    // One playlist link among several sends the whole combined track list through the playlist
    // preview.
    const bool playlist_mode = std::any_of(links.begin(), links.end(), _is_playlist_link);
    status(QStringLiteral("Resolving URL tracks..."));
    resolve(links, QStringLiteral("URL resolve failed"),
            [this, playlist_mode, unrecognised](std::vector<json> tracks) {
                // This runs only after a successful resolve; a failed one shows its error notice
                // instead.
                if (!unrecognised.isEmpty())
                    explain(QStringLiteral("warn"), QStringLiteral("Skipped links not recognised: %1")
                                                        .arg(unrecognised.join(QStringLiteral(", "))));
                if (playlist_mode) {
                    _show_playlist_preview_from_url(tracks);
                } else if (tracks.empty()) {
                    explain(QStringLiteral("warn"), QStringLiteral("No tracks found at the link"));
                } else {
                    load(std::move(tracks), QStringLiteral("Loaded URL tracks"));
                }
            });
}

void StoreLinks::on_add_playlist_from_url() {
    QStringList links = _parse_urls_from_add_input();
    if (links.isEmpty()) {
        explain(QStringLiteral("info"), QStringLiteral("No URLs provided"));
        return;
    }
    // Links that are not playlists are dropped silently. The user is told only when none remains.
    links.removeIf([](const QString& link) { return !_is_playlist_link(link); });
    if (links.isEmpty()) {
        explain(QStringLiteral("info"),
                QStringLiteral("No playlist URLs found in input. Use Add Tracks from URL for other store links."));
        return;
    }
    status(QStringLiteral("Resolving playlist URL..."));
    resolve(links, QStringLiteral("Playlist resolve failed"),
            [this](std::vector<json> tracks) { _show_playlist_preview_from_url(tracks); });
}

void StoreLinks::_show_playlist_preview_from_url(const std::vector<json>& tracks) {
    if (tracks.empty()) {
        status(QStringLiteral("Playlist resolved but returned 0 tracks"));
        QMessageBox::information(services_.dialog_parent, QStringLiteral("Playlist Preview"),
                                 QStringLiteral("No tracks were found in this playlist URL."));
        return;
    }
    // Without a configuration, the setting's fallback decides whether the dialog is shown.
    const bool preview = services_.config ? services_.config->get_bool(settings::SHOW_PLAYLIST_PREVIEW_BEFORE_QUEUE)
                                          : settings::SHOW_PLAYLIST_PREVIEW_BEFORE_QUEUE.fallback;
    if (!preview) {
        load(tracks, QStringLiteral("Loaded playlist"));
        return;
    }
    std::optional<std::vector<json>> chosen;
    try {
        chosen = _prompt_playlist_track_selection(tracks);
    } catch (const std::exception& error) {
        status(QStringLiteral("Playlist preview failed: ") + QString::fromUtf8(error.what()));
        // When the dialog cannot be built, the user may still take every resolved track; Yes is
        // the default button.
        const auto answer = QMessageBox::question(
            services_.dialog_parent, QStringLiteral("Playlist Preview Failed"),
            QStringLiteral("Could not open preview dialog.\n\nLoad all resolved tracks into Search Results instead?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) load(tracks, QStringLiteral("Loaded playlist (no preview)"));
        return;
    }
    // nullopt means canceled or the dialog was destroyed. An empty vector means nothing was
    // checked, or no track survived cleaning.
    if (!chosen) {
        status(QStringLiteral("Playlist import canceled"));
    } else if (chosen->empty()) {
        status(QStringLiteral("No playlist tracks selected"));
    } else {
        load(std::move(*chosen), QStringLiteral("Loaded playlist selection"));
    }
}

std::optional<std::vector<json>> StoreLinks::_prompt_playlist_track_selection(const std::vector<json>& tracks) {
    std::vector<json> cleaned = playlist_cells::clean_tracks(tracks);
    // When cleaning leaves nothing, an empty list returns without any dialog, and the caller
    // reports that no tracks were selected.
    if (cleaned.empty()) return std::vector<json>{};
    // A window closed while the dialog waits deletes it with its children: the
    // pointer tells whether there is still a dialog to read and delete.
    QPointer<PlaylistPreviewDialog> dialog =
        new PlaylistPreviewDialog(std::move(cleaned), services_.keys, services_.track_icon, services_.dialog_parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // exec() runs a nested event loop until the dialog closes; show, raise and activate first
    // bring it to the front.
    const int outcome = dialog->exec();
    if (dialog.isNull()) return std::nullopt;
    std::optional<std::vector<json>> chosen;
    if (outcome == QDialog::Accepted) chosen = dialog->chosen_tracks();
    // The dialog is deleted here, since its parent would otherwise keep it alive until that window
    // goes.
    delete dialog.data();
    return chosen;
}

}  // namespace veltrano
