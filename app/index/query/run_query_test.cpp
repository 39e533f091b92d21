#include "app/index/query/run_query.h"
#include "platform/text_codec.h"
#include "app/index/table/record_path.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/index/engine_test_util.h"
#include "app/index/query/sort_and_rows.h"
#include "app/index/search_engine.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

using namespace testing_util;

class NoIcons final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string&) override { return {}; }
};

EngineServices QuietServices() {
    EngineServices services;
    services.iconProvider = std::make_shared<NoIcons>();
    return services;
}

void SetSizeAndTime(int32_t id, int64_t size, double time) {
    TableWriteHold hold(FileTable.Lock());
    FileTable.Table().SetValue(id, FileFieldIndex.文件大小, &size, sizeof size);
    FileTable.Table().SetValue(id, FileFieldIndex.修改时间, &time, sizeof time);
}

// "/" 0, "/usr" 1, "/usr/bin" 2, "/usr/bin/notepad.exe" 3, "/usr/notes.txt" 4 (type 2).
class QueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSearchState();
        AddFileRecord(u"/", -1, kFolderType);
        AddFileRecord(u"usr", 0, kFolderType);
        AddFileRecord(u"bin", 1, kFolderType);
        AddFileRecord(u"notepad.exe", 2, 0);
        AddFileRecord(u"notes.txt", 1, 2);
    }
    void TearDown() override { ResetSearchState(); }

    std::vector<int32_t> Search(std::u16string_view text) {
        engine_.RunQuery(text, QuerySerial.load(), 0, 0);
        return log_.last().ids;
    }

    SearchEngine engine_{QuietServices()};
    SearchLog log_{engine_};
};

TEST_F(QueryTest, MatchesNamesOrFullPaths) {
    // Names here may hold < > and double quotes: texts with them are searched like any other.
    AddFileRecord(u"a<b>.txt", 1);     // 5
    AddFileRecord(u"say \"hi\"", 1);  // 6
    struct Case {
        std::u16string text;
        int8_t filter;
        std::vector<int32_t> ids;
    } cases[] = {
        {u"note", 0, {3, 4}},     {u"NOTE", 0, {3, 4}},
        {u"bin/note", 0, {3}},     // full path
        {u"/usr/bin", 0, {2, 3}},  // full path: the folder and what lies in it
        {u"notepad/", 0, {}},      // no full path has it
        {u"n", kFolderType, {2}},  // folders only
        {u"n", 2, {4}},            // one filter type
        {u"a<b", 0, {5}},         {u"b>.", 0, {5}},
        {u"x>y", 0, {}},          {u"\"hi\"", 0, {6}},
        {u"\"note\"", 0, {}},     {u"note|usr", 0, {1, 3, 4}},
    };
    for (const Case& c : cases) {
        TypeFilter = c.filter;
        EXPECT_EQ(Search(c.text), c.ids) << Utf16ToUtf8(c.text);
    }
}

TEST_F(QueryTest, PluginRowsLeadAndEveryPathEndsInOneFinishedEvent) {
    AddExtraRow(u"plug-in row");
    // A re-run keeps the plug-in rows and raises no SearchStarted.
    QuerySerial = 11;
    engine_.RunQuery(u"note", 11, 0, 0);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0), 3, 4}));
    EXPECT_EQ(log_.last().serial, 11);
    EXPECT_EQ(LastQuerySerial.load(), 11);
    EXPECT_TRUE(log_.started().empty());
    // A search that matches no record still collects the plug-in rows and reports.
    QuerySerial = 12;
    engine_.RunQuery(u"<x>", 12, 0, 1);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0)}));
    EXPECT_EQ(log_.started(), (std::vector<int32_t>{12}));
    // A new search drops them before SearchStarted.
    QuerySerial = 13;
    engine_.RunQuery(u"note", 13, 1, 1);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(log_.finished().size(), 3u);
}

// Shows nothing; records whether SortOrderLock (held by every scan) was free at the time.
class LockProbe final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        captions.push_back(request.caption);
        lockFree.push_back(std::async(std::launch::async, [] {
                               if (!SortOrderLock.try_lock()) return false;
                               SortOrderLock.unlock();
                               return true;
                           }).get());
        return MessageAnswer::Ok;
    }
    std::vector<std::u16string> captions;
    std::vector<bool> lockFree;
};

TEST_F(QueryTest, BrokenPathChainIsReportedOnceAfterTheScan) {
    AddFileRecord(u"lost-a.txt", 99, 0);  // parents outside the table
    AddFileRecord(u"lost-b.txt", 98, 0);
    auto probe = std::make_shared<LockProbe>();
    auto previous = SetMessageBoxService(probe);
    const std::vector<int32_t> ids = Search(u"/lost");
    SetMessageBoxService(previous);
    EXPECT_TRUE(ids.empty());
    ASSERT_EQ(probe->captions.size(), 1u);
    EXPECT_EQ(probe->captions[0], u"我在这里..请搜索源码..ID:5");
    EXPECT_TRUE(probe->lockFree[0]);
}

