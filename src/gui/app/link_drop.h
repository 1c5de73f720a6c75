#pragma once
// LinkDrop: links dropped onto the window. Installed as an event filter on
// the window, it takes any drop, reads the web links out of it (a link list
// or text, one or more per line) and hands them on; a drop without one is
// answered with what the window takes. Window's thread only.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace veltrano {

class LinkDrop : public QObject {
    Q_OBJECT
public:
    static const QString& accepted_text();

    // Accepts drops on `window` from now on.
    explicit LinkDrop(QWidget* window);

    // The web (http, https) links of a drop, in order, each once.
    static QStringList links_in(const QMimeData& data);
    // The same for text: every blank-separated piece that is a web link.
    static QStringList links_in_text(const QString& text);

    std::function<void(const QStringList& links)> on_links;
    // A drop without a link: the user is told what the window takes.
    std::function<void(const QString& title, const QString& text)> explain;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

}  // namespace veltrano
