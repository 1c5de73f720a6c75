#include "gui/widgets/empty_view_label.h"

#include <QEvent>
#include <QStyle>

namespace veltrano {

EmptyViewLabel::EmptyViewLabel(QAbstractScrollArea* view) : QLabel(view->viewport()) {
    setObjectName(QStringLiteral("mutedLabel"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    hide();
    view->viewport()->installEventFilter(this);
}

void EmptyViewLabel::show_message(const QString& text, bool fault) {
    if (property("emptyFault").toBool() != fault) {
        setProperty("emptyFault", fault);
        style()->unpolish(this);
        style()->polish(this);
    }
    setText(text);
    setVisible(!text.isEmpty());
    place();
}

bool EmptyViewLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void EmptyViewLabel::place() {
    if (QWidget* viewport = parentWidget()) setGeometry(viewport->rect().adjusted(16, 16, -16, -16));
}

}  // namespace veltrano
