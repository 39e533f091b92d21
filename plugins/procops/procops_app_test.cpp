// The plug-in against a fake host and fake desktop services: its registration, and the four
// actions run by opening its rows.
#include "plugins/procops/procops_app.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "platform/message_box.h"
#include "plugins/procops/procops_actions.h"
#include "plugins/procops/procops_services.h"
#include "plugins/procops/sdk_procops_host.h"
#include "plugins/procops/procops_test_host.h"

namespace tolvane::procops {
namespace {

using namespace test_host;

// Windows with a keep-above state and a title each; processes by id with their program; what
// was ended and shown.
class FakeServices final : public ProcOpsServices {
  public:
    struct Window {
        bool above = false;
        std::u16string title;
    };
    std::map<uint64_t, Window> windows;
    // Each call is recorded whatever terminateSucceeds says, so a test sees exactly which id and
    // program the action asked to end.
    std::vector<std::pair<int64_t, std::u16string>> terminations;  // every request
    // An id missing here has start time 0, as ProcessStartTime below answers.
    std::map<int64_t, uint64_t> startTimes;  // processes that run, by id
    // Runs parallel to terminations: the start time passed with each request, which the action
    // took before its question.
    std::vector<uint64_t> terminationStarts;
    bool terminateSucceeds = true;
    std::vector<std::u16string> shown;
    bool showSucceeds = true;

    bool IsKeptAbove(uint64_t window) override {
        // count is checked first, so operator[] never adds an entry for an unknown window. The
        // keep-on-top test relies on windows keeping its single entry.
        return windows.count(window) && windows[window].above;
    }
    bool SetKeepAbove(uint64_t window, bool above) override {
        if (!windows.count(window)) return false;
        windows[window].above = above;
        return true;
    }
    std::u16string WindowTitle(uint64_t window) override {
        return windows.count(window) ? windows[window].title : std::u16string();
    }
    bool SetWindowTitle(uint64_t window, std::u16string_view title) override {
        if (!windows.count(window)) return false;
        windows[window].title = title;
        return true;
    }
    uint64_t ProcessStartTime(int64_t processId) override {
        return startTimes.count(processId) ? startTimes[processId] : 0;
    }
    bool TerminateProgram(int64_t processId, uint64_t startTime,
                          std::u16string_view program) override {
        terminations.emplace_back(processId, program);
        terminationStarts.push_back(startTime);
        // Only terminateSucceeds decides the answer; neither the start time nor the program is
        // checked here.
        return terminateSucceeds;
    }
    bool ShowInFolder(std::u16string_view path) override {
        shown.emplace_back(path);
        return showSucceeds;
    }
};

// Each test gets fresh fake services installed as the current ones, a FakeHost that BuildPlugInfo
// registers against, and a source program named demo with id 4242 and window 0x2a00007. TearDown
// puts the previous services back.
class ProcOpsPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetProcOpsServices returns the services it replaces; they are kept so TearDown can
        // restore them.
        previous_ = SetProcOpsServices(services_);
        info_ = BuildPlugInfo(FakeHost::Resolve);
        host_.sourceWindow = 0x2a00007;
        host_.sourceName = u"demo";
        host_.sourcePath = u"/opt/demo/bin/demo";
        host_.sourceProcessId = 4242;
        // 5151 is the id the source switches to in TheProcessEndedIsTheOneTheQuestionNamed. Its
        // start time is 888, so a start time read after the question would show up as 888, not
        // 777.
        services_->startTimes = {{4242, 777}, {5151, 888}};
        services_->windows[0x2a00007] = {false, u"演示 - demo"};
    }
    void TearDown() override { SetProcOpsServices(previous_); }

    FakeHost host_;
    SdkProcOpsHost sdkHost_;
    // Declared after host_ and sdkHost_, so it is built after them and destroyed before them. Its
    // event binding therefore exists only while both are alive.
    ProcessOpsPlugin plugin_{sdkHost_};
    std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
    std::shared_ptr<ProcOpsServices> previous_;
    // Installed as the message box service for each test; tests set its answer and read back the
    // requests. TheProcessEndedIsTheOneTheQuestionNamed swaps it out and then back.
    MessageBoxRecorder boxes_;
    const PluginInfo* info_ = nullptr;
};