TEST_F(QueryTest, PickHighestPriorityTakesTheFirstBestPosition) {
    AddFileRecord(u"a", 0, 0, 9);   // 5
    AddFileRecord(u"b", 0, 0, 12);  // 6
    AddFileRecord(u"c", 0, 0, 12);  // 7
    int32_t best = -1;
    int16_t bestPriority = -1;
    std::vector<int32_t> kept;
    ScanRecordIds(std::vector<int32_t>{ExtraRowId(0), 5, 7, 6}, kept, &PickHighestPriority, &best, &bestPriority, u"");
    EXPECT_EQ(best, 2);  // position of id 7, counting the plug-in row before it
    EXPECT_EQ(bestPriority, 12);
    EXPECT_TRUE(kept.empty());
}

TEST_F(QueryTest, ColumnChoicesOrderReverseAndRerunTheSearch) {
    AddExtraRow(u"row");
    // Empty text: listings, plug-in rows first.
    engine_.SetSortOrder(u"名称", 1, 0);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0), 0, 2, 3, 4, 1}));
    engine_.SetSortOrder(u"名称", 1, 0);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0), 1, 4, 3, 2, 0}));
    // A filter change lists in table order whatever the column.
    TypeFilter = kFolderType;
    engine_.SetSortOrder(u"", 1, 1);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0), 0, 1, 2}));
    TypeFilter = 0;
    engine_.SetSortOrder(u"不排序", 1, 0);
    EXPECT_TRUE(SortOrderIds.empty());
    engine_.SetSortOrder(u"不排序", 0, 0);
    EXPECT_TRUE(SortOrderIds.empty());
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0), 0, 1, 2, 3, 4}));
    engine_.SetSortOrder(u"目录", 1, 0);  // by the containing folder's id
    EXPECT_EQ(SortOrderIds.front(), 0);
    EXPECT_EQ(SortOrderIds[1], 1);
    EXPECT_EQ(SortOrderIds.back(), 3);
    engine_.SetSortOrder(u"no such field", 1, 0);
    EXPECT_EQ(SortOrderIds, (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // A search text is searched again in the new order, without SearchStarted; a text not yet
    // answered stays the query thread's to answer, with the plug-ins' rows for it.
    const int32_t answered = LastQuerySerial.load();
    SetQueryText(u"note");
    engine_.SetSortOrder(u"名称", 0, 0);
    EXPECT_EQ(log_.last().ids, (std::vector<int32_t>{ExtraRowId(0), 4, 3}));
    EXPECT_EQ(log_.last().serial, QuerySerial.load());
    EXPECT_TRUE(log_.started().empty());
    EXPECT_EQ(LastQuerySerial.load(), answered);
}

TEST_F(QueryTest, RowTexts) {
    SetSizeAndTime(3, 1536, 45000.5);
    SetSizeAndTime(2, -1, 0);
    ExtraRow row;
    row.名称 = u"名";
    row.目录 = u"目";
    row.文件大小 = u"大";
    row.修改时间 = u"时";
    InsertExtraRow(u"test", 1, row);

    EXPECT_EQ(GetRowName(3), u"notepad.exe");
    EXPECT_EQ(GetRowDirectory(3), u"/usr/bin/");
    EXPECT_EQ(GetRowDirectory(1), u"/");  // directly in the root "/"
    EXPECT_EQ(GetRowDirectory(0), u"");   // a root
    EXPECT_EQ(GetRowSizeText(3), u"1.5 KB");
    EXPECT_EQ(GetRowSizeText(2), u"");  // a folder
    EXPECT_EQ(GetRowTimeText(3), u"2023-03-15 12:00:00");
    // An unknown time shows day number 0, not the present moment.
    EXPECT_EQ(GetRowTimeText(2), u"1899-12-30 00:00:00");

    // Bytes of names that are not UTF-8 show as U+FFFD; the record's path keeps them.
    const int32_t folder = AddFileRecord(Utf8ToUtf16Lossless("raw\x80"), 1, kFolderType);
    const int32_t file = AddFileRecord(Utf8ToUtf16Lossless("x\xff.txt"), folder);
    EXPECT_EQ(GetRowName(file), u"x\uFFFD.txt");
    EXPECT_EQ(GetRowDirectory(file), u"/usr/raw\uFFFD/");
    EXPECT_EQ(Utf16ToUtf8(GetRecordPath(file)), "/usr/raw\x80/x\xff.txt");

    // A free id reads as an empty record.
    EXPECT_EQ(GetRowName(50), u"");
    EXPECT_EQ(GetRowDirectory(50), u"");
    EXPECT_EQ(GetRowSizeText(50), u"0 Byte");

    EXPECT_EQ(GetRowName(ExtraRowId(0)), u"名");
    EXPECT_EQ(GetRowDirectory(ExtraRowId(0)), u"目");
    EXPECT_EQ(GetRowSizeText(ExtraRowId(0)), u"大");
    EXPECT_EQ(GetRowTimeText(ExtraRowId(0)), u"时");
    EXPECT_EQ(GetRowName(ExtraRowId(5)), u"");
}

TEST_F(QueryTest, DirectoryOfADeepRecordIsWhole) {
    // A folder path longer than a scan's path buffer holds (15 x 201 bytes).
    int32_t parent = 0;
    const std::u16string part(200, u'a');
    std::u16string expected = u"/";
    for (int i = 0; i < 15; ++i) {
        parent = AddFileRecord(part, parent, kFolderType);
        expected += part + u"/";
    }
    const int32_t file = AddFileRecord(u"deep.txt", parent);
    EXPECT_EQ(GetRowDirectory(file), expected);
}

}  // namespace
}  // namespace tolvane
