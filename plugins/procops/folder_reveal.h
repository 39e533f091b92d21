// Showing a file selected in its folder: the desktop's file manager is asked over D-Bus
// (org.freedesktop.FileManager1.ShowItems); where none answers, the folder that holds the file is
// opened with the desktop's application for folders.
//
// Thread-safe; it blocks the caller while the file manager answers (at most a few seconds).
#pragma once

#include <string_view>

namespace tolvane::procops {

// False when neither the file manager nor the folder's application could be reached.
bool ShowInFolder(std::u16string_view path);

}  // namespace tolvane::procops
