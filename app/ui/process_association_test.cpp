#include "app/ui/process_association.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/query_globals.h"
#include "app/core/settings.h"
#include "app/index/engine_test_util.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "app/results/source_process.h"
#include "platform/text_codec.h"
#include "platform/x11/class_registry.h"

namespace tolvane {
namespace {

TEST(ProcessAssociationTest, TheProgramOfACommand) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"\"C:\\Program Files\\App\\app.exe\" \"%1\"", u"C:\\Program Files\\App\\app.exe"},
        {u"\"  /usr/bin/gedit \" %U", u"/usr/bin/gedit"},
        {u"C:\\Program Files\\App\\app.exe -open %1", u"C:\\Program Files\\App\\app.exe"},
        {u"C:\\Tools\\APP.EXE %1", u"C:\\Tools\\APP.EXE"},
        {u"notepad %1", u"notepad %1"},  // no ".exe" before the blank: the whole text
        {u"/usr/bin/gedit", u"/usr/bin/gedit"},
        {u"prog\"x\"", u"prog"},
        {u"", u""},
    };
    for (const auto& [command, path] : cases) EXPECT_EQ(ExtractExePath(command), path) << Utf16ToUtf8(command);
    EXPECT_EQ(NormaliseExeName(u"VSLAUNCHER.exe"), u"devenv.exe");
    EXPECT_EQ(NormaliseExeName(u"Gedit"), u"gedit");
}

TEST(ProcessAssociationTest, ProgramsGetTheFileTypesTheyOpen) {
    SearchSettings = SearchSettingsValues{};
    const std::unique_ptr<ClassRegistry> registry = MakeFixedClassRegistry({
        {u".txt", u"text/plain"},
        {u".log", u"text/x-log"},
        {u".md", u"text/plain"},
        {u".c", u"text/x-csrc"},
        {u".png", u"image/png"},
        {u".sh", u"text/x-sh"},
        {u"text/plain\\Shell\\open\\Command\\", u"\"/usr/bin/Gedit\" %U"},
        {u"text/plain\\Shell\\edit\\Command\\", u"\"/usr/bin/gedit\""},
        {u"text/x-log\\Shell\\open\\Command\\", u"\"/usr/bin/gedit\" %U"},
        {u"text/x-csrc\\Shell\\open\\Command\\", u"\"/opt/VS/VSLauncher.exe\" %1"},
        {u"image/png\\Shell\\open\\Command\\", u"eog %U"},  // not an absolute path: skipped
        {u"text/x-sh\\Shell\\open\\Command\\", u"\"\""},
    });
    KeyValueTable types;
    BuildProgramFileTypes(*registry, types);
    // Two types, two verbs of one: each pattern once, in the order found (types in key order).
    EXPECT_EQ(types.GetText(u"gedit"), u"*.md | *.txt | *.log");
    EXPECT_EQ(types.GetText(u"devenv.exe"), u"*.c");
    std::vector<std::u16string> keys;
    EXPECT_EQ(types.GetKeys(keys), 2);

    SearchSettings.OrSeparator = u';';
    BuildProgramFileTypes(*registry, types);
    EXPECT_EQ(types.GetText(u"devenv.exe"), u"*.c");
    EXPECT_EQ(types.GetText(u"gedit"), u"*.md ; *.txt ; *.log");
    SearchSettings = SearchSettingsValues{};
}

class ProcessRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tolvane-assoc-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        settings_ = folder_ / "设置.json";
        std::ofstream(settings_) << R"({"关联进程":{"procops.terminate":"*.exe|gedit"}})";
        LoadSettings(Utf8ToUtf16(settings_.string()));
        testing_util::ResetSearchState();
        std::lock_guard<std::mutex> hold(ProcessEntries.lock);
        ProcessEntries.rows.clear();
        ProcessEntries.ProcessPatternLists.clear();
    }
    void TearDown() override {
        ClearExtraRows();
        std::filesystem::remove_all(folder_);
    }
    static ExtraRow Row(std::u16string mark, std::u16string key, std::u16string name,
                        int32_t order = 2) {
        ExtraRow row;
        row.kind = 1;
        row.mark = std::move(mark);
        row.markHash = MarkHash(row.mark);
        row.key = std::move(key);
        row.名称 = std::move(name);
        row.order = order;
        return row;
    }
    static std::vector<std::u16string> StoreNames() {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        std::vector<std::u16string> names;
        for (const ExtraRow& row : ExtraRowStore.rows)
            if (row.removed == 0) names.push_back(row.名称 + u"/" + row.文件大小);
        return names;
    }

    std::filesystem::path folder_;
    std::filesystem::path settings_;
};

