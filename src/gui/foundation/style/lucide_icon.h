#pragma once
// Named outline icons drawn on a 24 x 24 grid with a 2-pixel round stroke,
// rendered from SVG in any colour and size. UI thread only: rendering makes
// pixmaps and the cache is not locked.
#include <QIcon>
#include <QMap>
#include <QString>

#include <cstddef>

namespace veltrano {

// Icon name -> the inner SVG elements of its drawing (no fill, the stroke
// comes from the enclosing document).
extern const QMap<QString, QString> LUCIDE_SVG;

// The icon `name` drawn in `color` at `size` x `size` pixels, rendered once per
// (name, colour, size) and then served from a cache that is never emptied.
// A name outside LUCIDE_SVG yields an empty icon and leaves the cache alone.
QIcon lucide_icon(const QString& name, const QString& color = QStringLiteral("#ffffff"),
                  int size = 24);

// Number of rendered icons held by the cache.
std::size_t lucide_icon_cache_size();

// A build whose Qt has no SVG module draws the icons from PNGs rendered in
// white at these sizes (those the window asks for, and twice them) when it is built,
// found under lucide_prerendered_path, and tinted to the wanted colour.
inline constexpr int LUCIDE_PRERENDERED_SIZES[] = {16, 18, 20, 24, 32, 34, 36, 40, 48, 68};
QString lucide_prerendered_path(const QString& name, int size);

}  // namespace veltrano
