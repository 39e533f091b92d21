/*
 * Shows a path in the desktop's file manager. It first asks a file manager over the session D-Bus
 * to select the item, and failing that opens the folder holding it with xdg-open or gio. An opener
 * is spawned with its standard error on a pipe; a detached thread collects that output, reaps the
 * child and shows a message box only if the opener failed soon after starting. When both ways
 * fail, both causes go back in `why`.
 */
#include "platform/x11/file_manager.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/desktop_apps.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

std::u16string ToU16(const QString& text) {
    return text.toStdU16String();
}

// Opens the folder with the desktop's application for folders; false with the cause in `why`.
bool OpenFolder(const QUrl& folder, std::u16string& why) {
    // The opener would start and fail on its own: ask the associations first, so that the
    // caller learns at once that nothing can open a folder.
    if (!HasApplicationForTypes({"inode/directory"})) {
        why = u"没有可以打开文件夹的应用程序。";
        return false;
    }
    if (OpenUrlWithOpener({"xdg-open"}, folder) || OpenUrlWithOpener({"gio", "open"}, folder))
        return true;
    why = u"无法启动 xdg-open 或 gio。";
    return false;
}

}  // namespace

QUrl LocalFileUrl(const std::string& path) {
    // In StrictMode a malformed encoded URL from FileUrlOf gives an invalid QUrl instead of being
    // corrected.
    return QUrl::fromEncoded(QByteArray::fromStdString(FileUrlOf(path)), QUrl::StrictMode);
}

QUrl HoldingFolderUrl(const std::string& path) {
    return LocalFileUrl(FolderOf(WithoutTrailingSlash(path)));
}

bool ShowItemsInFileManager(const QStringList& uris, std::u16string& why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        why = u"没有会话总线: " + ToU16(bus.lastError().message());
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URIs and a start-up notification id, sent empty.
    call << uris << QString();  // no start-up notification id
    // Blocks this thread for up to kShowItemsTimeoutMs; an error reply or a timeout counts as no
    // file manager answering.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    why = u"没有文件管理器应答: " + ToU16(reply.errorMessage());
    return false;
}

bool OpenUrlWithOpener(const std::vector<std::string>& command, const QUrl& url) {
    if (command.empty()) return false;
    std::vector<std::string> words = command;
    words.push_back(url.toEncoded().toStdString());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must stay unchanged until posix_spawnp has
    // run.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the child, except the write end duplicated onto its
    // standard error.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that the reader sees end of file once the child and
    // whatever inherited its standard error are done.
    close(pipeFds[1]);
    if (started != 0) {
        close(pipeFds[0]);
        return false;
    }
    const std::string program = command.front();
    // The opener may run the application itself and stay as long as it: only an end within
    // this time is its own failure.
    std::thread([pid, readFd = pipeFds[0], program] {
        constexpr auto kOwnFailureWithin = std::chrono::seconds(10);
        const auto start = std::chrono::steady_clock::now();
        std::string said;
        char buffer[512];
        ssize_t got = 0;
        // Reads until end of file, retrying on EINTR, and keeps only about the first 2000 bytes.
        while ((got = read(readFd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0 && said.size() < 2000) said.append(buffer, static_cast<size_t>(got));
        }
        close(readFd);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A later end is taken as the application's own, as is a zero exit status: neither shows
        // anything.
        if (std::chrono::steady_clock::now() - start > kOwnFailureWithin) return;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        std::u16string reason = Utf8ToUtf16(said);
        // With no output, the reason names the program and its exit status, or -1 when a signal
        // ended it.
        if (reason.empty()) {
            reason = Utf8ToUtf16(program + " 返回 " +
                                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        }
        ShowMessageBox(u"打开失败:", reason);
    }).detach();
    // True means only that the opener started; its failure comes later, in a message box.
    return true;
}

bool ShowInFolder(const std::string& path, std::u16string& why) {
    std::u16string unanswered;
    if (ShowItemsInFileManager({LocalFileUrl(path).toString(QUrl::FullyEncoded)}, unanswered))
        return true;
    std::u16string unopened;
    if (OpenFolder(HoldingFolderUrl(path), unopened)) return true;
    // Both causes, the D-Bus one first, one per line.
    why = unanswered + u"\n" + unopened;
    return false;
}

}  // namespace tolvane
