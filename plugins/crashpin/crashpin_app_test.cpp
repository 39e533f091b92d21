// The plug-in against a fake host: registration, and the command run by opening its rows.
#include "plugins/crashpin/crashpin_app.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "plugins/crashpin/code_writer.h"
#include "plugins/crashpin/command_settings.h"
#include "plugins/crashpin/crash_locate_command.h"
#include "plugins/crashpin/crashpin_test_util.h"
#include "plugins/crashpin/line_ends.h"
#include "platform/text_codec.h"
#include "plugins/crashpin/sdk_crashpin_host.h"
#include "plugins/crashpin/source_parser.h"
#include "util/number_text.h"
#include "sdk/testing/fake_host.h"

namespace tolvane::crashpin {
namespace {

using plugin_testing::FakeHost;

constexpr char16_t kUntouched[] = u"the clipboard as it was";

// The host's UI-thread call as the program makes it: the command's thread waits while the
// thread that runs the Qt loop (here the test's, in WaitForCommand) runs the work.
class QueuedUiHost : public CrashPinHost {
  public:
    bool CopySourceSelection() override {
        // The program's copy keeps the window's events turning while it waits: what a test puts
        // here runs inside that wait, as a second opening of a row would.
        if (duringCopy) std::exchange(duringCopy, nullptr)();
        return sdk_.CopySourceSelection();
    }
    std::u16string CopiedText() override { return sdk_.CopiedText(); }
    void ShowNotification(std::u16string_view title, std::u16string_view content) override {
        sdk_.ShowNotification(title, content);
    }
    intptr_t SourceWindow() override { return sdk_.SourceWindow(); }
    bool PasteIntoSource() override { return sdk_.PasteIntoSource(); }
    void ShowInFront(std::u16string_view title, std::u16string_view content) override {
        sdk_.ShowInFront(title, content);
    }
    bool RunOnUiThread(const std::function<void()>& work) override {
        if (std::this_thread::get_id() == uiThread_) {
            work();
            return true;
        }
        std::unique_lock hold(lock_);
        pending_ = &work;
        changed_.wait(hold, [this] { return pending_ == nullptr; });
        return true;
    }

    // On the UI thread: runs the work a command's thread waits for, if there is one.
    void RunPending() {
        std::unique_lock hold(lock_);
        if (pending_ == nullptr) return;
        const std::function<void()>& work = *pending_;
        hold.unlock();
        work();
        hold.lock();
        pending_ = nullptr;
        changed_.notify_all();
    }

    std::function<void()> duringCopy;

  private:
    SdkCrashPinHost sdk_;
    const std::thread::id uiThread_ = std::this_thread::get_id();
    std::mutex lock_;
    std::condition_variable changed_;
    const std::function<void()>* pending_ = nullptr;
};

class CrashPinPlugin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "crashpin_test";
            static char* argv[] = {name, nullptr};
            app_ = new QGuiApplication(argc, argv);
        }
    }

    void SetUp() override {
        info_ = BuildPlugInfo(FakeHost::Resolve);
        QGuiApplication::clipboard()->setText(QString::fromStdU16String(kUntouched));
    }

    // Opens a row the way the host does: through the subscribed row-opened callback, on the UI
    // thread.
    void OpenRowAndLetItStart(const std::u16string& mark, const std::u16string& key) {
        host_.OpenRow(7, -3, mark, key);
    }

    // Keeps the UI loop turning until the command has ended; then records the clipboard the
    // paste found (nothing changes it after the paste).
    void WaitForCommand() {
        const QDeadlineTimer deadline(300000);  // ASan on a loaded two-core machine is slow; ctest bounds a hang
        while (plugin_.CommandRunning() && !deadline.hasExpired()) {
            sdkHost_.RunPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(plugin_.CommandRunning());
        clipboardAtPaste_ = host_.pastes.empty() ? std::u16string() : Clipboard();
    }

    void OpenRow(const std::u16string& mark, const std::u16string& key) {
        OpenRowAndLetItStart(mark, key);
        WaitForCommand();
    }

    std::u16string Clipboard() const {
        return QGuiApplication::clipboard()->text().toStdU16String();
    }

    static QGuiApplication* app_;
    FakeHost host_;
    QueuedUiHost sdkHost_;
    CrashLocatePlugin plugin_{sdkHost_};
    std::u16string clipboardAtPaste_;
    const PluginInfo* info_ = nullptr;
};
QGuiApplication* CrashPinPlugin::app_ = nullptr;

