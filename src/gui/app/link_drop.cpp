/*
 * An event filter on the window that accepts every drag. On a drop it collects http and https
 * links that have a host, first from the drop's URL list and otherwise from its text. They keep
 * first-seen order without repeats and go to on_links, or, when there are none, the drop goes to
 * explain.
 */
#include "gui/app/link_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

namespace veltrano {
namespace {

bool is_web_link(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, and a link whose host is empty is refused.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void add_once(QStringList& links, const QString& link) {
    // A linear search keeps the first occurrence in its place.
    if (!links.contains(link)) links << link;
}

}  // namespace

const QString& LinkDrop::accepted_text() {
    static const QString text = QStringLiteral(
        "Drop store links here: a track, release, playlist, chart, artist, label or genre link, or several, one per "
        "line.");
    return text;
}

LinkDrop::LinkDrop(QWidget* window) : QObject(window), window_(window) {
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
}

QStringList LinkDrop::links_in_text(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList links;
    for (const QString& piece : text.split(blanks, Qt::SkipEmptyParts)) {
        // The piece itself is kept, not QUrl's normalized form; StrictMode rejects pieces holding
        // characters a URL may not contain.
        if (is_web_link(QUrl(piece, QUrl::StrictMode))) add_once(links, piece);
    }
    return links;
}

QStringList LinkDrop::links_in(const QMimeData& data) {
    QStringList links;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls())
            if (is_web_link(url)) add_once(links, url.toString());
    }
    // Browsers put a link in both forms; text alone carries several lines of links.
    if (links.isEmpty() && data.hasText()) links = links_in_text(data.text());
    return links;
}

bool LinkDrop::eventFilter(QObject* watched, QEvent* event) {
    // Only the window's own events are handled; all others pass on untouched.
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Everything is taken, so that a drop of the wrong thing can say what is right.
        auto* drag = static_cast<QDropEvent*>(event);
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList links = drop->mimeData() ? links_in(*drop->mimeData()) : QStringList{};
        // Every drop is accepted and consumed; if on_links or explain is unset, that case does
        // nothing.
        drop->acceptProposedAction();
        if (links.isEmpty()) {
            if (explain) explain(QStringLiteral("Nothing to Add"), accepted_text());
        } else if (on_links) {
            on_links(links);
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace veltrano
