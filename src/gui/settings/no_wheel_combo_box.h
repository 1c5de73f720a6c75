#pragma once
// A combo box that leaves the mouse wheel to the scrolling page around it,
// so scrolling the Settings page never changes a setting by accident.
#include <QComboBox>
#include <QWheelEvent>

namespace veltrano {

class NoWheelComboBox : public QComboBox {
public:
    explicit NoWheelComboBox(QWidget* parent = nullptr) : QComboBox(parent) {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace veltrano
