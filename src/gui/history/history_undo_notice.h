#pragma once
// HistoryUndoNotice: the strip under the Downloaded table after rows were
// removed: what went, and "Undo", for UNDO_WINDOW_MS. A newer removal
// replaces it; the older one can no longer be undone.
#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace veltrano {

class HistoryUndoNotice : public QFrame {
    Q_OBJECT
public:
    static constexpr int UNDO_WINDOW_MS = 10000;

    explicit HistoryUndoNotice(QWidget* parent = nullptr);
    // Shows `text` with "Undo", which runs `undo` once and hides the strip.
    void offer(const QString& text, std::function<void()> undo);
    // Hides the strip; its undo is gone.
    void withdraw();
    bool offering() const { return static_cast<bool>(undo_); }

    QLabel* text_lbl;
    QPushButton* undo_btn;
    QTimer* expiry;

private:
    std::function<void()> undo_;
};

}  // namespace veltrano