TEST_F(ProcOpsPluginTest, RegistersItselfAndFourRowsForEveryProgram) {
    ASSERT_NE(info_, nullptr);
    EXPECT_EQ(std::u16string(info_->插件唯一标记), kProcOpsMark);
    EXPECT_EQ(std::u16string(info_->插件名称), u"进程操作");
    EXPECT_EQ(std::u16string(info_->简介), u"提供对来源程序的操作");
    // The icon must match the retitle row's image byte for byte, because BuildPlugInfo passes
    // RowImage(3) to InitSdk.
    const std::span<const uint8_t> icon = RowImage(3);
    ASSERT_EQ(info_->图标大小, static_cast<int32_t>(icon.size()));
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), info_->图标));

    // These are the seven event types RegisterAllSdkEvents subscribes to, in the order of
    // subscription.
    EXPECT_EQ(host_.SubscribedTypes(), (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));

    const struct {
        const char16_t* key;
        const char16_t* name;
        const char16_t* directory;
    } expected[] = {
        {u"置顶", u"置顶 [ {{进程名称}} ]", u"置顶窗口"},
        {u"关闭", u"关闭 [ {{进程名称}} ]", u"终止进程 请慎重使用,避免出现数据丢失!"},
        {u"定位目录", u"打开  [ {{进程名称}} ] 目录", u"{进程路径}"},
        {u"修改标题", u"修改窗口标题", u"修改窗口标题"},
    };
    ASSERT_EQ(host_.processRows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const plugin_testing::ProcessRowCall& row = host_.processRows[i];
        EXPECT_EQ(row.mark, kProcOpsMark);
        EXPECT_EQ(row.pattern, u"*");
        EXPECT_EQ(row.key, expected[i].key);
        EXPECT_EQ(row.name, expected[i].name);
        EXPECT_EQ(row.directory, expected[i].directory);
        EXPECT_EQ(row.size, u"");
        // The time column carries the plug-in's name, because kName is passed in that position.
        EXPECT_EQ(row.time, u"进程操作");
        EXPECT_EQ(row.data, u"");
        EXPECT_EQ(row.itemTemplate, u"");
        EXPECT_EQ(row.parseHighlight, 1);
        EXPECT_EQ(row.order, 2);
        const std::span<const uint8_t> image = RowImage(static_cast<int>(i));
        EXPECT_EQ(row.icon, std::vector<uint8_t>(image.begin(), image.end()));
        // Decoding the bytes checks that each embedded image is a 32 by 32 PNG with an alpha
        // channel.
        const QImage decoded =
            QImage::fromData(image.data(), static_cast<int>(image.size()), "PNG");
        EXPECT_EQ(decoded.size(), QSize(32, 32));
        EXPECT_TRUE(decoded.hasAlphaChannel());
    }
}

TEST_F(ProcOpsPluginTest, RowsOfOtherMarksAndUnknownKeysAreLeftAlone) {
    boxes_.SetAnswer(MessageAnswer::Yes);
    // The mark comparison is exact: the empty mark, another plug-in's mark and this mark in lower
    // case are all refused.
    for (const char16_t* mark : {u"", u"B92A7DD2-8FEB-6F64-13FB-242A2DE15CAC",
                                 u"83886432-e43d-5e0b-5082-7380cd601f14"}) {
        for (const char16_t* key : {u"置顶", u"关闭", u"定位目录", u"修改标题"})
            OpenRow(key, mark);
    }
    // Near misses of the real keys: an empty key, a prefix of 置顶, the retitle row's display name,
    // and 关闭 with a trailing space.
    for (const char16_t* key : {u"", u"置", u"修改窗口标题", u"关闭 "})
        OpenRow(key);
    // The answer was set to Yes above, so any row that reached TerminateSourceProcess would have
    // counted a box and recorded a termination.
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(services_->terminations.empty());
    EXPECT_TRUE(services_->shown.empty());
    EXPECT_TRUE(host_.prompts.empty());
    EXPECT_TRUE(host_.notifications.empty());
    EXPECT_FALSE(services_->windows[0x2a00007].above);
}

TEST_F(ProcOpsPluginTest, KeepOnTopTogglesAndTwiceRestoresTheFirstState) {
    // Both starting states are tried, which shows the toggle reads IsKeptAbove instead of always
    // setting one value.
    for (const bool first : {false, true}) {
        services_->windows[0x2a00007].above = first;
        OpenRow(u"置顶");
        EXPECT_EQ(services_->windows[0x2a00007].above, !first);
        OpenRow(u"置顶");
        EXPECT_EQ(services_->windows[0x2a00007].above, first);
    }
    // No recorded window, or one that is gone: nothing happens and nothing is told.
    for (const intptr_t window : {intptr_t{0}, intptr_t{0x777}}) {
        host_.sourceWindow = window;
        OpenRow(u"置顶");
    }
    EXPECT_EQ(services_->windows.size(), 1u);
    EXPECT_TRUE(host_.notifications.empty());
}

