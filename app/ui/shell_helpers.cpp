/*
 * Implements the shell helpers by sending every desktop request through one installed
 * ShellService, a DesktopShell unless SetShellService replaced it. The service sits in a
 * function-local static guarded by serviceLock, and callers get a shared_ptr copy of it. UTF-16
 * paths become UTF-8 bytes before they reach the service or a file URL. Open requests are sorted
 * into URLs and paths; paths are checked for existence and for an application, and each failure
 * becomes a numeric code and then a text. The clipboard functions build a QMimeData and hand it to
 * the Qt clipboard.
 */
#include "app/ui/shell_helpers.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/core/path_helpers.h"
#include "app/ui/name_text.h"
#include "platform/desktop_apps.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "platform/trash.h"
#include "platform/x11/file_manager.h"
#include "uikit/kit_text.h"
#include "util/number_text.h"

namespace tolvane {
namespace {

// The default service, which forwards each request to the Qt MIME database, the desktop openers,
// the file manager helper or the trash helper.
class DesktopShell final : public ShellService {
  public:
    // Checks the file's own MIME type and every ancestor type, so a file whose exact type has no
    // application still counts as openable when a parent type such as text/plain has one.
    bool HasApplicationFor(const QString& path) override {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
        std::vector<std::string> types{type.name().toStdString()};
        for (const QString& parent : type.allAncestors()) types.push_back(parent.toStdString());
        return HasApplicationForTypes(types);
    }

    bool OpenUrl(const QUrl& url) override {
        // A local file goes to the opener with its exact bytes, and its failure is told;
        // QDesktopServices would report only whether the opener started.
        if (url.isLocalFile()) {
            // Tries xdg-open first, then gio open. Non-local URLs, and local files that neither
            // opener accepted, fall through to QDesktopServices.
            if (OpenUrlWithOpener({"xdg-open"}, url)) return true;
            if (OpenUrlWithOpener({"gio", "open"}, url)) return true;
        }
        return QDesktopServices::openUrl(url);
    }

    bool ShowInFolder(const std::string& path, std::u16string& why) override {
        return tolvane::ShowInFolder(path, why);
    }

