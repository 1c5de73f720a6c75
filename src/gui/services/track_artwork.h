#pragma once
// TrackArtwork: the covers of result rows, the preview and the Downloaded
// page. Images are fetched on the worker pool into a cache folder named by
// track id, decoded and scaled there, and turned into icons on the window's
// thread. A failed fetch is tried again a bounded number of times; after
// that (or when a track has no image source at all) the track keeps the
// default icon, and `art_settled` says so, so that no page waits for it.
//
// Worker-side operations are const and touch no widget; everything else runs
// on the window's thread. Jobs get copies of what they need, never this
// object: one deleted while its jobs run gets none of their results.
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class QLabel;

#include "gui/foundation/background_work.h"

namespace veltrano {


// What a prefetch hands back: the cache file and the decoded icon image.
// An empty path means the fetch gave nothing.
struct ArtResult {
    long long id = 0;
    QString path;
    QImage image;
    // The search it was for was replaced before the fetch started.
    bool dropped = false;
};

// The art folder under the temporary folder, readable by the user alone.
// When a folder of that path exists but is a link or belongs to someone
// else, a new private folder is made instead. Returns the folder to use.
QString prepare_private_cache_folder(const QString& temp_root, const QStringList& components);

class TrackArtwork : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_FETCH_ATTEMPTS = 3;
    static constexpr int ICON_PIXELS = 64;
    static constexpr double MAX_ASPECT = 1.6;
    static constexpr int RESULTS_PREFETCH_COUNT = 25;
    static constexpr int HISTORY_PREFETCH_COUNT = 40;

    // `work` may be null (tests of the pure parts); `web_base_url` completes
    // path-only track links, `web_domain` (host[:port]) bounds the pages read.
    TrackArtwork(QString cache_dir, BackgroundWork* work, std::string web_base_url, std::string web_domain,
                 QObject* parent = nullptr);

    const QString& cache_dir() const { return cache_dir_; }

    // --- worker side --------------------------------------------------------
    static std::string _extract_thumbnail_url(const nlohmann::json& track);
    std::string _extract_public_track_page_art_url(const nlohmann::json& track) const;
    // The og:image / twitter:image address of a page, or empty.
    static std::string art_url_from_page(const std::string& html);
    // Public-page address of a link field, or empty when it is not a track
    // page on the store's web host.
    std::string public_track_page_url(const std::string& link) const;
    std::optional<ArtResult> _prefetch_track_art(const nlohmann::json& track) const;
    std::optional<QString> _convert_image_to_png(const std::string& raw_bytes, long long tid) const;
    // The cache file of an id, in the lookup order .png .jpg .jpeg .webp; empty when none.
    QString cache_file(long long id) const;

    // --- window side ----------------------------------------------------------
    // A table cell's cover; never touches the disk. A cover not yet in memory
    // whose file is on disk is read and decoded on the pool (asked once) and
    // `art_arrived` tells when it is there; until then the default icon.
    QIcon icon_for_id(std::optional<long long> id);
    QIcon icon_for_track(const nlohmann::json& track);
    // The cover now, read from disk on this thread when needed: for a
    // single cover shown at once (the preview, a dialog's rows).
    QIcon _get_track_icon(const nlohmann::json& track);
    // A cell's cover is being read from disk.
    bool cover_loading(long long id) const { return loading_.contains(id); }
    QPixmap cover_pixmap(const nlohmann::json& track, int size);
    void _set_preview_cover(const nlohmann::json& track, QLabel* label);
    bool _track_art_ready(const nlohmann::json& track) const;
    bool icon_loaded(long long id) const { return icons_.contains(id); }
    static bool _has_art_source(const nlohmann::json& track);
    // Art is shown, or never will be: no source, or every attempt failed.
    bool art_settled(const nlohmann::json& track) const;
    // The same for a record known by its id and whether it has an art source.
    bool art_settled(std::optional<long long> id, bool has_art_source) const;
    // Cache files that were looked for and not found are remembered until
    // the track's next prefetch, or until this is called (a new search):
    // the console or another window may have written them since.
    void forget_missing_cache_files() { not_on_disk_.clear(); }
    // A new search replaced the results: their fetches not yet started are dropped.
    void drop_pending_result_fetches() { result_fetches_.drop_all(); }
    bool in_flight(long long id) const { return inflight_.contains(id); }
    int failed_attempts(long long id) const { return failures_.value(id, 0); }

    // Page prefetch: every track of the page whose icon is not loaded and
    // that can still get one, unless already in flight.
    void _schedule_visible_page_art_prefetch(const std::vector<nlohmann::json>& tracks);
    // Results-table prefetch: the first 25 tracks without a loaded icon.
    void prefetch_icons(const std::vector<nlohmann::json>& tracks);
    // Downloaded page: the first 40 payloads without art on disk.
    void _schedule_history_art_prefetch(const std::vector<nlohmann::json>& payloads);
    void _apply_prefetched_art(const ArtResult& result);

    QIcon default_icon() const { return default_icon_; }

signals:
    // Window's thread: a prefetch or a cell's cover read of this id reported
    // back; `loaded` when the icon is now in the cache.
    void art_arrived(long long id, bool loaded);

private:
    void submit_prefetch(const nlohmann::json& track, const QString& error_prefix,
                         std::optional<LatestOnly::Ticket> ticket = std::nullopt);
    // A cache file of the id exists: known from the start-up listing or an
    // earlier look, else looked up now unless an earlier look since the last
    // prefetch of the id found none.
    bool has_cache_file(long long id) const;
    QIcon load_icon_now(long long id);
    void request_cover_load(long long id);
    void apply_cover_load(long long id, const QImage& image);

    QString cache_dir_;
    BackgroundWork* work_;
    std::string web_base_url_;
    std::string web_domain_;
    QIcon default_icon_;
    QHash<long long, QIcon> icons_;
    mutable QSet<long long> on_disk_;
    mutable QSet<long long> not_on_disk_;
    QSet<long long> inflight_;
    QSet<long long> loading_;
    QHash<long long, int> failures_;
    LatestOnly result_fetches_;
};

}  // namespace veltrano
