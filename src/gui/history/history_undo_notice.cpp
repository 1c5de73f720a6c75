/*
 * A strip that offers to undo a history removal. offer() sets the label, holds the undo callback
 * and starts a single-shot timer. The Undo button and the timer's timeout both end in withdraw(),
 * which drops the callback and hides the strip. Only one callback is held at a time, so each offer
 * replaces the previous one and restarts the full countdown.
 */
#include "gui/history/history_undo_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace veltrano {

HistoryUndoNotice::HistoryUndoNotice(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("historyUndoNotice"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#historyUndoNotice { background: #2A2A2A; border: 1px solid #333333; border-left: 3px solid #FF8D29;"
        " border-radius: 6px; }"
        "#historyUndoNotice QLabel { color: #FFFFFF; background: transparent; border: none; }"
        "#historyUndoNotice QPushButton { background: transparent; color: #FF8D29; border: 1px solid #FF8D29;"
        " border-radius: 6px; padding: 4px 14px; font-weight: 700; }"
        "#historyUndoNotice QPushButton:hover { background: rgba(255, 141, 41, 0.12); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(10);
    text_lbl = new QLabel(this);
    text_lbl->setObjectName(QStringLiteral("historyUndoText"));
    row->addWidget(text_lbl, 1);
    undo_btn = new QPushButton(QStringLiteral("Undo"), this);
    undo_btn->setObjectName(QStringLiteral("historyUndoButton"));
    undo_btn->setToolTip(QStringLiteral("Puts the removed history rows back"));
    undo_btn->setCursor(Qt::PointingHandCursor);
    row->addWidget(undo_btn);
    // Single-shot, so each offer expires once; start() in offer() restarts a running timer, giving
    // a newer removal the whole UNDO_WINDOW_MS.
    expiry = new QTimer(this);
    expiry->setSingleShot(true);
    expiry->setInterval(UNDO_WINDOW_MS);
    connect(expiry, &QTimer::timeout, this, &HistoryUndoNotice::withdraw);
    // The callback is moved out before withdraw() clears undo_, so it still runs. An undo that
    // calls offer() again also keeps its new callback, because the clearing has already happened.
    connect(undo_btn, &QPushButton::clicked, this, [this] {
        std::function<void()> undo = std::move(undo_);
        withdraw();
        if (undo) undo();
    });
    // Hidden until the first offer().
    hide();
}

void HistoryUndoNotice::offer(const QString& text, std::function<void()> undo) {
    text_lbl->setText(text);
    undo_ = std::move(undo);
    show();
    expiry->start();
}

void HistoryUndoNotice::withdraw() {
    undo_ = nullptr;
    expiry->stop();
    hide();
}

}  // namespace veltrano
