#include "plugins/crashpin/crash_locate_command.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <chrono>
#include <thread>

#include "plugins/crashpin/code_writer.h"
#include "plugins/crashpin/command_settings.h"
#include "plugins/crashpin/line_ends.h"
#include "plugins/crashpin/source_parser.h"
#include "util/number_text.h"

namespace tolvane::crashpin {

namespace {

constexpr char16_t kCopyFailedTitle[] = u"复制失败";
constexpr char16_t kCopyFailedText[] =
    u"无法处理,火山代码复制失败(超时)了!这是火山的问题! 您可以再 Config/设置.json "
    u"\"复制最长等待时间\"";
constexpr char16_t kFailedTitle[] = u"处理失败";
constexpr char16_t kNotSourceText[] = u"当前选中的可能不是火山代码";
constexpr char16_t kClipboardFailedText[] = u"剪贴板无法写入,代码没有粘贴";

// Gives the clipboard time to settle before the paste reads it.
constexpr auto kPasteDelay = std::chrono::milliseconds(100);
// How long a refused claim on the clipboard is tried again (a loaded desktop may take a second
// or more to deliver the owner change), and the pause between tries.
constexpr auto kClaimWait = std::chrono::milliseconds(3000);
constexpr auto kClaimRetryPause = std::chrono::milliseconds(10);

ClipboardWriter g_clipboardWriter = WriteClipboardText;

bool SetClipboardHere(const std::u16string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString value = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // On X11 a claim on the clipboard made with a time older than the current owner's is
    // ignored. The source program has just copied with the time of its key press, which this
    // program learns only from the owner-change event still waiting in its queue (the command
    // holds the UI thread): when the claim is refused, that event is handled and the claim made
    // again.
    const QDeadlineTimer deadline(kClaimWait);
    for (;;) {
        clipboard->setText(value, QClipboard::Clipboard);
        if (clipboard->text(QClipboard::Clipboard) == value) return true;
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(kClaimRetryPause);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace

bool WriteClipboardText(CrashPinHost& host, const std::u16string& text) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return false;
    if (QThread::currentThread() == app->thread()) return SetClipboardHere(text);
    bool written = false;
    return host.RunOnUiThread([&] { written = SetClipboardHere(text); }) && written;
}

ClipboardWriter SetClipboardWriterForTesting(ClipboardWriter writer) {
    const ClipboardWriter previous = g_clipboardWriter;
    g_clipboardWriter = writer ? writer : WriteClipboardText;
    return previous;
}

int32_t OnCrashLocateExecute(CrashPinHost& host, const std::u16string& mark,
                             const std::u16string& key) {
    // Every subscriber receives every opened row: file rows and other plug-ins' rows too.
    if (mark != kCrashPinMark) return 0;
    if (!host.CopySourceSelection()) {
        host.ShowNotification(kCopyFailedTitle, kCopyFailedText);
        return 0;
    }
    const std::u16string copied = host.CopiedText();
    const LineEnds ends = CopiedLineEnds(copied);
    CodeTree tree;
    std::u16string output;
    if (ParseSourceText(WithCrLf(copied), tree)) {
        std::u16string className;
        std::u16string methodName;
        CrashLocateSettings(ParseSaturatingInt32(key)).InstrumentCode(tree, className, methodName);
        JSON转代码(tree, output);
        output = WithLineEnds(output, ends);
    }
    // Text nested too deeply to read is refused like text that is no source at all: the paste
    // replaces the selection, so it must never carry a part of it.
    if (output.empty()) {
        host.ShowNotification(kFailedTitle, kNotSourceText);
        return 0;
    }
    // Pasting without the new text would paste whatever the clipboard held before.
    if (!g_clipboardWriter(host, output)) {
        host.ShowNotification(kFailedTitle, kClipboardFailedText);
        return 0;
    }
    std::this_thread::sleep_for(kPasteDelay);
    host.PasteIntoSource();
    return 0;
}

}  // namespace tolvane::crashpin
