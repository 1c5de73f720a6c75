#pragma once
// QueueToast: the small fading card that announces one queue event.
#include <QFrame>
#include <QString>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QTimer;

namespace veltrano {

// How a notice of a level ("success", "warn", "error", else information)
// looks, in a toast and in the bell's list alike: its icon and colour.
struct LevelLook {
    const char* icon;
    const char* color;
};
LevelLook look_of(const QString& level);

class QueueToast : public QFrame {
    Q_OBJECT
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 4500;
    static constexpr int FADE_IN_MS = 170;
    static constexpr int FADE_OUT_MS = 220;

    explicit QueueToast(QWidget* parent = nullptr);

    void set_payload(const QString& level, const QString& title, const QString& body,
                     std::optional<int> progress = std::nullopt);
    // A negative timeout: shown until clicked or hidden.
    void show_animated(int timeout_ms = DEFAULT_TIMEOUT_MS);
    void hide_animated();
    // Re-polishes after a dynamic property change.
    void restyle();
    // Resizes to the size hint held within the width limits, with the height
    // the wrapped text needs at that width (the plain hint is measured at a
    // wider, unclamped width), and returns the new size; 360 x 96 when the
    // hint is empty.
    QSize fit_size();

    // As given; the labels show them with invisible break points after
    // separators, so that an address or a path wraps instead of being cut.
    QString title_text() const;
    QString body_text() const;
    QString level() const;

signals:
    void clicked();
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString title_;
    QString body_;
    QLabel* icon_lbl_;
    QLabel* title_lbl_;
    QLabel* body_lbl_;
    QProgressBar* progress_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_in_;
    QPropertyAnimation* fade_out_;
    QTimer* hide_timer_;
};

}  // namespace veltrano