TEST_F(CrashPinPlugin, RegistersItselfAndTwoProcessRows) {
    ASSERT_NE(info_, nullptr);
    EXPECT_EQ(std::u16string(info_->插件唯一标记), kCrashPinMark);
    EXPECT_EQ(std::u16string(info_->插件名称), u"crashpin");
    EXPECT_EQ(std::u16string(info_->简介), u"转换火山文本代码");
    EXPECT_EQ(info_->SDK版本, 1.0);
    const std::span<const uint8_t> icon = CrashPinIcon();
    ASSERT_EQ(info_->图标大小, static_cast<int32_t>(icon.size()));
    const QImage image = QImage::fromData(icon.data(), static_cast<int>(icon.size()), "PNG");
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_TRUE(image.hasAlphaChannel());

    EXPECT_EQ(host_.SubscribedTypes(), (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));

    ASSERT_EQ(host_.processRows.size(), 2u);
    const std::u16string directories[] = {
        u"{{变量名称}} = 取文本指针 (取当前语句位置())",
        u"{{变量名称}} = 取文本指针 (\"{{当前类名}}.{{当前方法名}}() -> {{当前代码}}\")"};
    for (size_t i = 0; i < 2; ++i) {
        const plugin_testing::ProcessRowCall& row = host_.processRows[i];
        EXPECT_EQ(row.mark, kCrashPinMark);
        EXPECT_EQ(row.pattern, u"voldev_*.exe");
        EXPECT_EQ(row.key, i == 0 ? u"0" : u"1");
        EXPECT_EQ(row.name, u"火山程序崩溃定位");
        EXPECT_EQ(row.directory, directories[i]);
        EXPECT_EQ(row.size, u"");
        EXPECT_EQ(row.time, u"crashpin");
        EXPECT_EQ(row.data, u"");
        EXPECT_EQ(row.itemTemplate, u"");
        EXPECT_EQ(row.icon, std::vector<uint8_t>(icon.begin(), icon.end()));
        EXPECT_EQ(row.parseHighlight, 1);
        EXPECT_EQ(row.order, 100);
    }
}

TEST_F(CrashPinPlugin, RowsOfOtherMarksAreLeftAlone) {
    host_.selection = Crlf("方法 m\n{\na\n}\n");
    for (const std::u16string& mark :
         {std::u16string(kFileRowMark), std::u16string(u"{other}"),
          std::u16string(u"32e3e839-cd79-d8ca-b622-d8c156a8b182"), std::u16string()}) {
        OpenRow(mark, u"0");
    }
    EXPECT_EQ(host_.copyCalls, 0);
    EXPECT_TRUE(host_.notifications.empty());
    EXPECT_TRUE(host_.pastes.empty());
    EXPECT_EQ(Clipboard(), kUntouched);
}

TEST_F(CrashPinPlugin, CopyTimeOutOnlyTellsTheUser) {
    host_.copyStatus = -1;
    host_.selection = Crlf("方法 m\n{\na\n}\n");
    OpenRow(kCrashPinMark, u"0");
    EXPECT_EQ(host_.Notices(2),
              (std::vector<std::u16string>{
                  u"复制失败|无法处理,火山代码复制失败(超时)了!这是火山的问题! 您可以再 "
                  u"Config/设置.json \"复制最长等待时间\"|"}));
    EXPECT_TRUE(host_.pastes.empty());
    EXPECT_EQ(Clipboard(), kUntouched);
}

