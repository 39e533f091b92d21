// The desktop's file manager and opener, as the program and its plug-ins reach them: file URLs
// made from a path's bytes, the freedesktop FileManager1 call that shows items selected in their
// folder, and the desktop's opener program for a file or folder.
// Thread-safe (each call uses the session bus on the calling thread).
#pragma once

#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

namespace tolvane {

// How long the file manager may take to answer ShowItems before the folder is opened instead.
// A file manager started by the call (D-Bus activation) needs a few seconds on a cold or busy
// machine, and it still shows the item when it comes up: a shorter wait opens a second window
// beside it. The wait blocks the caller only while a file manager is registered but slow; where
// none is, the bus says so at once.
inline constexpr int kShowItemsTimeoutMs = 5000;

// The QUrl of FileUrlOf(path) (platform/paths.h): every byte of the path reaches the URL's
// reader exactly, also one that is not UTF-8.
QUrl LocalFileUrl(const std::string& path);

// The same for the folder that holds `path` (absolute; a trailing "/" is not a level).
QUrl HoldingFolderUrl(const std::string& path);

// Asks org.freedesktop.FileManager1 on the session bus to show the items (file URLs, fully
// encoded) selected in their folders, waiting up to kShowItemsTimeoutMs for its answer. False
// when there is no session bus or no file manager answered in time; `why` then holds the bus's
// words.
bool ShowItemsInFileManager(const QStringList& uris, std::u16string& why);

// Hands a URL to the desktop's opener program, the command followed by the URL's encoded form
// (so a file name's bytes reach it exactly, also those that are not UTF-8). An opener that ends
// with a failure within a few seconds is told in the message box "打开失败:" with what it
// wrote; one that runs longer ran the application itself. False when the command could not be
// started.
bool OpenUrlWithOpener(const std::vector<std::string>& command, const QUrl& url);

// Shows the item at `path` (absolute, its bytes) selected in its folder through the file
// manager; where none answers, opens the folder that holds it with the desktop's application
// for folders (xdg-open, else "gio open"). False when neither worked, with both causes in `why`.
bool ShowInFolder(const std::string& path, std::u16string& why);

}  // namespace tolvane
