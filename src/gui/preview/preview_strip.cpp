/*
 * Builds the player strip as one horizontal row of cover, title and meta text, time, Play button,
 * volume slider and percentage, and leaves every widget public so other code fills the labels and
 * connects the controls. Nothing here plays audio or links the slider to its label.
 */
#include "gui/preview/preview_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace veltrano {

PreviewStrip::PreviewStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("playerStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    preview_cover_lbl = new QLabel(this);
    preview_cover_lbl->setObjectName(QStringLiteral("playerCover"));
    // Fixed at 56 by 56 with scaled contents, so any pixmap put here is stretched to that square
    // whatever its size.
    preview_cover_lbl->setFixedSize(56, 56);
    preview_cover_lbl->setScaledContents(true);
    row->addWidget(preview_cover_lbl, 0, Qt::AlignVCenter);

    auto* text_column = new QVBoxLayout;
    preview_title_lbl = new QLabel(QStringLiteral("No track selected"), this);
    preview_meta_lbl = new QLabel(QStringLiteral("-"), this);
    preview_meta_lbl->setObjectName(QStringLiteral("mutedLabel"));
    text_column->addWidget(preview_title_lbl);
    text_column->addWidget(preview_meta_lbl);
    row->addLayout(text_column, 2);
    // Spare width splits by stretch factor: the text column gets 2 parts and this empty stretch 6,
    // so of 400 spare pixels the text gets 100 and the rest pushes the time and controls to the
    // right.
    row->addStretch(6);

    preview_time_lbl = new QLabel(QStringLiteral("0:00 / 0:00"), this);
    row->addWidget(preview_time_lbl, 0, Qt::AlignVCenter);
    play_btn = new QPushButton(QStringLiteral("Play"), this);
    play_btn->setObjectName(QStringLiteral("playStopBtn"));
    play_btn->setMinimumWidth(96);
    row->addWidget(play_btn, 0, Qt::AlignVCenter);
    vol_slider = new QSlider(Qt::Horizontal, this);
    vol_slider->setRange(0, 100);
    vol_slider->setValue(100);
    vol_slider->setFixedWidth(86);
    row->addWidget(vol_slider, 0, Qt::AlignVCenter);
    vol_lbl = new QLabel(QStringLiteral("100%"), this);
    row->addWidget(vol_lbl, 0, Qt::AlignVCenter);
}

// click() emits the button's signals as a real press would, and does nothing while the button is
// disabled.
void PreviewStrip::_toggle_preview_play() { play_btn->click(); }

void PreviewStrip::_update_preview_playhead() {}

}  // namespace veltrano
