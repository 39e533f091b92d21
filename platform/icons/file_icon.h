// The icon of a file or folder as PNG bytes, the way the desktop shows it: the MIME type of the
// path (by name, then content) picks a named icon of the icon theme, rendered at the asked size.
// Safe to call from any thread: only QImage, QPainter on a QImage, QSvgRenderer and
// QMimeDatabase are used, never QIcon or QPixmap.
#pragma once

#include <string>

namespace tolvane {

enum class FileIconStatus {
    Ok,            // png holds the icon
    NoIcon,        // the path does not exist or no icon fits it
    CreateFailed,  // an icon file was found but could not be read or rendered
    SaveFailed,    // the PNG encoding failed; png holds what was written
};

struct FileIcon {
    FileIconStatus status = FileIconStatus::NoIcon;
    std::string png;
};

// `path` is a UTF-8 file-system path. Directories give the folder icon; a path that does not
// exist gives NoIcon.
FileIcon LoadFileIcon(const std::string& path, int size = 32);

// Renders an icon file (png, svg, or any format QImage reads) to PNG bytes of size x size.
FileIcon RenderIconFile(const std::string& file, int size = 32);

}  // namespace tolvane
