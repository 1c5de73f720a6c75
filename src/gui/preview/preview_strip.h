#pragma once
// PreviewStrip: the player strip under the results table (cover, title, time,
// Play/Stop and volume). Playback itself is attached by the preview player.
#include <QFrame>

class QLabel;
class QPushButton;
class QSlider;

namespace veltrano {

class PreviewStrip : public QFrame {
    Q_OBJECT
public:
    explicit PreviewStrip(QWidget* parent = nullptr);

    // The Play/Pause shortcut presses the Play/Stop button.
    void _toggle_preview_play();
    // Called by the window's 400 ms tick.
    void _update_preview_playhead();

    QLabel* preview_cover_lbl;
    QLabel* preview_title_lbl;
    QLabel* preview_meta_lbl;
    QLabel* preview_time_lbl;
    QPushButton* play_btn;
    QSlider* vol_slider;
    QLabel* vol_lbl;
};

}  // namespace veltrano
