// The result menu's own actions on the rows captured when it opened (CapturedSelection): open,
// show in folder, copy or cut as files, move to the trash, and copy names, paths or folders as
// text. Each works on the captured rows only, so the list may change while a question is open;
// a row whose id names another file (or plug-in row) by now is left alone, and the user is told
// how many were. A row that can't be shown in its folder is told with why, as an opening that
// failed is ("定位目录失败:").
//
// Copied texts hold one entry per row, as PutNamesOnClipboard writes them (app/ui/shell_helpers.h):
// a line per row, each ending in "\n", with a name that holds line breaks or bytes that are not
// UTF-8 quoted so that it still names the file, and the exact bytes in a target of their own. A
// plug-in row's texts are copied as the row shows them. Asking first: opening or showing ten rows
// or more, and moving anything to the trash.
//
// `window` is the search window, over which notifications show. UI thread only.
#pragma once

class QWidget;

namespace tolvane {

void OpenSelectedFiles(QWidget* window);
void LocateSelectedFiles(QWidget* window);
void CopySelectedFiles(QWidget* window);
void CutSelectedFiles(QWidget* window);
void DeleteSelectedFiles(QWidget* window);
void CopySelectedNames(QWidget* window);
void CopySelectedPaths(QWidget* window);
void CopySelectedDirectories(QWidget* window);

}  // namespace tolvane
