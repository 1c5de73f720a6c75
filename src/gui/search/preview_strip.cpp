/*
 * Builds the player strip's widgets and drives the preview of the results table's current row. A
 * single-shot timer delays filling the strip after a row change; _apply_track_selection then shows
 * the track's texts, cover and a cached or newly requested waveform, and records shown_track_id_.
 * Play looks up a playable address on the window's pool (download location, then the shared URL
 * cache, then the store's preview URL), and _on_play_resolved starts the player back on the
 * window's thread. Waveform builds also run on the pool. Their results fill _waveform_cache and
 * reach the widget only while they match shown_track_id_ and are that track's latest request.
 * attach supplies the hooks all of this calls.
 */
#include "gui/foundation/style/style_sheet.h"
#include "gui/search/preview_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "config/constants.h"
#include "gui/media/qt_preview_player.h"
#include "gui/media/waveform_builder.h"
#include "gui/foundation/store_error_text.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/widgets/elided_label.h"
#include "gui/widgets/waveform_widget.h"
#include "text.h"

namespace veltrano {
namespace {

using nlohmann::json;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Artists text of the strip: names joined with ", ", "-" when there are none.
QString strip_artists_text(const json& track) {
    const QString joined = qs(track::artists_text(track));
    return joined.isEmpty() ? QStringLiteral("-") : joined;
}

// Text of the member when the track has it, else the fallback; a track without mix_name, for
// instance, is titled "Name (Original Mix)".
QString member_or(const json& track, const char* key, const QString& fallback) {
    return track::member(track, key) ? qs(track::text(track, key)) : fallback;
}

}  // namespace

PreviewStrip::PreviewStrip(QWidget* parent)
    : QFrame(parent), _preview_url_cache(std::make_shared<PreviewUrlCache>()) {
    setObjectName(QStringLiteral("playerStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    preview_cover_lbl = new QLabel(this);
    preview_cover_lbl->setObjectName(QStringLiteral("playerCover"));
    preview_cover_lbl->setFixedSize(56, 56);
    preview_cover_lbl->setScaledContents(true);
    row->addWidget(preview_cover_lbl, 0, Qt::AlignVCenter);

    auto* text_column = new QVBoxLayout;
    // The column's width comes from its stretch alone and long texts elide: sized by
    // their text, a 300-character title or an error line squeezed the waveform and
    // made it jump with every track.
    preview_title_lbl = new ElidedLabel(QStringLiteral("No track selected"), this);
    preview_meta_lbl = new ElidedLabel(QStringLiteral("-"), this);
    preview_meta_lbl->setObjectName(QStringLiteral("mutedLabel"));
    for (QLabel* label : {preview_title_lbl, preview_meta_lbl})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_column->addWidget(preview_title_lbl);
    text_column->addWidget(preview_meta_lbl);
    // Stretch 2 here against 6 for the waveform splits the spare width 2:6, so the texts get a
    // quarter and the waveform three quarters, whatever the texts say.
    row->addLayout(text_column, 2);

    preview_waveform = new WaveformWidget(this);
    // Equal minimum and maximum fix the waveform's height at 50 pixels, so the strip's height does
    // not change between tracks.
    preview_waveform->setMinimumHeight(50);
    preview_waveform->setMaximumHeight(50);
    row->addWidget(preview_waveform, 6, Qt::AlignVCenter);

    preview_time_lbl = new QLabel(QStringLiteral("0:00 / 0:00"), this);
    row->addWidget(preview_time_lbl, 0, Qt::AlignVCenter);
    play_btn = new QPushButton(QStringLiteral("Play"), this);
    play_btn->setObjectName(QStringLiteral("playStopBtn"));
    play_btn->setMinimumWidth(96);
    play_btn->setIcon(lucide_icon(QStringLiteral("play"), QStringLiteral("#ffffff"), 16));
    play_btn->setIconSize(QSize(16, 16));
    // The "playing" property is read by the style sheet; _set_play_button_state keeps it in step
    // with the text and icon.
    play_btn->setProperty("playing", false);
    row->addWidget(play_btn, 0, Qt::AlignVCenter);
    vol_slider = new QSlider(Qt::Horizontal, this);
    vol_slider->setRange(0, 100);
    vol_slider->setValue(100);
    vol_slider->setFixedWidth(86);
    row->addWidget(vol_slider, 0, Qt::AlignVCenter);
    vol_lbl = new QLabel(QStringLiteral("100%"), this);
    row->addWidget(vol_lbl, 0, Qt::AlignVCenter);

    preview_cover_lbl->setPixmap(default_track_icon().pixmap(72, 72));
    play_btn->setToolTip(QStringLiteral("Plays or stops the preview of the selected track"));
    vol_slider->setAccessibleName(QStringLiteral("Preview volume"));
    vol_slider->setToolTip(QStringLiteral("Volume of the preview"));
    preview_waveform->setAccessibleName(QStringLiteral("Preview waveform"));
    preview_waveform->setToolTip(QStringLiteral("Click to move the preview to that point"));

    // The state callback keeps the button in line with the player itself, including stops that did
    // not come from the button, such as the end of the sample.
    player = new QtPreviewPlayer({}, [this](QMediaPlayer::PlaybackState state) { _on_player_state_changed(state); },
                                 this);
    player->on_error = [this](const QString& detail) { _on_player_error(detail); };
    // Each selection change restarts this timer, so a fast run of row changes fills the strip only
    // once, after the last of them.
    _selection_timer = new QTimer(this);
    _selection_timer->setSingleShot(true);
    connect(_selection_timer, &QTimer::timeout, this, &PreviewStrip::_apply_track_selection);

    connect(play_btn, &QPushButton::clicked, this, &PreviewStrip::on_play);
    connect(vol_slider, &QSlider::valueChanged, this, &PreviewStrip::on_volume_changed);
    connect(preview_waveform, &WaveformWidget::seekRequested, this,
            [this](float ratio) { on_waveform_seek(static_cast<double>(ratio)); });
}

PreviewStrip::~PreviewStrip() = default;

// Without an api, builder_ stays null and each waveform job returns an empty list, which is then
// cached as a failure for that id.
void PreviewStrip::attach(PreviewServices services) {
    services_ = std::move(services);
    player->on_event = services_.log;
    if (services_.api)
        builder_ = std::make_shared<WaveformBuilder>(*services_.api, _preview_url_cache,
                                                     services_.cache_dir.toStdString());
}

QIcon PreviewStrip::default_track_icon() const { return style()->standardIcon(QStyle::SP_FileIcon); }

// Without a set_status hook the text is dropped.
void PreviewStrip::status(const QString& text) const {
    if (services_.set_status) services_.set_status(text);
}

// --- selection and display ------------------------------------------------------

void PreviewStrip::on_track_selected() { _selection_timer->start(SELECTION_DELAY_MS); }

// Gives nullopt when there is no hook, no current row, or the row's JSON is not an object, so
// callers only ever read members of an object.
std::optional<json> PreviewStrip::_selected_track() const {
    if (!services_.selected_track) return std::nullopt;
    std::optional<json> track = services_.selected_track();
    if (track && !track->is_object()) return std::nullopt;
    return track;
}

void PreviewStrip::_apply_track_selection() {
    const std::optional<json> selected = _selected_track();
    if (!selected) {
        _clear_preview(QStringLiteral("No track selected"));
        return;
    }
    const json& track = *selected;
    const QString artists = strip_artists_text(track);
    // A track without bpm shows "-" in the meta line.
    const QString bpm = track::member(track, "bpm") ? qs(track::text(track, "bpm")) : QStringLiteral("-");
    QString key;
    // The hook gives the window's chosen key notation; without it the plain key name is shown, and
    // "-" when that is empty.
    if (services_.track_key_display) {
        key = services_.track_key_display(track);
    } else {
        key = track::member(track, "key") ? qs(track::key_name(track)) : QString();
        if (key.isEmpty()) key = QStringLiteral("-");
    }
    preview_title_lbl->setText(QStringLiteral("%1 (%2)").arg(member_or(track, "name", QStringLiteral("Unknown")),
                                                             member_or(track, "mix_name", QStringLiteral("Original Mix"))));
    // Kept apart from the label so an error message that takes the meta line's place can later be
    // replaced by the track's own texts.
    shown_meta_text_ = QStringLiteral("%1 | %2 BPM | %3").arg(artists, bpm, key);
    _show_meta(shown_meta_text_);
    _set_preview_cover(track);

    _current_preview_duration_ms = track::length_ms(track);
    preview_time_lbl->setText(QStringLiteral("0:00 / ") + _format_ms(_current_preview_duration_ms));

    // Set before any waveform request, so a build that finishes later can be checked against the
    // track now shown.
    const std::optional<long long> id = track::id(track);
    shown_track_id_ = id;
    if (!id) {
        preview_waveform->clear(QStringLiteral("No waveform available"));
        return;
    }
    // An empty cached list records an earlier failed build: it is shown as unavailable and not
    // requested again.
    if (const auto cached = _waveform_cache.find(*id); cached != _waveform_cache.end()) {
        if (cached->second.empty()) {
            preview_waveform->clear(QStringLiteral("Waveform unavailable"));
        } else {
            preview_waveform->set_waveform(cached->second, QStringLiteral("Ready"));
            preview_waveform->set_progress(0.0);
        }
    } else {
        preview_waveform->clear(QStringLiteral("Loading waveform..."));
        _request_waveform(track);
    }
    if (services_.prefetch_track_art) services_.prefetch_track_art(track);
}

// Resetting both ids makes _update_preview_playhead return early and stops late waveform results
// from being drawn under the hint.
void PreviewStrip::_clear_preview(const QString& hint) {
    preview_title_lbl->setText(hint);
    shown_meta_text_ = QStringLiteral("-");
    _show_meta(shown_meta_text_);
    preview_time_lbl->setText(QStringLiteral("0:00 / 0:00"));
    preview_waveform->clear(hint);
    preview_cover_lbl->setPixmap(default_track_icon().pixmap(72, 72));
    shown_track_id_.reset();
    _current_preview_track_id.reset();
    _current_preview_duration_ms = 0;
}

// Passing fault false also clears an earlier error colour, since the property is set on every
// call.
void PreviewStrip::_show_meta(const QString& text, bool fault) {
    set_style_property(preview_meta_lbl, "previewFault", fault);
    preview_meta_lbl->setText(text);
}

// Falls back to the default icon when there is no hook or the hook's icon gives a null pixmap.
void PreviewStrip::_set_preview_cover(const json& track) {
    QPixmap pixmap;
    if (services_.track_icon) pixmap = services_.track_icon(track).pixmap(72, 72);
    if (pixmap.isNull()) pixmap = default_track_icon().pixmap(72, 72);
    preview_cover_lbl->setPixmap(pixmap);
}

// --- playback -------------------------------------------------------------------

QString PreviewStrip::_format_ms(qint64 ms) {
    // Negative times are shown as 0:00. Example: 125400 ms gives 125 seconds and so "2:05", the
    // seconds padded to two digits.
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void PreviewStrip::on_play() {
    // The same button stops, so a click while playing never resolves a new address.
    if (player->is_playing()) {
        on_stop();
        return;
    }
    const std::optional<json> selected = _selected_track();
    if (!selected) {
        status(QStringLiteral("No track selected"));
        return;
    }
    const json track = *selected;
    // The arrow keys move the current row without filling the strip: what is about
    // to play must be what the strip shows, not "No track selected" or the last click.
    if (!shown_track_id_ || track::id(track) != shown_track_id_) {
        _selection_timer->stop();
        _apply_track_selection();
    }
    // The job runs on a pool thread, so it captures copies of the api pointer, the cache pointer,
    // the quality hook and the track, and never touches the strip.
    VeltranoAPI* api = services_.api;
    auto cache = _preview_url_cache;
    auto quality_key = services_.download_quality_key;
    services_.submit(
        this,
        [api, cache, quality_key, track] {
            PlayResult result;
            // A track without an id asks for id 0.
            result.id = track::id(track).value_or(0);
            result.name = track::member(track, "name") ? qs(track::text(track, "name")) : QStringLiteral("Track");
            result.length_ms = track::length_ms(track);
            // Without an api the URL stays empty, and _on_play_resolved reports "No preview URL".
            if (api == nullptr) return result;
            // "high" is used when no quality hook is set.
            const std::string quality = quality_key ? quality_key() : std::string("high");
            try {
                result.url = api->get_track_download_location(result.id, quality_row(quality).dl);
                // Only web addresses are played; anything else counts as no location.
                if (!is_web_address(result.url)) result.url.clear();
            } catch (const std::exception&) {
                result.url.clear();
            }
            // Order of attempts: the download location, then an address cached earlier for this
            // id, then the store's preview URL. Only a failure of this last one is reported as an
            // error.
            if (result.url.empty()) {
                result.url = cache->get(result.id).value_or(std::string());
                if (result.url.empty()) {
                    // Carried back, not thrown: the strip must say it, not only the hidden status line.
                    try {
                        result.url = api->get_preview_url(track);
                    } catch (const std::exception& error) {
                        result.error = QString::fromUtf8(error.what());
                    }
                }
                if (!is_web_address(result.url)) result.url.clear();
            }
            // Each address that was found is stored, so a later Play of the same id can use it
            // when the download location gives none.
            if (!result.url.empty()) cache->put(result.id, result.url);
            return result;
        },
        [this, track](const PlayResult& result) { _on_play_resolved(result, track); },
        QStringLiteral("Play failed"));
}

void PreviewStrip::_on_play_resolved(const PlayResult& result, const json& track) {
    // A store error takes precedence. The meta line shows it through store_error_text, while the
    // status line gets the raw text.
    if (!result.error.isEmpty()) {
        _show_meta(QStringLiteral("Play failed: ") + store_error_text(result.error), true);
        status(QStringLiteral("Play failed: ") + result.error);
        return;
    }
    // An empty address or a player that refuses the source ends the same way.
    if (result.url.empty() || !player->play(qs(result.url), result.name)) {
        _show_meta(QStringLiteral("No preview URL"), true);
        status(QStringLiteral("No preview URL"));
        return;
    }
    _set_play_button_state(true);
    _show_meta(shown_meta_text_);  // an earlier error message goes
    // The id and length recorded here feed the playhead and seeking; _clear_preview resets them.
    _current_preview_track_id = result.id;
    _current_preview_duration_ms = result.length_ms;
    preview_waveform->set_progress(0.0);
    // The played track may differ from the shown one if the row changed during resolution, so its
    // waveform is requested here if it was never tried.
    if (!_waveform_cache.contains(result.id)) _request_waveform(track);
    status(QStringLiteral("Playing: ") + result.name);
}

void PreviewStrip::on_stop() {
    player->stop();
    _set_play_button_state(false);
    preview_waveform->set_progress(0.0);
    // After a stop the time label shows the track's length when it is known, e.g. "0:00 / 2:00",
    // otherwise "0:00 / 0:00".
    preview_time_lbl->setText(QStringLiteral("0:00 / ") +
                              (_current_preview_duration_ms > 0 ? _format_ms(_current_preview_duration_ms)
                                                                : QStringLiteral("0:00")));
    status(QStringLiteral("Stopped"));
}

void PreviewStrip::_on_player_error(const QString& detail) {
    const QString text = QStringLiteral("Preview failed: ") + detail;
    _set_play_button_state(false);
    preview_waveform->set_progress(0.0);
    preview_time_lbl->setText(QStringLiteral("0:00 / ") +
                              (_current_preview_duration_ms > 0 ? _format_ms(_current_preview_duration_ms)
                                                                : QStringLiteral("0:00")));
    // The window's status line is hidden: the strip itself says it.
    _show_meta(text, true);
    status(text);
}

void PreviewStrip::on_waveform_seek(double ratio) {
    // The player's length is preferred; the track's listed length is used until the player knows
    // it, and nothing happens when neither is positive.
    qint64 length = player->get_length();
    if (length <= 0) length = _current_preview_duration_ms;
    if (length <= 0) return;
    // A NaN or infinite ratio seeks to the start. Example: ratio 0.25 of 120000 ms gives target
    // 30000 and "0:30 / 2:00".
    const double clamped = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 0.0;
    const auto target = static_cast<qint64>(std::floor(clamped * static_cast<double>(length)));
    player->set_time(target);
    preview_waveform->set_progress(static_cast<double>(target) / static_cast<double>(length));
    preview_time_lbl->setText(_format_ms(target) + QStringLiteral(" / ") + _format_ms(length));
}

void PreviewStrip::on_volume_changed(int value) {
    player->set_volume(value);
    // The label shows the player's volume after set_volume, not the raw slider value.
    vol_lbl->setText(QString::number(player->volume) + QLatin1Char('%'));
}

void PreviewStrip::_update_preview_playhead() {
    // Does nothing until a preview has started, or after _clear_preview.
    if (!_current_preview_track_id) return;
    const qint64 current = player->get_time();
    qint64 length = player->get_length();
    if (length <= 0) length = _current_preview_duration_ms;
    if (length <= 0) return;
    // The progress is clamped while the label is not. Example: 45000 ms of a listed 30000 ms draws
    // a full bar and reads "0:45 / 0:30".
    preview_waveform->set_progress(std::clamp(static_cast<double>(current) / static_cast<double>(length), 0.0, 1.0));
    preview_time_lbl->setText(_format_ms(current) + QStringLiteral(" / ") + _format_ms(length));
}

void PreviewStrip::_on_player_state_changed(QMediaPlayer::PlaybackState state) {
    const bool playing = state == QMediaPlayer::PlayingState;
    _set_play_button_state(playing);
    // Any state other than playing, paused included, puts the progress bar back to the start.
    if (!playing) preview_waveform->set_progress(0.0);
}

void PreviewStrip::_set_play_button_state(bool playing) {
    play_btn->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    play_btn->setIcon(lucide_icon(playing ? QStringLiteral("square") : QStringLiteral("play"),
                                  QStringLiteral("#ffffff"), 16));
    play_btn->setIconSize(QSize(16, 16));
    set_style_property(play_btn, "playing", playing);
    // Repaints so the style sheet picks up the changed "playing" property.
    play_btn->update();
}

void PreviewStrip::_toggle_preview_play() {
    // Goes through click() so the clicked signal runs on_play, the same path as a user's click.
    if (play_btn) play_btn->click();
}

// --- waveform -------------------------------------------------------------------

void PreviewStrip::_request_waveform(const json& track) {
    // A missing id and a non-positive one are both treated as 0 and get no build. The hint is
    // shown only when a present id equals the shown track's id.
    const long long id = track::id(track).value_or(0);
    if (id <= 0) {
        if (track::id(track) && shown_track_id_ == track::id(track)) preview_waveform->clear(QStringLiteral("No waveform available"));
        return;
    }
    // Each request takes a new ticket for its id, so any earlier request for the same id stops
    // being current.
    const LatestOnly::Ticket request = waveform_requests_[id].next();
    std::optional<WaveformPoints> cached;
    // The cached list, if any, is handed to the builder on the pool thread.
    if (const auto found = _waveform_cache.find(id); found != _waveform_cache.end()) cached = found->second;
    // The job holds its own copy of the shared pointer, so the builder stays alive for the build
    // even if attach replaces it.
    auto builder = builder_;
    services_.submit(
        this,
        [builder, track, cached] {
            WaveformResult result;
            if (builder) {
                auto [id_built, points] = builder->_build_waveform_for_track(track, cached);
                result.id = id_built;
                result.points = std::move(points);
            } else {
                result.id = track::id(track).value_or(0);
            }
            return result;
        },
        [this, request](const WaveformResult& result) { _on_waveform_built(request, result); },
        QStringLiteral("Waveform failed"));
}

void PreviewStrip::_on_waveform_built(const LatestOnly::Ticket& request, const WaveformResult& result) {
    // Results with no positive id are dropped without being cached.
    if (result.id <= 0) return;
    // Cached before the checks below, so a track built while another is shown still finds its
    // waveform, or its recorded failure, when selected later.
    _waveform_cache[result.id] = result.points;
    // The strip decides, not the table's current row: a row reached with the
    // arrow keys is not shown, and its waveform must not appear under the
    // texts of the track that is.
    if (shown_track_id_ != result.id || !request.current()) return;
    if (result.points.empty()) {
        preview_waveform->clear(QStringLiteral("Waveform unavailable"));
    } else {
        preview_waveform->set_waveform(result.points, QStringLiteral("Ready"));
        preview_waveform->set_progress(0.0);
    }
}

}  // namespace veltrano
