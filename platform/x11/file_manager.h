// The desktop's file manager, as the program and its plug-ins reach it: file URLs made from a
// path's bytes, and the freedesktop FileManager1 call that shows items selected in their folder.
// Thread-safe (each call uses the session bus on the calling thread).
#pragma once

#include <QStringList>
#include <QUrl>
#include <string>

namespace tolvane {

// The QUrl of FileUrlOf(path) (platform/paths.h): every byte of the path reaches the URL's
// reader exactly, also one that is not UTF-8.
QUrl LocalFileUrl(const std::string& path);

// Asks org.freedesktop.FileManager1 on the session bus to show the items (file URLs, fully
// encoded) selected in their folders, waiting up to timeoutMs for its answer (it may have to start
// first). False when there is no session bus or no file manager answered in time.
bool ShowItemsInFileManager(const QStringList& uris, int timeoutMs);

}  // namespace tolvane
