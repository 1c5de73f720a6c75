#pragma once
// The text a table shows where its rows would be when it has none ("No
// results found ...", "No downloads yet."): a muted, centred, wrapped label
// over the view's viewport that follows the viewport's size.
#include <QAbstractScrollArea>
#include <QLabel>

namespace veltrano {

class EmptyViewLabel : public QLabel {
    Q_OBJECT

public:
    explicit EmptyViewLabel(QAbstractScrollArea* view);

    // Shows `text`, or hides itself when `text` is empty; `fault`: in the
    // error colour, for a text that says why the rows are missing.
    void show_message(const QString& text, bool fault = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
};

}  // namespace veltrano
