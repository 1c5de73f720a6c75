#pragma once
// QtPreviewPlayer: preview playback through Qt Multimedia. One source at a
// time, no pause: play, stop, position and volume. Window's thread only.
#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAudioOutput;

namespace veltrano {

class QtPreviewPlayer : public QObject {
    Q_OBJECT
public:
    using EventFn = std::function<void(const QString&)>;
    using StateFn = std::function<void(QMediaPlayer::PlaybackState)>;
    using ErrorFn = std::function<void(const QString&)>;

    explicit QtPreviewPlayer(EventFn on_event = {}, StateFn on_state_changed = {}, QObject* parent = nullptr);

    // Plays an http(s) address or a local file; refuses anything else (false).
    bool play(const QString& url, const QString& track_name = QStringLiteral("Track"));
    void stop();
    void set_volume(int vol);
    bool is_playing() const;
    qint64 get_time() const;
    qint64 get_length() const;
    void set_time(qint64 ms);

    // The media address of `url`, or nullopt when it is neither a web
    // address nor a local file.
    static std::optional<QUrl> _playable_source(const QString& url);

    EventFn on_event;
    StateFn on_state_changed;
    // The source cannot be played (undecodable, a decoder missing, unreachable);
    // called once per source with the backend's text, after the player stopped.
    ErrorFn on_error;
    int volume = 100;

    QMediaPlayer* media_player() const { return player_; }
    QAudioOutput* audio_output() const { return audio_; }

private:
    void _report(const QString& text) const;
    void _bind_audio_output();
    void _on_media_error(QMediaPlayer::Error error, const QString& text);

    QAudioOutput* audio_;
    QMediaPlayer* player_;
    bool error_reported_ = false;
};

}  // namespace veltrano
