/*
 * Turns a path into PNG bytes of its desktop icon. LoadFileIcon picks candidate icon names from
 * the path's kind (folder or MIME type) and asks the default IconTheme for the first file it has
 * near the size. RenderIconFile then rasterizes that file and encodes it as PNG.
 */
#include "platform/icons/file_icon.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>

#include "platform/icons/icon_theme.h"

namespace tolvane {
namespace {

bool EndsWith(const std::string& s, const char* suffix) {
    const std::string t(suffix);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Candidate icon names, most specific first. IconTheme::Find returns the first one it has, so the
// generic names only serve when no specific icon is installed.
std::vector<std::string> IconNamesOf(const QMimeType& mime) {
    std::vector<std::string> names;
    names.push_back(mime.iconName().toStdString());
    names.push_back(mime.genericIconName().toStdString());
    if (mime.name().startsWith(QLatin1String("text/"))) names.emplace_back("text-x-generic");
    names.emplace_back("application-x-generic");
    names.emplace_back("unknown");
    return names;
}

}  // namespace

FileIcon RenderIconFile(const std::string& file, int size) {
    FileIcon result;
    QImage image;
    const QString qfile = QString::fromStdString(file);
    if (EndsWith(file, ".svg") || EndsWith(file, ".svgz")) {
        QSvgRenderer renderer(qfile);
        if (renderer.isValid()) {
            // The canvas is exactly size x size and transparent, and render without bounds
            // stretches the drawing over the whole canvas.
            image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
        }
    } else if (image.load(qfile) && (image.width() != size || image.height() != size)) {
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A file that failed to load or an SVG the renderer rejected both leave the image null.
    if (image.isNull()) {
        result.status = FileIconStatus::CreateFailed;
        return result;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool saved = image.save(&buffer, "PNG");
    result.png.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    result.status = saved ? FileIconStatus::Ok : FileIconStatus::SaveFailed;
    return result;
}

FileIcon LoadFileIcon(const std::string& path, int size) {
    struct stat st {};
    // stat follows a symlink, and lstat still gives a dangling link a type to pick names from.
    // When both fail, the default FileIcon (NoIcon) is returned.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return {};

    std::vector<std::string> names;
    if (S_ISDIR(st.st_mode)) {
        names = {"folder", "inode-directory"};
    } else {
        static const QMimeDatabase mimeDb;
        names = IconNamesOf(mimeDb.mimeTypeForFile(QString::fromStdString(path)));
    }
    const std::string file = IconTheme::Default().Find(names, size);
    if (file.empty()) return {};
    return RenderIconFile(file, size);
}

}  // namespace tolvane
