/*
 * Draws SVG bytes into images, and builds icons from files, drawing an SVG at several fixed sizes.
 */
#include "uikit/svg_image.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tolvane {

QImage RenderSvgImage(const QByteArray& svgUtf8, QSize size) {
    QSvgRenderer renderer(svgUtf8);
    // An empty size gives a null image even for a valid document.
    if (!renderer.isValid() || size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Filled transparent so the parts the SVG leaves undrawn stay see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

}  // namespace tolvane

#include <QFile>
#include <QPixmap>

namespace tolvane {

QIcon LoadIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    QIcon icon;
    // The SVG test comes first. Any other data is tried as a raster image, and an unreadable file
    // or unknown data gives a null icon.
    if (QSvgRenderer(bytes).isValid()) {
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            icon.addPixmap(QPixmap::fromImage(RenderSvgImage(bytes, QSize(size, size))));
        return icon;
    }
    QImage image;
    if (image.loadFromData(bytes)) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

}  // namespace tolvane
