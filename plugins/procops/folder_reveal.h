// Showing a file selected in its folder: the desktop's file manager is asked over D-Bus
// (org.freedesktop.FileManager1.ShowItems); where none answers, the folder that holds the file is
// opened with the desktop's application for folders.
//
// Thread-safe; it blocks the caller while the file manager answers (at most a few seconds).
#pragma once

#include <QUrl>
#include <string_view>

namespace tolvane::procops {

// False when neither the file manager nor the folder's application could be reached.
bool ShowInFolder(std::u16string_view path);

// The file URLs ShowInFolder hands out for an absolute path: the item's own, and that of the
// folder holding it. Both are made from the path's bytes (a kept byte of a name that is not
// UTF-8 is that byte again), so the file manager is given exactly the path.
QUrl ItemUrl(std::u16string_view path);
QUrl HoldingFolderUrl(std::u16string_view path);

}  // namespace tolvane::procops
