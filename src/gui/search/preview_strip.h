#pragma once
// PreviewStrip: the player strip under the results table — cover, title and
// meta texts, the waveform, time, Play/Stop and volume — with the preview's
// behaviour: filling the strip from the results table's current row, playing
// it through QtPreviewPlayer, seeking, the playhead, and the waveform
// requests with their cache. Window's thread only.
#include <QFrame>
#include <QIcon>
#include <QMediaPlayer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gui/media/preview_url_cache.h"
#include "gui/media/waveform_data.h"
#include "gui/foundation/background_work.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace veltrano {

class QtPreviewPlayer;
class VeltranoAPI;
class WaveformBuilder;
class WaveformWidget;

// What the strip needs from the window. Unset hooks fall back to plain
// behaviour (no status, no log, no current row, the default icon, the key
// name as it is, no artwork prefetch).
struct PreviewServices {
    VeltranoAPI* api = nullptr;
    // The window's pool: the job on it, on_done on the window's thread.
    SubmitHook submit;
    std::function<void(const QString&)> set_status;
    std::function<void(const QString&)> log;
    // Quality name (low, medium, high, lossless) of the download setting; read on a pool thread.
    std::function<std::string()> download_quality_key;
    // The track on the results table's current row.
    std::function<std::optional<nlohmann::json>()> selected_track;
    std::function<QIcon(const nlohmann::json&)> track_icon;
    std::function<QString(const nlohmann::json&)> track_key_display;
    // Starts the artwork prefetch of a shown track (its result redraws the cover).
    std::function<void(const nlohmann::json&)> prefetch_track_art;
    // Folder for the waveform builder's temporary files (the window's gui_cache).
    QString cache_dir;
};

class PreviewStrip : public QFrame {
    Q_OBJECT
public:
    static constexpr int SELECTION_DELAY_MS = 140;

    explicit PreviewStrip(QWidget* parent = nullptr);
    ~PreviewStrip() override;

    // Connects the strip to the window's services and its own controls.
    void attach(PreviewServices services);

    // --- selection and display ------------------------------------------------
    void on_track_selected();
    void _apply_track_selection();
    void _clear_preview(const QString& hint);
    std::optional<nlohmann::json> _selected_track() const;
    void _set_preview_cover(const nlohmann::json& track);
    // Id of the track whose texts the strip shows; nullopt when cleared.
    std::optional<long long> shown_track_id() const { return shown_track_id_; }

    // --- playback -------------------------------------------------------------
    void on_play();
    void on_stop();
    void on_waveform_seek(double ratio);
    void on_volume_changed(int value);
    void _update_preview_playhead();
    void _on_player_state_changed(QMediaPlayer::PlaybackState state);
    // The player could not play its source: Play is offered again and the strip says why.
    void _on_player_error(const QString& detail);
    void _set_play_button_state(bool playing);
    void _toggle_preview_play();
    static QString _format_ms(qint64 ms);

    // --- waveform -------------------------------------------------------------
    void _request_waveform(const nlohmann::json& track);

    QLabel* preview_cover_lbl;
    QLabel* preview_title_lbl;
    QLabel* preview_meta_lbl;
    WaveformWidget* preview_waveform;
    QLabel* preview_time_lbl;
    QPushButton* play_btn;
    QSlider* vol_slider;
    QLabel* vol_lbl;

    QtPreviewPlayer* player;
    // Single shot; its timeout fills the strip from the current row.
    QTimer* _selection_timer;

    std::optional<long long> _current_preview_track_id;
    qint64 _current_preview_duration_ms = 0;
    std::shared_ptr<PreviewUrlCache> _preview_url_cache;
    // An empty list remembers a failure: the track is not tried again.
    std::map<long long, WaveformPoints> _waveform_cache;

private:
    struct PlayResult {
        long long id = 0;
        std::string url;
        QString name;
        qint64 length_ms = 0;
        // The store's refusal of the sample's address, if any.
        QString error;
    };
    struct WaveformResult {
        long long id = 0;
        WaveformPoints points;
    };

    QIcon default_track_icon() const;
    void status(const QString& text) const;
    void _on_play_resolved(const PlayResult& result, const nlohmann::json& track);
    void _on_waveform_built(const LatestOnly::Ticket& request, const WaveformResult& result);

    PreviewServices services_;
    std::shared_ptr<WaveformBuilder> builder_;
    std::optional<long long> shown_track_id_;
    // Meta text of the shown track, put back after an error message took its place.
    QString shown_meta_text_ = QStringLiteral("-");
    // The meta line: the track's texts, or (fault) why it does not play, in the error colour.
    void _show_meta(const QString& text, bool fault = false);
    // Waveform requests per track: an older build of the same track never
    // replaces a newer one, while a build for another track does not stop
    // this one's (a played track's build may run beside the shown one's).
    std::map<long long, LatestOnly> waveform_requests_;
};

}  // namespace veltrano