TEST_F(ProcessRowsTest, AssociationsAreKeptByLowerCaseNameAndSaved) {
    KeyValueTable defaults;
    defaults.SetText(u"gedit", u"*.txt | *.md");
    EXPECT_EQ(GetProcessAssociation(defaults, u"GEdit"), u"*.txt | *.md");
    SetProcessAssociation(u"GEdit", u"todo");
    SetProcessAssociation(u"Notepad.EXE", u"*.ini");
    EXPECT_EQ(GetProcessAssociation(defaults, u"gedit"), u"todo");
    EXPECT_EQ(GetProcessAssociation(defaults, u"notepad.exe"), u"*.ini");

    // On disk after each change, not only at the next window resize.
    KeyValueTable saved;
    std::ifstream file(settings_);
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(saved.ParseText(Utf8ToUtf16(json)));
    EXPECT_EQ(saved.GetTable(kAssociationTable, false).GetText(u"gedit"), u"todo");
    EXPECT_TRUE(saved.GetTable(kProcessPatternTable, false).HasKey(u"procops.terminate"));

    // An empty text removes the entry: the default comes back; other entries stay.
    SetProcessAssociation(u"GEDIT", u"");
    EXPECT_EQ(GetProcessAssociation(defaults, u"gedit"), u"*.txt | *.md");
    EXPECT_EQ(GetProcessAssociation(defaults, u"notepad.exe"), u"*.ini");
    EXPECT_EQ(GetProcessAssociation(defaults, u"unknown"), u"");
}

TEST_F(ProcessRowsTest, TheSourceProgramsRowsAreOfferedByPattern) {
    EXPECT_EQ(AddProcessAssociationRow(u"*.exe", Row(u"procops", u"top", u"置顶窗口")), 1);
    // The settings replace this row's pattern: offered for gedit as well.
    AddProcessAssociationRow(u"notepad.exe", Row(u"procops", u"terminate", u"结束进程"));
    AddProcessAssociationRow(u"", Row(u"crashpin", u"run", u"定位崩溃"));
    AddProcessAssociationRow(u"GEDIT", Row(u"editor", u"open", u"编辑"));

    CaptureSourceProcess(7, 70, u"C:\\windows\\NOTEPAD.EXE", u"NOTEPAD.EXE");
    ApplySourceProcessRows();
    // Each row once, before the earlier rows of its plug-in; the first matching pattern fills an
    // empty size column.
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"结束进程/*.exe", u"置顶窗口/*.exe"}));
    EXPECT_EQ(ListDirty.exchange(0), 1);
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        EXPECT_EQ(VisibleResultIds.size(), 2u);
    }

    // A second capture of another program: ordered rows the (empty) search text does not match
    // go, and the new program's rows come, each at the head of its plug-in's rows.
    CaptureSourceProcess(8, 80, u"/usr/bin/gedit", u"gedit");
    ApplySourceProcessRows();
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"编辑/GEDIT", u"结束进程/gedit"}));

    // A row the search text keeps is not offered twice: it gets the current time as its order.
    SetQueryText(u"bj");  // pinyin initials of 编辑
    ApplySourceProcessRows();
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"结束进程/gedit", u"编辑/GEDIT"}));
    {
        std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
        EXPECT_EQ(ExtraRowStore.rows[0].order, 2);
        EXPECT_GT(ExtraRowStore.rows[1].order, 1000000);  // now, in seconds
    }
    SetQueryText(u"");

    // A failed lookup (no name) gets no rows.
    CaptureSourceProcess(9, 90, u"", u"");
    ApplySourceProcessRows();
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{}));
}

TEST_F(ProcessRowsTest, RowsForEveryProgramNeedAProgram) {
    // A click over the desktop's background, or on a window whose program cannot be read,
    // captures no program: rows meant for any program have nothing to act on then.
    AddProcessAssociationRow(u"*", Row(u"procops", u"top", u"置顶 [ {{进程名称}} ]"));
    AddProcessAssociationRow(u"?*", Row(u"procops", u"close", u"关闭 [ {{进程名称}} ]"));
    CaptureSourceProcess(0, 0, u"", u"");
    ApplySourceProcessRows();
    EXPECT_TRUE(StoreNames().empty());
    CaptureSourceProcess(5, 50, u"/usr/bin/xterm", u"xterm");
    ApplySourceProcessRows();
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"关闭 [ {{进程名称}} ]/?*",
                                                         u"置顶 [ {{进程名称}} ]/*"}));
    CaptureSourceProcess(0, 0, u"", u"");
}

TEST_F(ProcessRowsTest, ASearchOffersTheRowsItsTextMatches) {
    AddProcessAssociationRow(u"notepad.exe", Row(u"procops", u"top", u"置顶窗口"));
    ExtraRow described = Row(u"crashpin", u"run", u"run", 0);
    described.目录 = u"locate a crash";
    AddProcessAssociationRow(u"", described);
    AddMatchingProcessRows(u"zd");  // pinyin initials of 置顶
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"置顶窗口/"}));
    ClearExtraRows();
    AddMatchingProcessRows(u"crash");
    EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"run/"}));
    ClearExtraRows();
    AddMatchingProcessRows(u"");
    EXPECT_TRUE(StoreNames().empty());
}

}  // namespace
}  // namespace tolvane
