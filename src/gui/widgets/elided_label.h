#pragma once
// A one-line label that gives up width first: it asks for its whole text but
// accepts any width, drawing the text elided at the right and showing the
// whole text as its tool tip while it is cut (unless a tool tip is set).
#include <QLabel>

namespace veltrano {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    bool elided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltrano
