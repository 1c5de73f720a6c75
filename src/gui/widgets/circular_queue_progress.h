#pragma once
// CircularQueueProgress: the 26 x 26 ring beside the sidebar's Queue entry
// that shows the queue's overall progress, popping in when it first rises.
#include <QWidget>

#include <optional>

class QPropertyAnimation;

namespace veltrano {

class CircularQueueProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr int SIDE = 26;
    static constexpr int POP_IN_MS = 220;
    // The value's text shrinks to fit inside the ring, never below this.
    static constexpr int MIN_TEXT_PX = 8;

    explicit CircularQueueProgress(QWidget* parent = nullptr);

    void set_value(std::optional<int> value);
    int value() const { return value_; }
    bool popping_in() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pop_in();

    int value_ = 0;
    QPropertyAnimation* pop_ = nullptr;
};

}  // namespace veltrano