    bool MoveToTrash(const std::string& path, int& error) override {
        return MoveIntoTrash(path, &error);
    }
};

// Guards the installed service slot against a concurrent SetShellService.
std::mutex serviceLock;
std::shared_ptr<ShellService>& InstalledService() {
    static std::shared_ptr<ShellService> service = std::make_shared<DesktopShell>();
    return service;
}

std::shared_ptr<ShellService> Shell() {
    // The copy is taken under the lock, so a swap on another thread cannot free the service while
    // this caller still uses it.
    std::lock_guard hold(serviceLock);
    return InstalledService();
}

// Made from the path's bytes: a QString path would turn a name byte that is not UTF-8 into
// another name (U+FFFD).
QUrl FileUrl(std::u16string_view path) {
    return LocalFileUrl(Utf16ToUtf8(path));
}

// "scheme:" before anything else, as in "https://..." or "mailto:...": a URL, not a file.
bool IsUrl(std::u16string_view text) {
    // The scheme must be at least two characters long, so "C:\x" (colon at index 1) is a path
    // while "mailto:a" is a URL. The first character must be a letter, so "1ab:x" is a path.
    const size_t colon = text.find(u':');
    if (colon == text.npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char16_t c = text[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.');
        if (!letter && !other) return false;
    }
    return true;
}

bool Exists(std::u16string_view path) {
    return PathExists(Utf16ToUtf8(path));
}

// The failure code of opening a local path, or 0 when it was handed to its application.
int32_t OpenPath(const std::u16string& path) {
    // For a missing path the result is 2 when its parent folder exists and 3 otherwise, including
    // an empty parent. For example, a missing /a/b.txt gives 2 when /a exists.
    if (!Exists(path)) {
        const std::u16string folder = GetParentPath(path);
        return !folder.empty() && Exists(folder) ? 2 : 3;
    }
    ShellService& shell = *Shell();
    // The application check runs before anything is started, so a file of an unhandled type fails
    // with 31 without launching an opener.
    if (!shell.HasApplicationFor(ToQString(path))) return 31;
    return shell.OpenUrl(FileUrl(path)) ? 0 : 31;
}

}  // namespace

std::shared_ptr<ShellService> SetShellService(std::shared_ptr<ShellService> service) {
    std::lock_guard hold(serviceLock);
    // A null argument installs a fresh DesktopShell. After the swap, `service` holds the previous
    // one, which is returned.
    if (!service) service = std::make_shared<DesktopShell>();
    InstalledService().swap(service);
    return service;
}

std::vector<std::u16string> SplitPathList(std::u16string_view pathList) {
    std::vector<std::u16string> paths;
    size_t start = 0;
    while (start < pathList.size()) {
        // find gives npos when no separator is left, and min clamps it to the size so the last
        // part runs to the end. For "a\r\nb": end=1, so "a" is kept and start=3; then end=4, so
        // "b" is kept and start=6, which ends the loop.
        const size_t end = std::min(pathList.find(u"\r\n", start), pathList.size());
        if (end == start) break;  // an empty part ends the list
        paths.emplace_back(pathList.substr(start, end - start));
        start = end + 2;
    }
    return paths;
}

bool MoveToTrash(std::u16string_view path, std::u16string* why) {
    // Starting at EINVAL means an empty path reports that cause without calling the service.
    int error = EINVAL;
    if (!path.empty() && Shell()->MoveToTrash(Utf16ToUtf8(path), error)) return true;
    if (why != nullptr) *why = TrashErrorText(error);
    return false;
}

std::u16string TrashErrorText(int error) {
    switch (error) {
        case ENOENT:
            return u"文件已不存在";
        case EACCES:
        case EPERM:
            return u"权限不足";
        case EROFS:
            return u"只读文件系统";
        case kNoTrashHere:
            return u"该文件系统上没有可用的回收站";
        case ENOSPC:
        case EDQUOT:
            return u"磁盘空间不足";
        default:
            break;
    }
    // For an errno value the system has no description for, the number is shown after "错误".
    const char* text = strerrordesc_np(error);
    return text != nullptr ? Utf8ToUtf16(text) : u"错误 " + DecimalText(error);
}

bool DeleteToRecycleBin(std::u16string_view pathList) {
    const std::vector<std::u16string> paths = SplitPathList(pathList);
    if (paths.empty()) return false;
    // Keeps going after a failure so that every path is still tried.
    bool all = true;
    for (const std::u16string& path : paths) {
        if (!MoveToTrash(path)) all = false;
    }
    return all;
}

bool PutFilesOnClipboard(std::u16string_view pathList, int32_t mode) {
    return PutFileListOnClipboard(SplitPathList(pathList), mode);
}

bool PutFileListOnClipboard(const std::vector<std::u16string>& paths, int32_t mode) {
    if (QGuiApplication::instance() == nullptr) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    const bool copy = mode == 1;
    QList<QUrl> urls;
    QByteArray copied = copy ? QByteArrayLiteral("copy") : QByteArrayLiteral("cut");
    for (const std::u16string& path : paths) {
        urls.push_back(FileUrl(path));
        copied += '\n' + urls.back().toEncoded();
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    data->setData(QStringLiteral("application/x-kde-cutselection"),
                  copy ? QByteArrayLiteral("0") : QByteArrayLiteral("1"));
    clipboard->setMimeData(data.release());  // the clipboard owns it from here
    return true;
}

void PutTextOnClipboard(std::u16string_view text) {
    if (QGuiApplication::instance() == nullptr) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    if (text.empty()) {
        clipboard->clear();
    } else {
        clipboard->setText(ToQString(text));
    }
}

void PutNamesOnClipboard(const std::vector<std::u16string>& names) {
    if (QGuiApplication::instance() == nullptr) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    if (names.empty()) {
        clipboard->clear();
        return;
    }
    // The line text goes under both plain-text formats, and the NUL-separated bytes go under
    // kNameBytesFormat.
    const NameListText forms = NameListTexts(names);
    const QByteArray text = QByteArray::fromStdString(forms.text);
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/plain"), text);
    data->setData(QStringLiteral("text/plain;charset=utf-8"), text);
    data->setData(QString::fromLatin1(kNameBytesFormat), QByteArray::fromStdString(forms.bytes));
    clipboard->setMimeData(data.release());  // the clipboard owns it from here
}

bool OpenWithShell(std::u16string_view file, std::u16string_view, std::u16string_view directory,
                   std::u16string& error) {
    // Starting at 2 makes an empty file report "file not found".
    int32_t code = 2;
    if (!file.empty() && IsUrl(file)) {
        code = Shell()->OpenUrl(QUrl(ToQString(file))) ? 0 : 31;
    } else if (!file.empty()) {
        std::u16string path(file);
        // A relative file is joined only to an absolute directory; otherwise it is checked as
        // given.
        if (!IsAbsolutePath(path) && IsAbsolutePath(directory)) path = JoinPath(directory, file);
        code = OpenPath(path);
    }
    if (code == 0) return true;
    error = ShellErrorText(code);
    return false;
}

std::u16string ShellErrorText(int32_t code) {
    switch (code) {
        case 0:
            return u"操作系统内存不足。";
        case 2:
            return u"找不到指定的文件。";
        case 3:
            return u"未找到指定路径。";
        case 5:
            return u"操作系统拒绝访问指定文件。";
        case 8:
            return u"没有足够的内存来完成操作。";
        case 11:
            return u"EXE 文件无效。";
        case 26:
            return u"发生共享冲突。";
        case 27:
            return u"文件名不完全或无效";
        case 28:
            return u"超时。";
        case 30:
            return u"正在处理其他 DDE 事务而不能完成该 DDE 事务。";
        case 31:
            return u"没有与之相关联的应用程序可以打开此文件。";
        case 32:
            return u"找不到指定的 DLL。";
        default:
            // Unlisted codes fall here; for example, 7 gives "未知原因,返回值:7".
            return u"未知原因,返回值:" + DecimalText(code);
    }
}

bool ShowInFolder(std::u16string_view path, std::u16string& why) {
    // The service receives the path's UTF-8 bytes, not a QString.
    return Shell()->ShowInFolder(Utf16ToUtf8(path), why);
}

}  // namespace tolvane
