/*
 * Keeps a hidden, centred, wrapped label as a child of a scroll view's viewport. The label is
 * visible only while it holds text, and an event filter on the viewport keeps it sized to the
 * viewport.
 */
#include "gui/widgets/empty_view_label.h"

#include <QEvent>
#include "gui/foundation/style/style_sheet.h"

namespace veltrano {

EmptyViewLabel::EmptyViewLabel(QAbstractScrollArea* view) : QLabel(view->viewport()) {
    setObjectName(QStringLiteral("mutedLabel"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    hide();
    // Watching the viewport's resizes lets place() keep the 16-pixel inset on every side whenever
    // the view changes size.
    view->viewport()->installEventFilter(this);
}

void EmptyViewLabel::show_message(const QString& text, bool fault) {
    set_style_property(this, "emptyFault", fault);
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
