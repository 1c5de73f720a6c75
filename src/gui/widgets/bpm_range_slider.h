#pragma once
// BPMRangeSlider: two handles on one horizontal groove selecting a range of
// whole numbers. Paints itself; pixels map to values with an 8-pixel inset
// on both sides. Keyboard: Tab goes from the low handle to the high one,
// arrows move the focused handle by 1, Page Up/Down by 10, Home/End to the ends.
#include <QWidget>

namespace veltrano {

class BPMRangeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int INSET = 8;

    explicit BPMRangeSlider(int minimum = 0, int maximum = 300, int low = 0, int high = 300,
                            QWidget* parent = nullptr);

    int low() const { return low_; }
    int high() const { return high_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // The only way the range changes; emits rangeChanged when it did change.
    void setValues(int low, int high);

    int _x_for_val(int value) const;
    int _val_for_x(int x) const;

signals:
    void rangeChanged(int low, int high);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Handle { None, Low, High };
    int usable_length() const;
    void move_active_to(int x);
    void move_focused_to(int value);

    int minimum_;
    int maximum_;
    int low_;
    int high_;
    Handle active_ = Handle::None;
    Handle focused_ = Handle::Low;  // the handle the keys move
};

}  // namespace veltrano