TEST_F(CrashPinPlugin, SelectionsItWillNotRewriteWholeAreLeftAloneWithAMessage) {
    std::u16string tooDeep = u"类 甲\r\n";
    for (int i = 0; i <= kMaxBlockDepth; ++i)
        tooDeep += u"{\r\n";
    const std::u16string method = u"方法 m\r\n{\r\na\r\n}\r\n";
    std::u16string tooLarge = method;
    while (tooLarge.size() <= kMaxSelectionUnits)
        tooLarge += method;
    // Under the selection's limit, but every statement gains its marks.
    std::u16string growsTooLarge;
    while (growsTooLarge.size() * 14 <= kMaxPasteUnits + kMaxPasteUnits / 4)
        growsTooLarge += method;
    constexpr char16_t withNul[] = u"方法 m\r\n{\r\na\r\n}\r\n\0方法 n\r\n{\r\nb\r\n}\r\n";
    const std::u16string notSource = u"处理失败|当前选中的可能不是火山代码|";
    const std::u16string mixed =
        u"处理失败|选中的代码混用了不同的换行符(CR LF、LF、CR),没有处理,请统一换行符后再试|";
    const std::u16string unbalanced =
        u"处理失败|选中的代码大括号不成对,没有处理,请选中完整的类或方法"
        u"(火山代码的每个大括号单独占一行)|";
    const std::u16string atLineEnds =
        u"处理失败|选中的代码大括号不成对:这里的大括号写在行尾(如 C/C++ 代码),"
        u"而火山代码的每个大括号单独占一行,没有处理|";
    struct Case {
        std::u16string selection;
        std::u16string notice;
    };
    const Case cases[] = {
        {u"", notSource},
        {tooDeep, notSource},
        {u"方法 m\r\n{\r\na\r\n}\n", mixed},    // CR LF and LF
        {u"方法 m\r{\r\na\r}\r", mixed},          // CR and CR LF
        {u"方法 m\n{\na\r}\n", mixed},             // LF and CR
        {u"方法 m\r\n{\ra\n}\r\n", mixed},       // all three
        {u"方法 m\r\n{\r\na\r\n", unbalanced},   // a block never closed
        {u"方法 m\n{\n如果 (a)\n{\nb\n}\n", unbalanced},
        {u"a\r\n}\r\n", unbalanced},               // a "}" with no block open
        {u"类 甲\r}\r", unbalanced},
        // C++ braces pair, at line ends; a line starting with "<<" is no attribute group.
        {Crlf("bool Passed(bool ok) {\n  if (!ok) {\n    buffer\n<< \"x\";\n  }\n"
              "  return ok;\n}\n"),
         atLineEnds},
        {Crlf("static int f(void)\n{\n    return 0;\n}\n"),
         u"处理失败|选中的代码里没有可以插入标记的方法(\"方法 \" 开头的一行,下一行是 \"{\"),"
         u"没有处理|"},
        {Crlf("方法 m\n{\n    @ /* 没有结束\n}\n"),
         u"处理失败|选中的代码里有没有结束的注释 /* …,没有处理|"},
        {Crlf("方法 m\n{\n    @ auto s = R\"x(\n}\n"),
         u"处理失败|选中的代码里有没有结束的原始字符串 R\"(…,没有处理|"},
        {Crlf("方法 m\n{   甲 = 1\n}\n"),
         u"处理失败|第 2 行的 \"{\" 后面还有代码,它应单独占一行,没有处理|"},
        {tooLarge, u"处理失败|选中的代码太大(" + DecimalText(static_cast<int64_t>(tooLarge.size())) +
                       u" 个字符,最多 1048576 个),没有处理|"},
        {growsTooLarge, u"*插入标记后的代码太大("},
        // The second method would be lost from the paste.
        {std::u16string(withNul, std::size(withNul) - 1),
         u"处理失败|选中的代码含有空字符(U+0000),没有处理|"},
    };
    for (const Case& c : cases) {
        host_.notifications.clear();
        host_.mainWindowShows.clear();
        host_.selection = c.selection;
        OpenRow(kCrashPinMark, u"0");
        const std::vector<std::u16string> notices = host_.Notices(2);
        ASSERT_EQ(notices.size(), 1u) << U8(c.selection.substr(0, 40));
        // The copy put the source window in front: the search window comes back with the
        // reason, which stays until the user closes it.
        EXPECT_EQ(host_.mainWindowShows, std::vector<int32_t>{1});
        EXPECT_EQ(host_.notifications[0].autoClose, 0);
        EXPECT_EQ(host_.notifications[0].closeButton, 1);
        if (c.notice.starts_with(u'*')) {
            EXPECT_NE(notices[0].find(c.notice.substr(1)), std::u16string::npos) << U8(notices[0]);
        } else {
            EXPECT_EQ(notices[0], c.notice) << U8(c.selection.substr(0, 40));
        }
    }
    EXPECT_TRUE(host_.pastes.empty());
    EXPECT_EQ(Clipboard(), kUntouched);
}

