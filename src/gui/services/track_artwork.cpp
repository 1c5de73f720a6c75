/*
 * Supplies cover icons for store tracks from a cache folder of files named by track id with one of
 * four image extensions. Prefetch jobs on the pool find a cover address in the track data or its
 * public page and download it. An image Qt cannot decode is converted to PNG with ffmpeg, and any
 * image too wide for a cover is rejected. On the window thread, sets of ids record decoded icons,
 * files known on disk or known absent, prefetches and disk loads in flight, and failure counts.
 * `art_arrived` reports each result. The worker-side helpers take only copied values.
 */
#include "gui/services/track_artwork.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPixmap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStyle>
#include <QUrl>

#include <chrono>

#include "api/http_session.h"
#include "api/track_record.h"
#include "config/constants.h"
#include "downloader/cover_art.h"
#include "gui/foundation/background_work.h"
#include "platform/child_process.h"
#include "text.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltrano {

namespace {

using Json = nlohmann::json;

// The lookup order is this order, and the first extension whose file exists wins.
const char* const EXTENSIONS[] = {".png", ".jpg", ".jpeg", ".webp"};

std::string text_of(const Json* node) {
    return node && node->is_string() ? node->get<std::string>() : std::string();
}

// The search resumes past the inserted text, so a size is never rescanned. For example,
// "a/{w}x{h}/b" with "180x180" gives "a/180x180/b".
std::string replace_size(std::string text, const std::string& size) {
    const std::string token = "{w}x{h}";
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + size.size()))
        text.replace(at, token.size(), size);
    return text;
}

// "/image_size/500x500/rest" -> "/image_size/180x180/rest", when the segment
// appears once and has something after it.
std::string square_image_address(const std::string& address) {
    const std::string marker = "/image_size/";
    const std::size_t at = address.find(marker);
    // A second "/image_size/" makes the address ambiguous, so it is returned unchanged.
    if (at == std::string::npos || address.find(marker, at + 1) != std::string::npos) return address;
    const std::string after = address.substr(at + marker.size());
    const std::size_t slash = after.find('/');
    // For example, "…/image_size/500x500" with nothing after the size stays as it is.
    if (slash == std::string::npos) return address;
    return address.substr(0, at) + "/image_size/180x180/" + after.substr(slash + 1);
}

// Decodes an image file; a null image when it cannot be decoded.
QImage read_image(const QString& path) {
    QImageReader reader(path);
    // Applies the orientation stored in the image metadata, so rotated photos come out upright.
    reader.setAutoTransform(true);
    return reader.read();
}

