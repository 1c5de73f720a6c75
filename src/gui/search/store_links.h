#pragma once
// StoreLinks: the link strip of the Search page. Resolves pasted store links
// into tracks on the pool and hands them to the results, through the track
// selection dialog for playlist links. Window's thread only.
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "gui/search/link_playlist_files.h"
#include "gui/search/playlist_preview_dialog.h"
#include "gui/foundation/background_work.h"

class QLineEdit;
class QWidget;

namespace veltrano {

class ConfigManager;
class VeltranoAPI;

struct StoreLinkServices {
    VeltranoAPI* api = nullptr;
    ConfigManager* config = nullptr;
    SubmitHook submit;
    std::function<void(const QString&)> set_status;
    // Replaces the Search page's results with these tracks; the text prefixes its status line.
    std::function<void(std::vector<nlohmann::json>, QString)> show_tracks_in_search_results;
    std::function<QIcon(const nlohmann::json&)> track_icon;
    // A notice the user sees (level "info", "warn" or "error"): why nothing happened.
    std::function<void(const QString& level, const QString& title, const QString& detail)> notify;
    KeyNotationHooks keys;
    // Parent of the dialog and the message boxes.
    QWidget* dialog_parent = nullptr;
};

class StoreLinks : public QObject {
    Q_OBJECT
public:
    StoreLinks(QLineEdit* url_add_input, StoreLinkServices services, QObject* parent = nullptr);

    static bool _is_playlist_link(const QString& link);
    QStringList _parse_urls_from_add_input() const;

    void on_add_tracks_from_url();
    // "Add Tracks from URL" for links from elsewhere (a drop, another start);
    // the input keeps what the user typed.
    void add_tracks_from_links(QStringList links);
    // Text made only of store links (the search box's) runs as links: true.
    // Anything else is left to the caller.
    bool add_tracks_if_store_links(const QString& text);
    void on_add_playlist_from_url();
    void _show_playlist_preview_from_url(const std::vector<nlohmann::json>& tracks);
    // The checked tracks in table order; nullopt when the user cancels.
    // Throws when the dialog cannot be built.
    std::optional<std::vector<nlohmann::json>> _prompt_playlist_track_selection(
        const std::vector<nlohmann::json>& tracks);

    // The playlist files of playlist, release and chart links (null without a configuration).
    LinkPlaylistFiles* playlist_files = nullptr;
    // The name a playlist file of the link gets: the store's name of the
    // playlist, release or chart, else the link's own words. Empty for other links.
    static QString _link_listing_title(VeltranoAPI& api, const std::string& url);

private:
    void status(const QString& text) const;
    // The status line and a notice, for a press that changes nothing.
    // `text` goes to the status line; `shown` (when given) is the notice's wording of it.
    void explain(const QString& level, const QString& text, const QString& shown = QString()) const;
    // Splits off the links the store client cannot follow; says so when none is left.
    bool keep_store_links(QStringList& links, QStringList& unrecognised) const;
    void load(std::vector<nlohmann::json> tracks, const QString& status_prefix);
    void resolve(const QStringList& links, const QString& error_prefix,
                 std::function<void(std::vector<nlohmann::json>)> done);

    QLineEdit* input_;
    StoreLinkServices services_;
    // The listings of the run whose tracks are about to be loaded.
    std::vector<LinkPlaylistFiles::Listing> resolved_listings_;
};

}  // namespace veltrano
