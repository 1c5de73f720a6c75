#pragma once
// Base of the Settings categories: a `settingsTabPage` with its column. A
// category that is not shown claims no height: the category tabs' stack asks
// every page for its height-for-width, so one long category would otherwise
// give every short one a scroll bar with nothing to scroll.
#include <QVBoxLayout>
#include <QWidget>

namespace veltrano {

class SettingsCategory : public QWidget {
public:
    explicit SettingsCategory(QWidget* parent = nullptr) : QWidget(parent), column(new QVBoxLayout(this)) {
        setObjectName(QStringLiteral("settingsTabPage"));
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(12);
    }

    int heightForWidth(int width) const override { return isHidden() ? -1 : QWidget::heightForWidth(width); }

    QVBoxLayout* column;
};

}  // namespace veltrano