// A decoded image as a cover icon; nullopt when it is no cover shape.
std::optional<QImage> cover_of(const QImage& image) {
    if (image.isNull() || image.height() <= 0) return std::nullopt;
    // A width above MAX_ASPECT times the height counts as a banner, not a cover.
    if (image.width() > TrackArtwork::MAX_ASPECT * image.height()) return std::nullopt;
    // KeepAspectRatio scales the longer side to ICON_PIXELS.
    return image.scaled(TrackArtwork::ICON_PIXELS, TrackArtwork::ICON_PIXELS, Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

// Loads an image file; nullopt when it does not load or is no cover shape.
std::optional<QImage> load_cover(const QString& path) { return cover_of(read_image(path)); }

bool write_atomically(const QString& path, const std::string& bytes) {
    // QSaveFile writes to a temporary file and renames it only on `commit`, so a failed write
    // leaves any earlier file at `path` untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return file.commit();
}

std::optional<long long> positive_id(const Json& track) { return track::id(track); }

// --- worker side: values only, so a job never needs its TrackArtwork ------------

QString cache_file_in(const QString& cache_dir, long long id) {
    const QDir dir(cache_dir);
    // Returns the first existing file in EXTENSIONS order, or an empty string when none exists.
    for (const char* ext : EXTENSIONS) {
        const QString path = dir.filePath(QString::number(id) + QLatin1String(ext));
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

std::optional<QString> convert_image_to_png(const QString& cache_dir, const std::string& raw_bytes, long long tid) {
    const QDir dir(cache_dir);
    // The raw bytes sit next to the target PNG and are removed at the end, whether or not the
    // conversion succeeds.
    const QString raw = dir.filePath(QString::number(tid) + QStringLiteral(".raw"));
    const QString png = dir.filePath(QString::number(tid) + QStringLiteral(".png"));
    std::optional<QString> out;
    try {
        if (write_atomically(raw, raw_bytes)) {
            ChildProcess child({"ffmpeg", "-y", "-i", QFile::encodeName(raw).toStdString(),
                                QFile::encodeName(png).toStdString(), "-loglevel", "error"});
            std::optional<int> code = child.wait_for(std::chrono::seconds(15));
            // No exit code within 15 s means ffmpeg is still running, so it is ended with a 500 ms
            // grace period and no output is returned.
            if (!code) child.end(std::chrono::milliseconds(500));
            if (code && *code == 0 && QFileInfo::exists(png)) out = png;
        }
    } catch (...) {
        out.reset();
    }
    QFile::remove(raw);
    return out;
}

std::optional<ArtResult> prefetch_track_art(const QString& cache_dir, const StorePages& pages, const Json& track) {
    const auto id = positive_id(track);
    if (!id) return std::nullopt;
    // A cached file that decodes as a cover shape is used without the network.
    if (const QString existing = cache_file_in(cache_dir, *id); !existing.isEmpty()) {
        if (auto image = load_cover(existing)) return ArtResult{*id, existing, *image};
        QFile::remove(existing);  // unreadable or a banner: fetched again below
    }
    std::string address = TrackArtwork::_extract_thumbnail_url(track);
    if (address.empty()) address = _public_track_page_art_url(track, pages);
    if (address.rfind("//", 0) == 0) address = "https:" + address;
    // Only web addresses are fetched, and without the store session's
    // headers: the address comes from store data and may name any host.
    if (!is_web_address(address)) return std::nullopt;
    try {
        HttpRequest request;
        request.url = address;
        request.timeout = std::chrono::seconds(15);
        request.headers = {{"Accept", "image/jpeg,image/png,*/*"}, {"User-Agent", USER_AGENT}};
        const HttpResponse response = plain_http_request(request);
        // A non-2xx status or an empty body means no cover.
        if (response.status < 200 || response.status >= 300 || response.body.empty()) return std::nullopt;
        const std::string type = to_lower_ascii(response.header("Content-Type"));
        // The extension comes from the lowercased Content-Type and defaults to ".jpg". For
        // example, "image/WebP" gives ".webp".
        const char* ext = ".jpg";
        if (type.find("png") != std::string::npos) ext = ".png";
        else if (type.find("webp") != std::string::npos) ext = ".webp";
        const QString path = QDir(cache_dir).filePath(QString::number(*id) + QLatin1String(ext));
        if (!write_atomically(path, response.body)) return std::nullopt;
        // A header Qt recognises does not mean the image decodes: only a
        // failed decode is converted.
        const QImage decoded = read_image(path);
        if (decoded.isNull()) {
            // The original bytes are converted. Since ".png" comes first in EXTENSIONS, later
            // lookups find the converted file before the undecodable one.
            const auto png = convert_image_to_png(cache_dir, response.body, *id);
            if (!png) return std::nullopt;
            if (auto image = load_cover(*png)) return ArtResult{*id, *png, *image};
            QFile::remove(*png);
            return std::nullopt;
        }
        if (auto image = cover_of(decoded)) return ArtResult{*id, path, *image};
        QFile::remove(path);  // too wide to be a cover
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// On POSIX, walks `components` under `temp_root` and creates each folder with mode 0700. lstat
// does not follow symlinks, so a symlink fails the directory test. Each folder must be a directory
// owned by the effective user. Any failure falls back to a fresh mkdtemp folder, or an empty
// string if that fails too. On Windows the path is only created, with no checks.
QString prepare_private_cache_folder(const QString& temp_root, const QStringList& components) {
    QString path = temp_root;
#ifndef _WIN32
    bool safe = true;
    for (const QString& part : components) {
        path = QDir(path).filePath(part);
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0) {
            // mkdir can fail because the folder appeared meanwhile. A successful lstat then lets
            // the ownership checks below decide.
            if (::mkdir(native.constData(), 0700) != 0 && ::lstat(native.constData(), &info) != 0) {
                safe = false;
                break;
            }
            // A new folder is stat'ed again so that `info` describes it.
            if (::lstat(native.constData(), &info) != 0) {
                safe = false;
                break;
            }
        }
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            safe = false;
            break;
        }
        // For example, mode 0755 gives 0755 & 0077 = 055, so the folder is narrowed to 0700.
        if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
            safe = false;
            break;
        }
    }
    if (safe) return path;
    // Someone else holds the shared name: a folder of our own for this run.
    QByteArray pattern = QFile::encodeName(QDir(temp_root).filePath(QStringLiteral("VeltranoCLI-art-XXXXXX")));
    // mkdtemp replaces the XXXXXX in `pattern` in place and creates the folder with mode 0700.
    if (::mkdtemp(pattern.data()) != nullptr) return QFile::decodeName(pattern);
    return {};
#else
    for (const QString& part : components) path = QDir(path).filePath(part);
    QDir().mkpath(path);
    return path;
#endif
}

// The web domain is stored lowercased so comparisons with it ignore case.
TrackArtwork::TrackArtwork(QString cache_dir, BackgroundWork* work, std::string web_base_url,
                           std::string web_domain, QObject* parent)
    : QObject(parent),
      cache_dir_(std::move(cache_dir)),
      work_(work),
      web_base_url_(std::move(web_base_url)),
      web_domain_(to_lower_ascii(std::move(web_domain))) {
    default_icon_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    // One listing now instead of a file lookup per row and paint.
    const QStringList names = QDir(cache_dir_).entryList(QDir::Files);
    // For example, "123.JPG" adds id 123, while "123.raw", "abc.png" and "1.2.png" are skipped:
    // the last because its complete base name "1.2" is no integer.
    for (const QString& name : names) {
        const QFileInfo info(name);
        const QString suffix = QLatin1Char('.') + info.suffix().toLower();
        bool ok = false;
        const long long id = info.completeBaseName().toLongLong(&ok);
        if (!ok) continue;
        for (const char* ext : EXTENSIONS)
            if (suffix == QLatin1String(ext)) on_disk_.insert(id);
    }
}

// --- worker side ------------------------------------------------------------

std::string TrackArtwork::_extract_thumbnail_url(const Json& track) {
    // Tries the release's image first, then an images map, then the track's own image, and returns
    // the first non-empty address.
    const Json& release = track::release(track);
    // 1. The square release image.
    if (const Json* image = track::member(release, "image")) {
        if (image->is_object()) {
            const std::string dynamic = text_of(track::member(*image, "dynamic_uri"));
            // A templated address gets a square 180x180 size; for example, ".../{w}x{h}/a.jpg"
            // becomes ".../180x180/a.jpg".
            if (!dynamic.empty()) return replace_size(dynamic, "180x180");
            const std::string uri = text_of(track::member(*image, "uri"));
            if (!uri.empty()) return square_image_address(uri);
        } else if (const std::string direct = text_of(image); !direct.empty()) {
            return square_image_address(direct);
        }
    }
    // 2. The images map of the release, else of the track.
    const Json* images = track::member(release, "images");
    if (!images) images = track::member(track, "images");
    if (images && images->is_object()) {
        // Smaller sizes are preferred: the first size with a non-empty address wins.
        for (const char* size : {"small", "medium", "large"}) {
            const Json* node = track::member(*images, size);
            if (!node) continue;
            if (node->is_object()) {
                if (const std::string url = text_of(track::member(*node, "url")); !url.empty()) return url;
            } else if (const std::string direct = text_of(node); !direct.empty()) {
                return direct;
            }
        }
        // The templated address is used only when no named size gave one, and it is sized 95x95.
        if (const std::string dynamic = text_of(track::member(*images, "dynamic")); !dynamic.empty())
            return replace_size(dynamic, "95x95");
    }
    // 3. The track's own image.
    if (const Json* image = track::member(track, "image")) {
        if (image->is_object()) {
            // For the track's own image, the plain uri is preferred over the templated one, the
            // reverse of the release image.
            if (const std::string uri = text_of(track::member(*image, "uri")); !uri.empty()) return uri;
            if (const std::string dynamic = text_of(track::member(*image, "dynamic_uri")); !dynamic.empty())
                return replace_size(dynamic, "95x95");
        } else if (const std::string direct = text_of(image); !direct.empty()) {
            return direct;
        }
    }
    return {};
}

// The engine reads the same pages for the cover it embeds: one reading of them.
std::string TrackArtwork::public_track_page_url(const std::string& link) const {
    // The pages are built from the stored base URL and domain on each call.
    return _public_track_page_url(link, StorePages{web_base_url_, web_domain_});
}

std::string TrackArtwork::art_url_from_page(const std::string& html) { return _art_url_from_page(html); }

std::string TrackArtwork::_extract_public_track_page_art_url(const Json& track) const {
    return _public_track_page_art_url(track, StorePages{web_base_url_, web_domain_});
}

QString TrackArtwork::cache_file(long long id) const { return cache_file_in(cache_dir_, id); }

std::optional<QString> TrackArtwork::_convert_image_to_png(const std::string& raw_bytes, long long tid) const {
    return convert_image_to_png(cache_dir_, raw_bytes, tid);
}

std::optional<ArtResult> TrackArtwork::_prefetch_track_art(const Json& track) const {
    return prefetch_track_art(cache_dir_, StorePages{web_base_url_, web_domain_}, track);
}

// --- window side ----------------------------------------------------------------

QIcon TrackArtwork::icon_for_id(std::optional<long long> id) {
    // Returns at once in every case. Without an id or a known file the default icon is shown and
    // nothing is fetched. Without a worker pool the file is decoded here. Otherwise a disk load is
    // queued and `art_arrived` follows.
    if (!id) return default_icon_;
    if (const auto found = icons_.constFind(*id); found != icons_.cend()) return *found;
    if (!on_disk_.contains(*id)) return default_icon_;
    if (!work_) return load_icon_now(*id);
    // A prefetch in flight reads the file itself.
    if (!inflight_.contains(*id)) request_cover_load(*id);
    return default_icon_;
}

QIcon TrackArtwork::icon_for_track(const Json& track) { return icon_for_id(positive_id(track)); }

QIcon TrackArtwork::load_icon_now(long long id) {
    const QString path = cache_file(id);
    if (!path.isEmpty()) {
        if (auto image = load_cover(path)) {
            QIcon icon(QPixmap::fromImage(*image));
            icons_.insert(id, icon);
            return icon;
        }
        // An unreadable or too-wide file is deleted and forgotten, so a later prefetch can fetch
        // it again.
        QFile::remove(path);
    }
    on_disk_.remove(id);
    return default_icon_;
}

void TrackArtwork::request_cover_load(long long id) {
    // `loading_` keeps one disk load per id in flight.
    if (loading_.contains(id)) return;
    loading_.insert(id);
    const QString dir = cache_dir_;
    work_->submit_typed(
        this,
        [dir, id] {
            const QDir folder(dir);
            // Only the first existing extension is tried; after deleting a bad file the loop stops
            // and yields a null image.
            for (const char* ext : EXTENSIONS) {
                const QString path = folder.filePath(QString::number(id) + QLatin1String(ext));
                if (!QFileInfo::exists(path)) continue;
                if (auto image = load_cover(path)) return *image;
                QFile::remove(path);  // unreadable or a banner: a prefetch fetches it again
                break;
            }
            return QImage();
        },
        [self = QPointer<TrackArtwork>(this), id](const QImage& image) {
            if (self) self->apply_cover_load(id, image);
        },
        QStringLiteral("Art load failed"),
        [self = QPointer<TrackArtwork>(this), id](const QString&) {
            if (self) self->apply_cover_load(id, QImage());
        });
}

void TrackArtwork::apply_cover_load(long long id, const QImage& image) {
    loading_.remove(id);
    // A prefetch may have brought the cover meanwhile.
    if (icons_.contains(id)) return;
    if (image.isNull()) {
        // Forgetting the file stops `icon_for_id` from queueing further loads for this id.
        on_disk_.remove(id);
        emit art_arrived(id, false);
        return;
    }
    icons_.insert(id, QIcon(QPixmap::fromImage(image)));
    emit art_arrived(id, true);
}

// The synchronous counterpart of `icon_for_id`: it decodes on this thread and never queues a load.
QIcon TrackArtwork::_get_track_icon(const Json& track) {
    const auto id = positive_id(track);
    if (!id) return default_icon_;
    if (const auto found = icons_.constFind(*id); found != icons_.cend()) return *found;
    if (!on_disk_.contains(*id)) return default_icon_;
    return load_icon_now(*id);
}

QPixmap TrackArtwork::cover_pixmap(const Json& track, int size) {
    if (const auto id = positive_id(track)) {
        if (const QString path = cache_file(*id); !path.isEmpty()) {
            // Reads the file at full size rather than the cached ICON_PIXELS icon, so a larger
            // `size` keeps its detail. The aspect test matches `cover_of`.
            QImage image(path);
            if (!image.isNull() && image.height() > 0 && image.width() <= MAX_ASPECT * image.height())
                return QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    QPixmap pixmap = _get_track_icon(track).pixmap(size, size);
    // A null icon pixmap falls back to the default icon at the same size.
    return pixmap.isNull() ? default_icon_.pixmap(size, size) : pixmap;
}

void TrackArtwork::_set_preview_cover(const Json& track, QLabel* label) {
    if (label) label->setPixmap(cover_pixmap(track, 72));
}

// Remembers both answers. A miss stays in `not_on_disk_` until `_track_art_ready` or
// `submit_prefetch` clears it.
bool TrackArtwork::has_cache_file(long long id) const {
    if (on_disk_.contains(id)) return true;
    if (not_on_disk_.contains(id)) return false;
    if (cache_file(id).isEmpty()) {
        not_on_disk_.insert(id);
        return false;
    }
    on_disk_.insert(id);
    return true;
}

bool TrackArtwork::_track_art_ready(const Json& track) const {
    const auto id = positive_id(track);
    if (!id) return false;
    if (icons_.contains(*id) || on_disk_.contains(*id)) return true;
    // A fresh look, whatever an earlier one found.
    not_on_disk_.remove(*id);
    return has_cache_file(*id);
}

bool TrackArtwork::_has_art_source(const Json& track) {
    // Besides a thumbnail, any of these link fields counts as a source once its whitespace is
    // trimmed.
    if (!_extract_thumbnail_url(track).empty()) return true;
    for (const char* field : {"source_url", "track_url", "url", "href"})
        if (!trim(text_of(track::member(track, field))).empty()) return true;
    return false;
}

bool TrackArtwork::art_settled(const Json& track) const {
    const auto id = positive_id(track);
    // The source test runs only when there is an id.
    return art_settled(id, id && _has_art_source(track));
}

// "Settled" means no more work is expected for the row. A decoded icon, or a retry limit reached,
// settles it, and a prefetch in flight does not.
bool TrackArtwork::art_settled(std::optional<long long> id, bool has_art_source) const {
    if (!id) return true;
    if (icons_.contains(*id)) return true;
    if (inflight_.contains(*id)) return false;
    // Before the file test: an unreadable file stays on disk after a failed
    // conversion and must not hold the row forever.
    if (failures_.value(*id, 0) >= MAX_FETCH_ATTEMPTS) return true;
    // With a source the prefetch looks for the file itself, off this thread.
    if (has_art_source) return false;
    // Without a source nothing can be fetched, so the row is settled only when there is no file
    // left to load.
    return !has_cache_file(*id);  // a file loads without the network
}

void TrackArtwork::submit_prefetch(const Json& track, const QString& error_prefix,
                                   std::optional<LatestOnly::Ticket> ticket) {
    const auto id = positive_id(track);
    // Without an id or a pool nothing is queued and no in-flight mark is set.
    if (!id || !work_) return;
    inflight_.insert(*id);
    // The prefetch looks at the disk itself, so an earlier miss must not stick.
    not_on_disk_.remove(*id);
    // The job gets copies: this object may be gone before it ends, and then
    // its result goes nowhere. The ticket stays in the job, not the receiver:
    // a dropped fetch must still come back to clear its in-flight mark.
    work_->submit_bulk(
        this,
        [cache_dir = cache_dir_, pages = StorePages{web_base_url_, web_domain_}, track, id = *id,
         ticket = std::move(ticket)] {
            // A ticket that is no longer current makes the job return a dropped result without
            // touching disk or network.
            if (ticket && !ticket->current()) return ArtResult{id, {}, {}, true};
            auto result = prefetch_track_art(cache_dir, pages, track);
            // A failure returns an empty path, which `_apply_prefetched_art` counts as a failed
            // attempt.
            return result ? *result : ArtResult{id, {}, {}};
        },
        [this](const ArtResult& result) { _apply_prefetched_art(result); }, error_prefix);
}

void TrackArtwork::_schedule_visible_page_art_prefetch(const std::vector<Json>& tracks) {
    for (const Json& track : tracks) {
        const auto id = positive_id(track);
        if (!id || icons_.contains(*id) || inflight_.contains(*id) || art_settled(track)) continue;
        // Each job carries the current ticket from `result_fetches_`.
        submit_prefetch(track, QStringLiteral("Art load failed"), result_fetches_.current());
    }
}

void TrackArtwork::prefetch_icons(const std::vector<Json>& tracks) {
    // Only the first RESULTS_PREFETCH_COUNT tracks are considered.
    const std::size_t count = std::min<std::size_t>(tracks.size(), RESULTS_PREFETCH_COUNT);
    for (std::size_t i = 0; i < count; ++i) {
        const auto id = positive_id(tracks[i]);
        if (!id || icons_.contains(*id) || inflight_.contains(*id) || art_settled(tracks[i])) continue;
        submit_prefetch(tracks[i], QStringLiteral("Art load failed"), result_fetches_.current());
    }
}

void TrackArtwork::_schedule_history_art_prefetch(const std::vector<Json>& payloads) {
    const std::size_t count = std::min<std::size_t>(payloads.size(), HISTORY_PREFETCH_COUNT);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& track = payloads[i];
        const auto id = positive_id(track);
        // History entries are checked directly against disk and the retry limit instead of
        // `art_settled`. They carry no ticket, so their jobs are never dropped.
        if (!id || *id <= 0 || icons_.contains(*id) || has_cache_file(*id) || inflight_.contains(*id)) continue;
        if (failures_.value(*id, 0) >= MAX_FETCH_ATTEMPTS) continue;
        // A present "image" member of any value counts as a link here, while the two URL fields
        // must be non-empty strings.
        const bool has_link = !text_of(track::member(track, "source_url")).empty() ||
                              !text_of(track::member(track, "track_url")).empty() || track::member(track, "image");
        if (!has_link) continue;
        submit_prefetch(track, QStringLiteral("History art load failed"));
    }
}

void TrackArtwork::_apply_prefetched_art(const ArtResult& result) {
    // A dropped result only clears the in-flight mark: no failure is counted and no signal is
    // sent.
    if (result.dropped) {
        inflight_.remove(result.id);
        return;
    }
    bool loaded = false;
    if (!result.path.isEmpty()) {
        QImage image = result.image;
        // A result with a path but no image is decoded here from the file.
        if (image.isNull()) image = load_cover(result.path).value_or(QImage());
        if (!image.isNull()) {
            icons_.insert(result.id, QIcon(QPixmap::fromImage(image)));
            on_disk_.insert(result.id);
            // A success resets the count, so later failures start again from zero.
            failures_.remove(result.id);
            loaded = true;
        }
    }
    if (!loaded) {
        on_disk_.remove(result.id);
        // Once this reaches MAX_FETCH_ATTEMPTS, `art_settled` reports the row settled and the
        // history prefetch skips it.
        failures_[result.id] += 1;
    }
    inflight_.remove(result.id);
    // Sent for both outcomes so rows can stop waiting.
    emit art_arrived(result.id, loaded);
}

}  // namespace veltrano
