#pragma once
// SideBar: the window's left column — brand, the four page buttons (the
// Queue button with the queue's progress ring) and the notification footer.
#include <QFrame>
#include <QPixmap>

#include <vector>

class QLabel;
class QToolButton;

namespace veltrano {

class CircularQueueProgress;
class StatusReporter;

class SideBar : public QFrame {
    Q_OBJECT
public:
    SideBar(StatusReporter& reporter, QWidget* parent = nullptr);
    // The program's icon, else the header icon, else the download glyph; 42 px.
    static QPixmap brand_pixmap();

    // In page order.
    const std::vector<QToolButton*>& nav_buttons() const { return nav_buttons_; }

    QLabel* brand_icon_lbl = nullptr;
    CircularQueueProgress* nav_downloads_progress = nullptr;

private:
    std::vector<QToolButton*> nav_buttons_;
};

}  // namespace veltrano
