/*
 * Builds tinted QIcons from a name, a colour and a pixel size, and caches each combination in a
 * process-wide hash. When Qt SVG is available, the table's shapes are wrapped in an SVG carrying
 * the stroke colour and size, and then rendered. Without Qt SVG, a prerendered PNG from the
 * resources is scaled and recoloured. Names missing from the table yield a null icon, which is not
 * cached.
 */
#include "gui/foundation/style/lucide_icon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#if VELTRANO_HAVE_QT_SVG
#include <QSvgRenderer>
#endif

#include <iterator>
#include <utility>

namespace veltrano {

// Drawn for this program on the 24-pixel grid; strokes stay 2 px inside the
// edges so round caps are not clipped.
const QMap<QString, QString> LUCIDE_SVG{
    {QStringLiteral("search"),
     QStringLiteral(R"(<circle cx="11" cy="11" r="7"/><path d="M16 16l5 5"/>)")},
    {QStringLiteral("download"),
     QStringLiteral(R"(<path d="M12 3v12"/><path d="M7 10l5 5 5-5"/><path d="M4 16v4h16v-4"/>)")},
    {QStringLiteral("settings"),
     QStringLiteral(R"(<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="7"/>)"
                    R"(<path d="M12 2v3M12 19v3M2 12h3M19 12h3"/>)"
                    R"(<path d="M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>)")},
    {QStringLiteral("filter"), QStringLiteral(R"(<path d="M3 4h18l-7 8.5V19l-4 2v-8.5z"/>)")},
    {QStringLiteral("info"),
     QStringLiteral(R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5"/><path d="M12 8h.01"/>)")},
    {QStringLiteral("bell"),
     QStringLiteral(R"(<path d="M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 21h4"/>)")},
    {QStringLiteral("clock"),
     QStringLiteral(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>)")},
    {QStringLiteral("play"), QStringLiteral(R"(<path d="M7 4l12 8-12 8z"/>)")},
    {QStringLiteral("pause"),
     QStringLiteral(R"(<rect x="6" y="4" width="4" height="16" rx="1"/>)"
                    R"(<rect x="14" y="4" width="4" height="16" rx="1"/>)")},
    {QStringLiteral("square"), QStringLiteral(R"(<rect x="4" y="4" width="16" height="16" rx="2"/>)")},
    {QStringLiteral("list-plus"),
     QStringLiteral(R"(<path d="M3 6h13M3 12h13M3 18h8"/><path d="M18 14v7M14.5 17.5h7"/>)")},
    {QStringLiteral("list-checks"),
     QStringLiteral(R"(<path d="M3 6l2 2 3-3"/><path d="M3 16l2 2 3-3"/><path d="M12 6.5h9M12 16.5h9"/>)")},
    {QStringLiteral("refresh-cw"),
     QStringLiteral(R"(<path d="M20 11A8 8 0 0 0 5.6 7.2L3 9.5"/><path d="M3 4.5v5h5"/>)"
                    R"(<path d="M4 13a8 8 0 0 0 14.4 3.8L21 14.5"/><path d="M21 19.5v-5h-5"/>)")},
    {QStringLiteral("chevron-left"), QStringLiteral(R"(<path d="M15 5l-7 7 7 7"/>)")},
    {QStringLiteral("chevron-right"), QStringLiteral(R"(<path d="M9 5l7 7-7 7"/>)")},
    {QStringLiteral("save"),
     QStringLiteral(R"(<path d="M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/>)"
                    R"(<path d="M7 3v5h8V3"/><path d="M7 21v-7h10v7"/>)")},
    {QStringLiteral("music"),
     QStringLiteral(R"(<path d="M9 17V5l11-2v12"/><circle cx="6" cy="17" r="3"/><circle cx="17" cy="15" r="3"/>)")},
    {QStringLiteral("layers"),
     QStringLiteral(R"(<path d="M12 2l9 5-9 5-9-5z"/><path d="M3 12l9 5 9-5"/><path d="M3 16.5l9 5 9-5"/>)")},
    {QStringLiteral("user"),
     QStringLiteral(R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)")},
    {QStringLiteral("key"),
     QStringLiteral(R"(<circle cx="7.5" cy="16.5" r="4.5"/><path d="M10.7 13.3L20 4"/>)"
                    R"(<path d="M15.5 8.5l3 3"/><path d="M18 6l2 2"/>)")},
    {QStringLiteral("tag"),
     QStringLiteral(R"(<path d="M3 3h8l10 10-8 8L3 11z"/><circle cx="7.5" cy="7.5" r="1.5"/>)")},
    {QStringLiteral("folder-open"),
     QStringLiteral(R"(<path d="M3 19V5a1 1 0 0 1 1-1h5l2 3h7a1 1 0 0 1 1 1v3"/>)"
                    R"(<path d="M3 19l3-8h16l-3 8z"/>)")},
    {QStringLiteral("trash-2"),
     QStringLiteral(R"(<path d="M3 6h18"/><path d="M8 6V3h8v3"/><path d="M5 6l1 15h12l1-15"/>)"
                    R"(<path d="M10 11v6M14 11v6"/>)")},
};

namespace {

// The same name in another colour or size is a separate cache entry. Defaulted equality and
// qHashMulti over all three fields keep hashing and equality consistent.
struct IconKey {
    QString name;
    QString color;
    int size;
    bool operator==(const IconKey&) const = default;
    friend size_t qHash(const IconKey& k, size_t seed = 0) noexcept {
        return qHashMulti(seed, k.name, k.color, k.size);
    }
};

// The cache is a function-local static created on the first call. This file removes no entries, so
// it grows by one for each distinct name, colour and size.
QHash<IconKey, QIcon>& icon_cache() {
    static QHash<IconKey, QIcon> cache;
    return cache;
}

}  // namespace

QIcon lucide_icon(const QString& name, const QString& color, int size) {
    IconKey key{name, color, size};
    auto& cache = icon_cache();
    if (auto hit = cache.constFind(key); hit != cache.constEnd()) {
        return *hit;
    }
    // The name is checked before rendering in either build, so an unknown name returns a null
    // QIcon even without Qt SVG.
    const auto body = LUCIDE_SVG.constFind(name);
    if (body == LUCIDE_SVG.constEnd()) {
        return {};
    }
#if VELTRANO_HAVE_QT_SVG
    // The table holds only the inner shapes. This wrapper adds the 24-unit viewBox, no fill, and a
    // 2-unit round stroke in `color`. It also sets width and height to `size`, so the renderer
    // scales the grid to the pixmap.
    const QString svg =
        QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%1" )"
                       R"(viewBox="0 0 24 24" fill="none" stroke="%2" stroke-width="2" )"
                       R"(stroke-linecap="round" stroke-linejoin="round">%3</svg>)")
            .arg(size)
            .arg(color, *body);
    QSvgRenderer renderer(svg.toUtf8());
    // The pixmap is filled with transparency first because a new QPixmap's contents are undefined
    // and only the strokes get drawn.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    {
        // The painter is scoped so it finishes before the pixmap is copied into the icon.
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    QIcon icon(pixmap);
#else
    // The nearest rendered size at or above the wanted one, scaled down.
    int source = 0;
    // This picks the smallest prerendered size at or above the request. For example, if the sizes
    // were 16, 24 and 32 and the request 20, source would be 24. If none is large enough, the
    // array's last entry is used.
    for (const int rendered : LUCIDE_PRERENDERED_SIZES) {
        if (rendered >= size && (source == 0 || rendered < source)) source = rendered;
    }
    if (source == 0) source = LUCIDE_PRERENDERED_SIZES[std::size(LUCIDE_PRERENDERED_SIZES) - 1];
    QImage image(lucide_prerendered_path(name, source));
    // A missing resource gives a null image, and the result is a null icon that is not cached.
    if (image.isNull()) return {};
    // The image is converted to a premultiplied 32-bit format before QPainter paints into it.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source != size) image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&image);
        // SourceIn keeps each pixel's alpha and replaces its colour, so the glyph's shape takes on
        // `color`.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), QColor(color));
    }
    QIcon icon(QPixmap::fromImage(image));
#endif
    // Only icons that rendered successfully reach this insert.
    cache.insert(std::move(key), icon);
    return icon;
}

// Builds the resource path of a prerendered PNG. For example, ("music", 24) gives
// ":/lucide/music-24.png".
QString lucide_prerendered_path(const QString& name, int size) {
    return QStringLiteral(":/lucide/%1-%2.png").arg(name).arg(size);
}

// Returns the number of cached icons, one for each distinct name, colour and size.
std::size_t lucide_icon_cache_size() {
    return static_cast<std::size_t>(icon_cache().size());
}

}  // namespace veltrano