TEST_F(CrashPinPlugin, InstrumentedTextIsPastedFromTheClipboard) {
    // The copied text comes back as it was, indentation and all, with the frame and the marks
    // put in as lines of their own.
    host_.selection =
        Crlf("类 测试类\n{\n    方法 启动 <公开>\n    {\n        甲 = 1\n    }\n}");
    const std::string crashMessage =
        "@ MessageBox (NULL, @<__异常捕获__> == 0 ? L\"可能在变量初始化的时候崩溃!当前类名:测试类,"
        "当前方法名:启动\" : @an<CVolString> ((const TCHAR*)@<__异常捕获__>).GetText(), "
        "L\"出错拉\", MB_ICONSTOP); // <异常捕获.待删除>";
    const auto expected = [&](const std::string& mark) {
        return Crlf("类 测试类\n{\n    方法 启动 <公开 @禁止流程检查 = 真 \"// <删除禁止流程检查>\">\n"
                    "    {\n"
                    "        变量 __异常捕获__ <类型 = 变整数 注释 = \"<异常捕获.待删除>\">\n"
                    "        开始俘获异常 ()// <异常捕获.待删除>\n"
                    "        {\n"
                    "        " + mark + " // <异常捕获.待删除>\n"
                    "        甲 = 1\n"
                    "        }\n"
                    "        俘获所有异常 () //<异常捕获.待删除>\n"
                    "        {\n"
                    "            " + crashMessage + "\n"
                    "        }\n"
                    "    }\n}");
    };
    struct Case {
        const char16_t* key;
        std::string mark;
    } cases[] = {
        {u"0", "@ @<__异常捕获__> = (INT_P)_CT(@sn<current_statment>).GetText ();"},
        {u"1", "__异常捕获__ = 取文本指针 (\"测试类.启动() -> 甲 = 1\")"},
    };
    for (const Case& c : cases) {
        host_.pastes.clear();
        OpenRow(kCrashPinMark, c.key);
        EXPECT_EQ(host_.pastes, std::vector<int32_t>{1}) << U8(c.key);
        EXPECT_EQ(U8(clipboardAtPaste_), U8(expected(c.mark))) << U8(c.key);
    }
    EXPECT_TRUE(host_.notifications.empty());
}

TEST_F(CrashPinPlugin, EveryLineEndFormComesBackInTheFormItCame) {
    // Each form is instrumented as its CR LF form is, and pasted with its own line ends only.
    const std::string source =
        "类 测试类\n{\n    方法 启动 <公开>\n    {\n        甲 = \"一\n二\"\n    }\n}\n";
    host_.selection = Crlf(source);
    OpenRow(kCrashPinMark, u"0");
    const std::u16string crlfResult = clipboardAtPaste_;
    ASSERT_NE(crlfResult.find(u"__异常捕获__"), std::u16string::npos);
    const auto withEnds = [](std::u16string_view crlf, std::u16string_view end) {
        std::u16string text;
        for (size_t i = 0; i < crlf.size(); ++i) {
            if (crlf[i] == u'\r' && i + 1 < crlf.size() && crlf[i + 1] == u'\n') {
                text += end;
                ++i;
            } else {
                text += crlf[i];
            }
        }
        return text;
    };
    std::u16string noLastEnd = Utf8ToUtf16(source);
    noLastEnd.pop_back();
    struct Case {
        std::u16string selection;
        std::u16string pasted;
    };
    const Case cases[] = {
        {Crlf(source), crlfResult},
        {Utf8ToUtf16(source), withEnds(crlfResult, u"\n")},
        {withEnds(Crlf(source), u"\r"), withEnds(crlfResult, u"\r")},
        {noLastEnd, withEnds(crlfResult.substr(0, crlfResult.size() - 2), u"\n")},
    };
    for (const Case& c : cases) {
        host_.pastes.clear();
        host_.selection = c.selection;
        OpenRow(kCrashPinMark, u"0");
        EXPECT_EQ(host_.pastes, std::vector<int32_t>{1});
        EXPECT_EQ(clipboardAtPaste_, c.pasted) << U8(c.selection);
    }
    EXPECT_TRUE(host_.notifications.empty());
}

// Holds the command's clipboard write until the test lets it go.
struct HeldWrite {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::thread::id thread;
};
HeldWrite* heldWrite = nullptr;

