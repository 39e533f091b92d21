// What the window asks of the desktop for a file: open it with its default application, show it
// selected in the file manager, move it to the trash, put it (or text) on the clipboard. Files
// are passed as texts of full paths; a path list text holds paths separated by "\r\n".
//
// The desktop itself sits behind ShellService (the program's: the freedesktop MIME associations,
// the desktop's opener, the file manager (platform/x11/file_manager.h), platform/trash.h); tests
// install fakes. Nothing here shows a message: failures are results.
//
// Threads: opening, showing and trashing may run on any thread; the clipboard functions run on
// the UI thread only. SetShellService is thread-safe.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class ShellService {
  public:
    virtual ~ShellService() = default;
    // True when the desktop has an application for the type of this existing file or folder.
    virtual bool HasApplicationFor(const QString& path) = 0;
    // Hands the URL (file:// for a local file) to the desktop's default application; false when
    // nothing could be started.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Shows the file or folder (its path's bytes) selected in its folder, else opens the folder
    // holding it; false when neither worked, with the causes in `why` (platform/x11/
    // file_manager.h).
    virtual bool ShowInFolder(const std::string& path, std::u16string& why) = 0;
    // Moves a file or folder (its path's bytes) into the trash; false when no trash can take it
    // (it then stays), with the cause in `error` as MoveIntoTrash gives it (platform/trash.h).
    virtual bool MoveToTrash(const std::string& path, int& error) = 0;
};

// Installs a service (null restores the desktop's); returns the previous one.
std::shared_ptr<ShellService> SetShellService(std::shared_ptr<ShellService> service);

// The paths of a path list text, up to its first empty part: "a\r\n\r\nb" holds only a, and a
// list ending in "\r\n" holds what comes before.
std::vector<std::u16string> SplitPathList(std::u16string_view pathList);

// Moves the file or folder to the trash, never deleting it outright; false when no trash can
// take it (it then stays where it is), with the cause in `why` (when given) as TrashErrorText
// words it.
bool MoveToTrash(std::u16string_view path, std::u16string* why = nullptr);

// The user's words for why an item could not go to the trash (an errno value or kNoTrashHere):
// "权限不足", "只读文件系统", "该文件系统上没有可用的回收站", ...; the system's own text for a
// cause without words of ours.
std::u16string TrashErrorText(int error);

// Moves every path of the list to the trash, never deleting anything outright. False for an
// empty list and when any path could not be moved (the others are moved still).
bool DeleteToRecycleBin(std::u16string_view pathList);

// Puts the files on the clipboard for a file manager to paste: text/uri-list,
// x-special/gnome-copied-files and application/x-kde-cutselection. Mode 1 copies; any other mode
// cuts (moves). An empty list gives an empty file list. False when there is no clipboard.
bool PutFilesOnClipboard(std::u16string_view pathList, int32_t mode);
bool PutFileListOnClipboard(const std::vector<std::u16string>& paths, int32_t mode);

// Puts the text on the clipboard as plain text; an empty text empties the clipboard.
void PutTextOnClipboard(std::u16string_view text);

// Puts names or paths on the clipboard as text, one entry each (app/ui/name_text.h):
// "text/plain" (which X clients read as UTF8_STRING, STRING and TEXT) and
// "text/plain;charset=utf-8" hold one line per entry, each name as QuotedNameText gives it;
// kNameBytesFormat holds each entry's exact bytes followed by a NUL byte. An empty list
// empties the clipboard.
inline constexpr char kNameBytesFormat[] = "text/plain;charset=binary";
void PutNamesOnClipboard(const std::vector<std::u16string>& names);

// Opens a file, folder or URL with the desktop's default application. A relative file is taken
// inside `directory`. The parameters are not used: the desktop opens documents, not command
// lines. On failure returns false with the reason in `error`, found before anything is started:
// a missing file (its folder exists) 2, a missing folder 3, no application for the type or none
// could be started 31.
bool OpenWithShell(std::u16string_view file, std::u16string_view parameters,
                   std::u16string_view directory, std::u16string& error);

// The user's text for an open failure code: 2 "找不到指定的文件。", 3 "未找到指定路径。", 31 "没有与
// 之相关联的应用程序可以打开此文件。", the other codes up to 32 as the shell names them, and
// "未知原因,返回值:" with the number for the rest.
std::u16string ShellErrorText(int32_t code);

// Shows the file or folder selected in its folder through the file manager; where none answers,
// opens the folder that holds it. False when neither worked, with the causes in `why`.
bool ShowInFolder(std::u16string_view path, std::u16string& why);

}  // namespace tolvane
