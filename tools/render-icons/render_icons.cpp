// Renders the window's SVG artwork to PNG for builds whose Qt has no SVG
// module (the Windows cross build): every outline icon in white at the sizes
// the window asks for (and twice them for high-DPI screens), and the style
// sheet's SVG images at twice their drawn size. The window tints the white
// icons to the colour it wants.
//   veltrano-render-icons OUT_DIR SVG_FILE...
#include "gui/foundation/style/lucide_icon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

bool write_png(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: veltrano-render-icons OUT_DIR SVG_FILE...\n");
        return 2;
    }
    const QDir out(args.first());
    if (!out.mkpath(QStringLiteral("lucide"))) {
        std::fprintf(stderr, "render-icons: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    QString qrc;
    QTextStream listing(&qrc);
    listing << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n";
    for (const int size : veltrano::LUCIDE_PRERENDERED_SIZES) {
        for (auto it = veltrano::LUCIDE_SVG.cbegin(); it != veltrano::LUCIDE_SVG.cend(); ++it) {
            const QImage image = veltrano::lucide_icon(it.key(), QStringLiteral("#ffffff"), size)
                                     .pixmap(size, size)
                                     .toImage();
            const QString name = veltrano::lucide_prerendered_path(it.key(), size).mid(2);
            if (!write_png(image, out.filePath(name))) return 1;
            listing << "    <file alias=\"" << name << "\">" << name << "</file>\n";
        }
    }
    // The style sheet's images keep their names (image readers tell the
    // format from the content), so the style sheet needs no second form.
    for (const QString& svg_path : args.mid(1)) {
        QSvgRenderer renderer(svg_path);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "render-icons: cannot read %s\n", qPrintable(svg_path));
            return 1;
        }
        const QSize size = renderer.defaultSize() * 2;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer.render(&painter);
        }
        image.setDevicePixelRatio(2.0);
        const QString file = QFileInfo(svg_path).completeBaseName() + QStringLiteral(".png");
        if (!write_png(image, out.filePath(file))) return 1;
        listing << "    <file alias=\"resources/" << QFileInfo(svg_path).fileName() << "\">" << file
                << "</file>\n";
    }
    listing << "  </qresource>\n</RCC>\n";
    listing.flush();
    QFile qrc_file(out.filePath(QStringLiteral("prerendered.qrc")));
    if (!qrc_file.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrc_file.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "render-icons: cannot write the resource list\n");
        return 1;
    }
    return 0;
}
