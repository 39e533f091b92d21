// Images drawn from SVG text. Thread-safe (no shared state); a QGuiApplication must exist.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace tolvane {

// The SVG document (UTF-8) drawn at `size`; a null image when the text is not a valid document.
QImage RenderSvgImage(const QByteArray& svgUtf8, QSize size);

}  // namespace tolvane

#include <QIcon>
#include <QString>

namespace tolvane {

// An icon from an image file or resource (":/500"): an SVG drawn sharp at the usual icon sizes,
// any other image format as it is. A null icon when the file holds no image.
QIcon LoadIcon(const QString& path);

}  // namespace tolvane