TEST_F(CrashPinPlugin, TheRewriteRunsOffTheUiThreadAndASecondRowWaitsForIt) {
    HeldWrite held;
    heldWrite = &held;
    const ClipboardWriter previous =
        SetClipboardWriterForTesting([](CrashPinHost&, const std::u16string&) {
            std::unique_lock hold(heldWrite->lock);
            heldWrite->entered = true;
            heldWrite->thread = std::this_thread::get_id();
            heldWrite->changed.notify_all();
            heldWrite->changed.wait(hold, [] { return heldWrite->released; });
            return true;
        });
    host_.selection = Crlf("方法 m\n{\na\n}\n");
    OpenRowAndLetItStart(kCrashPinMark, u"0");  // returns while the command runs
    {
        std::unique_lock hold(held.lock);
        ASSERT_TRUE(held.changed.wait_for(hold, std::chrono::seconds(60), [&] { return held.entered; }));
        EXPECT_NE(held.thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(plugin_.CommandRunning());
    OpenRowAndLetItStart(kCrashPinMark, u"1");  // refused: a paste is on its way
    EXPECT_EQ(host_.Notices(2),
              std::vector<std::u16string>{u"处理失败|上一次的处理还没有完成,请稍后再试|"});
    EXPECT_EQ(host_.copyCalls, 1);
    {
        std::lock_guard hold(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
    WaitForCommand();
    SetClipboardWriterForTesting(previous);
    EXPECT_EQ(host_.pastes, std::vector<int32_t>{1});
}

// A second opening that arrives while the first waits for its copy is refused, and the first
// run goes on: it once started a run of its own, and the first then waited for it on the UI
// thread, which that run needed to paste (the program hung).
TEST_F(CrashPinPlugin, ARowOpenedDuringTheCopyIsRefused) {
    host_.selection = Crlf("方法 m\n{\na\n}\n");
    sdkHost_.duringCopy = [this] { OpenRowAndLetItStart(kCrashPinMark, u"1"); };
    OpenRow(kCrashPinMark, u"0");
    EXPECT_EQ(host_.copyCalls, 1);
    EXPECT_EQ(host_.Notices(2),
              std::vector<std::u16string>{u"处理失败|上一次的处理还没有完成,请稍后再试|"});
    EXPECT_EQ(host_.pastes, std::vector<int32_t>{1});
}

// The paste replaces the selection of the window it lands in: it goes only into the window the
// selection was copied from, while the host still takes it as the source, and only once it is in
// front. The search window called up over another program meanwhile made that program the source,
// and the marked text was pasted over its selection.
FakeHost* sourceHost = nullptr;

TEST_F(CrashPinPlugin, TheResultIsPastedOnlyIntoTheWindowItWasCopiedFrom) {
    sourceHost = &host_;
    const auto takeSource = [](intptr_t window) {
        std::lock_guard hold(sourceHost->lock);
        sourceHost->sourceWindow = window;
    };
    const std::u16string changed =
        u"处理失败|搜索窗口已在别的程序上打开,复制代码的窗口不再是来源窗口,代码没有粘贴|";
    struct Case {
        const char* name;
        std::function<void()> duringCopy;  // while the row waits for its copy
        ClipboardWriter writer;            // in place of the clipboard write
        int32_t pasteResult;
        std::vector<std::u16string> notices;
        size_t pastes;
        std::vector<int32_t> windowShown;  // the search window shown again to tell why
    };
    const Case cases[] = {
        {"another program became the source during the copy", [&] { takeSource(0x2000); }, nullptr,
         1, {changed}, 0, {1}},
        {"another program became the source before the paste", nullptr,
         [](CrashPinHost& host, const std::u16string& text) {
             std::lock_guard hold(sourceHost->lock);
             sourceHost->sourceWindow = 0x3000;
             return WriteClipboardText(host, text);
         },
         1, {changed}, 0, {1}},
        {"the source did not come to the front", nullptr, nullptr, 0,
         {u"处理失败|复制代码的窗口没有回到前台,代码没有粘贴|"}, 1, {1}},
        {"the source stayed", nullptr, nullptr, 1, {}, 1, {}},
    };
    for (const Case& c : cases) {
        takeSource(0x1000);
        host_.notifications.clear();
        host_.pastes.clear();
        host_.mainWindowShows.clear();
        host_.pasteResult = c.pasteResult;
        host_.selection = Crlf("方法 m\n{\na\n}\n");
        sdkHost_.duringCopy = c.duringCopy;
        const ClipboardWriter previous = SetClipboardWriterForTesting(c.writer);
        OpenRow(kCrashPinMark, u"0");
        SetClipboardWriterForTesting(previous);
        EXPECT_EQ(host_.Notices(2), c.notices) << c.name;
        EXPECT_EQ(host_.pastes.size(), c.pastes) << c.name;
        EXPECT_EQ(host_.mainWindowShows, c.windowShown) << c.name;
    }
    sourceHost = nullptr;
}

TEST_F(CrashPinPlugin, ClipboardThatRefusesTheTextStopsThePaste) {
    const ClipboardWriter previous =
        SetClipboardWriterForTesting([](CrashPinHost&, const std::u16string&) { return false; });
    host_.selection = Crlf("方法 m\n{\na\n}\n");
    OpenRow(kCrashPinMark, u"0");
    SetClipboardWriterForTesting(previous);
    EXPECT_TRUE(host_.pastes.empty());
    EXPECT_EQ(host_.Notices(2),
              (std::vector<std::u16string>{u"处理失败|剪贴板无法写入,代码没有粘贴|"}));
}

}  // namespace
}  // namespace tolvane::crashpin
