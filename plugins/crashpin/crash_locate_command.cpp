#include "plugins/crashpin/crash_locate_command.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <system_error>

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
constexpr char16_t kMixedLineEndsText[] =
    u"选中的代码混用了不同的换行符(CR LF、LF、CR),没有处理,请统一换行符后再试";
constexpr char16_t kUnbalancedText[] =
    u"选中的代码大括号不成对,没有处理,请选中完整的类或方法(火山代码的每个大括号单独占一行)";
constexpr char16_t kBracesAtLineEndsText[] =
    u"选中的代码大括号不成对:这里的大括号写在行尾(如 C/C++ 代码),而火山代码的每个大括号"
    u"单独占一行,没有处理";
constexpr char16_t kNothingToMarkText[] =
    u"选中的代码里没有可以插入标记的方法(\"方法 \" 开头的一行,下一行是 \"{\"),没有处理";
constexpr char16_t kBusyText[] = u"上一次的处理还没有完成,请稍后再试";
constexpr char16_t kNoThreadText[] = u"创建线程失败!";
constexpr char16_t kNulText[] = u"选中的代码含有空字符(U+0000),没有处理";
constexpr char16_t kSourceChangedText[] =
    u"搜索窗口已在别的程序上打开,复制代码的窗口不再是来源窗口,代码没有粘贴";
constexpr char16_t kNotInFrontText[] = u"复制代码的窗口没有回到前台,代码没有粘贴";
constexpr char16_t kNoUiThreadText[] = u"界面没有响应,代码没有粘贴";

// Gives the clipboard time to settle before the paste reads it.
constexpr auto kPasteDelay = std::chrono::milliseconds(100);
// How long a refused claim on the clipboard is tried again (a loaded desktop may take a second
// or more to deliver the owner change), and the pause between tries.
constexpr auto kClaimWait = std::chrono::milliseconds(3000);
constexpr auto kClaimRetryPause = std::chrono::milliseconds(10);

std::atomic<ClipboardWriter> g_clipboardWriter{WriteClipboardText};

bool SetClipboardHere(const std::u16string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString value = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // On X11 a claim on the clipboard made with a time older than the current owner's is
    // ignored. The source program has just copied with the time of its key press, which this
    // program learns only from the owner-change event, which may still wait in the UI thread's
    // queue: when the claim is refused, that event is handled and the claim made again.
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
    return g_clipboardWriter.exchange(writer ? writer : WriteClipboardText);
}

InstrumentedSelection InstrumentSelection(std::u16string_view copied, int32_t positionMode) {
    // The parser's text ends at a NUL: what follows it would be lost from the paste.
    if (copied.find(u'\0') != std::u16string_view::npos) return {{}, kNulText};
    if (copied.size() > kMaxSelectionUnits) {
        return {{}, u"选中的代码太大(" + DecimalText(static_cast<int64_t>(copied.size())) +
                        u" 个字符,最多 " + DecimalText(static_cast<int64_t>(kMaxSelectionUnits)) +
                        u" 个),没有处理"};
    }
    // The parser reads CR LF only; the text goes back in the one form it came with.
    const LineEnds ends = CopiedLineEnds(copied);
    if (ends == LineEnds::Mixed) return {{}, kMixedLineEndsText};
    const std::u16string text = WithCrLf(copied);
    CodeTree tree;
    BraceReport braces;
    SourceLayout layout(text);
    // Text nested too deeply to read is refused like text that is no source at all.
    if (!ParseSourceText(text, tree, &braces, &layout)) return {{}, kNotSourceText};
    if (!layout.statements().Unclosed().empty()) {
        return {{}, u"选中的代码里有" + layout.statements().Unclosed() + u",没有处理"};
    }
    // A block left open or a stray "}" leaves no place where the body of a method ends.
    if (!braces.Balanced()) {
        return {{}, layout.statements().BracesPair() ? kBracesAtLineEndsText : kUnbalancedText};
    }
    std::u16string className;
    std::u16string methodName;
    InstrumentSettings settings = CrashLocateSettings(positionMode);
    settings.layout = &layout;
    layout.LimitAddedUnits(kMaxPasteUnits - std::min(text.size(), kMaxPasteUnits));
    settings.InstrumentCode(tree, className, methodName);
    if (layout.OverLimit()) {
        return {{}, u"插入标记后的代码太大(超过 " +
                        DecimalText(static_cast<int64_t>(kMaxPasteUnits)) +
                        u" 个字符),没有处理,请选中较少的代码"};
    }
    if (!layout.refusal().empty()) return {{}, layout.refusal()};
    if (layout.edits().empty()) return {{}, text.empty() ? kNotSourceText : kNothingToMarkText};
    // The copied text with the marks put in: every unit the user wrote stays as written.
    const std::u16string output = ApplyEdits(text, layout.edits());
    if (output.size() > kMaxPasteUnits) {
        return {{}, u"插入标记后的代码太大(" + DecimalText(static_cast<int64_t>(output.size())) +
                        u" 个字符,最多 " + DecimalText(static_cast<int64_t>(kMaxPasteUnits)) +
                        u" 个),没有处理,请选中较少的代码"};
    }
    return {WithLineEnds(output, ends), {}};
}