TEST_F(ProcOpsPluginTest, TerminationAsksFirstAndOnlyYesGoesOn) {
    // Every answer other than Yes leaves the process alone, Ok included, yet each one still shows
    // the question.
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Cancel,
                                       MessageAnswer::Ok}) {
        boxes_.SetAnswer(answer);
        OpenRow(u"关闭");
    }
    EXPECT_TRUE(services_->terminations.empty());
    EXPECT_TRUE(host_.notifications.empty());

    const std::vector<MessageBoxRequest> asked = boxes_.Requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].caption, u"关闭进程:");
    EXPECT_EQ(asked[0].text, u"是否要关闭 \"demo\" 进程?");
    EXPECT_EQ(asked[0].icon, MessageIcon::Question);
    EXPECT_EQ(asked[0].buttons, MessageButtons::YesNo);

    boxes_.SetAnswer(MessageAnswer::Yes);
    OpenRow(u"关闭");
    ASSERT_EQ(services_->terminations.size(), 1u);
    EXPECT_EQ(services_->terminations[0].first, 4242);
    EXPECT_EQ(services_->terminations[0].second, u"/opt/demo/bin/demo");
    // The ending is bound to the process as it was when the question was asked.
    EXPECT_EQ(services_->terminationStarts, std::vector<uint64_t>{777});
    EXPECT_TRUE(host_.notifications.empty());
}

TEST_F(ProcOpsPluginTest, TheProcessEndedIsTheOneTheQuestionNamed) {
    // While the question is open the user may call the search window up from another program,
    // which records a new source; the Yes still answers the question about the first one.
    class SourceChangesWhileAsking final : public MessageBoxService {
      public:
        explicit SourceChangesWhileAsking(FakeHost& host) : host_(host) {}
        // Changes the host's recorded source while the box is open, as a second call-up would, and
        // then answers Yes.
        MessageAnswer Show(const MessageBoxRequest&) override {
            host_.sourceName = u"other";
            host_.sourcePath = u"/usr/bin/other";
            host_.sourceProcessId = 5151;
            return MessageAnswer::Yes;
        }

      private:
        FakeHost& host_;
    };
    // SetMessageBoxService returns the service it replaces, here the fixture's recorder, which is
    // put back after the row is opened.
    const std::shared_ptr<MessageBoxService> recorder =
        SetMessageBoxService(std::make_shared<SourceChangesWhileAsking>(host_));
    OpenRow(u"关闭");
    SetMessageBoxService(recorder);
    ASSERT_EQ(services_->terminations.size(), 1u);
    // Id, program and start time all belong to the first source, because TerminateSourceProcess
    // read them before ShowMessageBox. Reading them afterwards would have given 5151 and start
    // time 888.
    EXPECT_EQ(services_->terminations[0].first, 4242);
    EXPECT_EQ(services_->terminations[0].second, u"/opt/demo/bin/demo");
    EXPECT_EQ(services_->terminationStarts, std::vector<uint64_t>{777});
}

TEST_F(ProcOpsPluginTest, ATerminationThatFailsIsTold) {
    boxes_.SetAnswer(MessageAnswer::Yes);
    services_->terminateSucceeds = false;
    OpenRow(u"关闭");
    EXPECT_EQ(host_.Notices(2),
              std::vector<std::u16string>{u"终止进程失败|终止进程失败,可能是权限不足!|"});
}

TEST_F(ProcOpsPluginTest, WithoutAProcessOfThisMachineNothingIsAskedOrEnded) {
    // The host names no process for the window: nothing recorded, a window of another machine
    // or sandbox whose owner it could not tell, or a process that has ended since.
    boxes_.SetAnswer(MessageAnswer::Yes);
    // Id 0 stops the action before any box is shown, whatever the answer. The second opening also
    // empties the name and path, and the outcome stays the same.
    host_.sourceProcessId = 0;
    OpenRow(u"关闭");
    host_.sourceName.clear();
    host_.sourcePath.clear();
    OpenRow(u"关闭");
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(services_->terminations.empty());
    const std::u16string told = std::u16string(kTerminateFailed) + u"|" + kOwnerUnknown + u"|";
    EXPECT_EQ(host_.Notices(2), (std::vector<std::u16string>(2, told)));
}

