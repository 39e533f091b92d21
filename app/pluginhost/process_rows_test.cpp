#include "app/pluginhost/process_rows.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/core/query_globals.h"
#include "app/core/settings_test_util.h"
#include "app/index/engine_test_util.h"
#include "app/results/extra_rows.h"
#include "app/results/result_list.h"
#include "app/results/source_process.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

class ProcessRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_.emplace(R"({"关联进程":{"procops.terminate":"*.exe|gedit"}})");
        testing_util::ResetSearchState();
        std::lock_guard<std::mutex> hold(ProcessEntries.lock);
        ProcessEntries.rows.clear();
        ProcessEntries.ProcessPatternLists.clear();
    }
    void TearDown() override {
        ClearExtraRows();
        settings_.reset();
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

    std::optional<testing_util::TestSettingsFile> settings_;
};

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