CrashLocateCommand::CrashLocateCommand(CrashPinHost& host) : host_(host) {}

CrashLocateCommand::~CrashLocateCommand() {
    stopping_.store(true);
    std::lock_guard<std::mutex> hold(lock_);
    if (worker_.joinable()) worker_.join();
}

int32_t CrashLocateCommand::OnRowOpened(const std::u16string& mark, const std::u16string& key) {
    // Every subscriber receives every opened row: file rows and other plug-ins' rows too.
    if (mark != kCrashPinMark) return 0;
    // A second paste while the first is on its way would land in the middle of it. The run is
    // claimed before the copy: the window keeps handling events while the copy is awaited, so a
    // second opening can arrive from inside the first one's wait.
    if (running_.exchange(true, std::memory_order_acq_rel)) {
        host_.ShowNotification(kFailedTitle, kBusyText);
        return 0;
    }
    // The window the selection is copied from, the only one the result may be pasted into.
    const intptr_t source = host_.SourceWindow();
    if (!host_.CopySourceSelection()) {
        running_.store(false, std::memory_order_release);
        host_.ShowInFront(kCopyFailedTitle, kCopyFailedText);
        return 0;
    }
    std::u16string copied = host_.CopiedText();
    const int32_t positionMode = ParseSaturatingInt32(key);
    std::lock_guard<std::mutex> hold(lock_);
    if (worker_.joinable()) worker_.join();  // the last run has ended: this one claimed the run
    try {
        worker_ = std::thread([this, copied = std::move(copied), positionMode, source] {
            Run(copied, positionMode, source);
            running_.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        running_.store(false);
        host_.ShowInFront(kFailedTitle, kNoThreadText);
    }
    return 0;
}

void CrashLocateCommand::Run(const std::u16string& copied, int32_t positionMode,
                             intptr_t source) {
    const InstrumentedSelection result = InstrumentSelection(copied, positionMode);
    if (stopping_.load()) return;
    // From here on the source window is in front (the copy brought it there, the paste does):
    // the search window comes back to say why nothing was pasted, and its message stays.
    if (!result.refusal.empty()) {
        host_.ShowInFront(kFailedTitle, result.refusal);
        return;
    }
    // Meanwhile the search window may have been called up over another program, which is then
    // the host's source: the paste would replace that program's selection.
    if (host_.SourceWindow() != source) {
        host_.ShowInFront(kFailedTitle, kSourceChangedText);
        return;
    }
    // Pasting without the new text would paste whatever the clipboard held before.
    if (!g_clipboardWriter.load()(host_, result.text)) {
        if (!stopping_.load()) host_.ShowInFront(kFailedTitle, kClipboardFailedText);
        return;
    }
    std::this_thread::sleep_for(kPasteDelay);
    if (stopping_.load()) return;
    // The look and the paste run on the UI thread, where the host takes a new source: none can
    // come between them. The host sends the keys only once the source window is in front.
    const char16_t* refusal = nullptr;
    const bool ran = host_.RunOnUiThread([&] {
        if (host_.SourceWindow() != source) {
            refusal = kSourceChangedText;
        } else if (!host_.PasteIntoSource()) {
            refusal = kNotInFrontText;
        }
    });
    if (!ran) refusal = kNoUiThreadText;
    if (refusal == nullptr || stopping_.load()) return;
    host_.ShowInFront(kFailedTitle, refusal);
}

}  // namespace tolvane::crashpin
