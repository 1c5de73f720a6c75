#include "gui/media/qt_preview_player.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>

namespace veltrano {

QtPreviewPlayer::QtPreviewPlayer(EventFn on_event_fn, StateFn on_state_changed_fn, QObject* parent)
    : QObject(parent), on_event(std::move(on_event_fn)), on_state_changed(std::move(on_state_changed_fn)) {
    audio_ = new QAudioOutput(this);
    audio_->setVolume(1.0F);
    player_ = new QMediaPlayer(this);
    _bind_audio_output();
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (on_state_changed) on_state_changed(state);
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, &QtPreviewPlayer::_on_media_error);
}

std::optional<QUrl> QtPreviewPlayer::_playable_source(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl parsed(text, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && parsed.isValid() &&
        !parsed.host().isEmpty())
        return parsed;
    // A local file: a file: URL or an absolute path, existing and not a folder.
    QString local;
    if (scheme == QLatin1String("file")) local = parsed.toLocalFile();
    else if (QDir::isAbsolutePath(text) && (scheme.isEmpty() || scheme.size() == 1)) local = text;  // "C:/..." has a one-letter "scheme"
    if (local.isEmpty()) return std::nullopt;
    const QFileInfo info(local);
    if (!info.exists() || !info.isFile()) return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

bool QtPreviewPlayer::play(const QString& url, const QString& track_name) {
    const std::optional<QUrl> source = _playable_source(url);
    if (!source) {
        _report(QStringLiteral("Predvajanje zavrnjeno: naslov ni spletni naslov ali lokalna datoteka."));
        return false;
    }
    _bind_audio_output();
    error_reported_ = false;
    player_->setSource(*source);
    player_->play();
    _report(QStringLiteral("Predvajam: ") + track_name);
    return true;
}

void QtPreviewPlayer::stop() {
    player_->stop();
    _report(QStringLiteral("Predvajanje ustavljeno."));
}

void QtPreviewPlayer::set_volume(int vol) {
    volume = std::clamp(vol, 0, 100);
    audio_->setVolume(static_cast<float>(volume) / 100.0F);
}

bool QtPreviewPlayer::is_playing() const { return player_->playbackState() == QMediaPlayer::PlayingState; }

qint64 QtPreviewPlayer::get_time() const { return std::max<qint64>(0, player_->position()); }

qint64 QtPreviewPlayer::get_length() const { return std::max<qint64>(0, player_->duration()); }

void QtPreviewPlayer::set_time(qint64 ms) { player_->setPosition(std::max<qint64>(0, ms)); }

void QtPreviewPlayer::_bind_audio_output() {
    // Qt's audio renderer fails hard on a machine without any output device
    // (a server, a remote session); the player then runs silently on its own clock.
    if (player_->audioOutput() == nullptr && !QMediaDevices::audioOutputs().isEmpty()) player_->setAudioOutput(audio_);
}

void QtPreviewPlayer::_on_media_error(QMediaPlayer::Error error, const QString& text) {
    // GStreamer follows its first error with "Internal data stream error".
    if (error == QMediaPlayer::NoError || error_reported_) return;
    error_reported_ = true;
    const QString detail = text.trimmed().isEmpty() ? QStringLiteral("the media cannot be played") : text.trimmed();
    // The backend stays in the playing state after an error, with a clock that never moves.
    player_->stop();
    _report(QStringLiteral("Predvajanje ni uspelo: ") + detail);
    if (on_error) on_error(detail);
}

void QtPreviewPlayer::_report(const QString& text) const {
    if (on_event) on_event(text);
}

}  // namespace veltrano
