#pragma once
// Small busy indicator: twelve orange dots whose brightness runs round the
// circle. Hidden until started; stopping keeps the phase so a restart
// continues where it left off.
#include <QTimer>
#include <QWidget>

namespace veltrano {

class LoadingSpinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int DOT_COUNT = 12;
    static constexpr int TICK_MS = 70;

    explicit LoadingSpinner(QWidget* parent = nullptr);

    void start();
    void stop();

    bool is_spinning() const { return _timer.isActive(); }
    int phase() const { return _phase; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _advance();

    QTimer _timer;
    int _phase = 0;
};

}  // namespace veltrano