TEST_F(ProcOpsPluginTest, WithTheProgramsOwnServicesYesEndsTheRecordedProcess) {
    // With the fake cleared, the actions reach the real process services, so a real sleep child is
    // ended.
    SetProcOpsServices(nullptr);
    Sleeper child;
    ASSERT_GT(child.pid(), 0);
    host_.sourceName = u"sleep";
    host_.sourcePath = SleepProgram();
    host_.sourceProcessId = child.pid();

    boxes_.SetAnswer(MessageAnswer::No);
    OpenRow(u"关闭");
    EXPECT_TRUE(child.Running());

    boxes_.SetAnswer(MessageAnswer::Yes);
    OpenRow(u"关闭");
    // Reap reports the signal that ended the child, and TerminateProgram sends SIGKILL.
    EXPECT_EQ(child.Reap(), SIGKILL);
    EXPECT_TRUE(host_.notifications.empty());

    // The process is gone now; the id names nothing (or, later, another program).
    OpenRow(u"关闭");
    // After the reap, the id no longer names the child, so the real TerminateProgram refuses and
    // the permission notification is shown.
    EXPECT_EQ(host_.Notices(2),
              std::vector<std::u16string>{u"终止进程失败|终止进程失败,可能是权限不足!|"});
}

TEST_F(ProcOpsPluginTest, RevealShowsAnExistingExecutableOrTellsWhyNot) {
    namespace fs = std::filesystem;
    // The folder name carries the process id, so concurrent runs of the test do not share files.
    const fs::path dir = fs::temp_directory_path() / ("procops_reveal." + std::to_string(getpid()));
    fs::create_directories(dir);
    // A non-ASCII file name goes through Utf16ToUtf8 before PathExists sees it.
    const fs::path file = dir / "程序";
    std::ofstream(file) << "x";
    const std::u16string path = file.u16string();

    host_.sourcePath = path;
    OpenRow(u"定位目录");
    // A path that ends in "/" still exists and is handed to ShowInFolder as given.
    host_.sourcePath = dir.u16string() + u"/";  // a folder given with its "/"
    OpenRow(u"定位目录");
    EXPECT_EQ(services_->shown, (std::vector<std::u16string>{path, dir.u16string() + u"/"}));
    EXPECT_TRUE(host_.notifications.empty());

    const std::u16string deleted = u"定位目录失败|可能是文件已经被删除!|";
    services_->showSucceeds = false;  // no file manager and no folder application
    host_.sourcePath = path;
    OpenRow(u"定位目录");
    services_->showSucceeds = true;
    fs::remove(file);  // the program's file went after it started
    OpenRow(u"定位目录");
    host_.sourcePath.clear();
    OpenRow(u"定位目录");
    // Three calls reached ShowInFolder: the two good ones and the one whose show failed. The
    // deleted file and the empty path stop before it.
    EXPECT_EQ(services_->shown.size(), 3u);
    // A failed show and a missing file give the same notification, because RevealSourceExecutable
    // tests both in one condition.
    EXPECT_EQ(host_.Notices(2),
              (std::vector<std::u16string>{deleted, deleted, u"定位目录失败|获取程序路径失败!!|"}));
    fs::remove_all(dir);
}

TEST_F(ProcOpsPluginTest, RetitleOffersTheTitleAndSetsExactlyWhatIsConfirmed) {
    host_.inputEntry = u"abc";
    OpenRow(u"修改标题");
    EXPECT_EQ(host_.prompts,
              std::vector<std::u16string>{u"修改窗口标题|请输入要修改的标题内容!|演示 - demo"});
    EXPECT_EQ(services_->windows[0x2a00007].title, u"abc");

    host_.inputEntry = u"";  // confirmed empty: the window gets an empty title
    OpenRow(u"修改标题");
    // The prompt offers the window's current title, here the one set by the first opening.
    EXPECT_EQ(host_.prompts.back(), u"修改窗口标题|请输入要修改的标题内容!|abc");
    EXPECT_EQ(services_->windows[0x2a00007].title, u"");

    services_->windows[0x2a00007].title = u"kept";
    host_.inputEntry = u"never set";
    host_.inputAnswer = 0;  // cancelled
    OpenRow(u"修改标题");
    host_.Withhold(HostApiId::ShowInputDialog);  // a host without an input box
    OpenRow(u"修改标题");
    // Only three prompts reached the host, since the withheld input box records none; after the
    // cancel and the withheld box, SetWindowTitle was never called.
    EXPECT_EQ(services_->windows[0x2a00007].title, u"kept");
    EXPECT_EQ(host_.prompts.size(), 3u);
    EXPECT_TRUE(host_.notifications.empty());
}

}  // namespace
}  // namespace tolvane::procops
