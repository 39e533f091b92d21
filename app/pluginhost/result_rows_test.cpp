/*
 * Tests the plug-in row host functions against the shared search state. Each test starts and ends
 * with ResetHostState; setting the query text "q" makes a current search whose serial the fixture
 * keeps, and Finish marks that search finished, so later calls count as after the search. The
 * helpers read VisibleResultIds and the live rows of ExtraRowStore under their own locks. The
 * tests cover rows waiting for or skipping the merge, removal, the merge of leading plug-in ids,
 * clearing, text cuts, the query filter, the top-priority row, the template cache and process
 * rows.
 */
#include "app/pluginhost/result_rows.h"

#include <gtest/gtest.h>

#include "app/index/table/file_table_test_util.h"
#include "app/pluginhost/host_test_util.h"
#include "app/pluginhost/process_rows.h"

namespace tolvane {
namespace {

std::vector<int32_t> Visible() {
    // Copies under the lock, so assertions never read the list while another thread edits it.
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    return {VisibleResultIds.begin(), VisibleResultIds.end()};
}

void SetVisible(std::vector<int32_t> ids) {
    std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
    VisibleResultIds = std::move(ids);
}

std::vector<std::u16string> LiveKeys() {
    std::vector<std::u16string> keys;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    for (const auto& row : ExtraRowStore.rows)
        if (row.removed == 0) keys.push_back(row.key);
    return keys;
}

int32_t Add(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append = 1,
            int32_t replace = 0, const char16_t* name = u"n") {
    // Every text but the name is null, so these rows have empty 目录, size and time, and no icon,
    // data or template.
    return AddResultRow(serial, mark, key, append, replace, nullptr, 0, 0, name, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
}

class ResultRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetHostState();
        SetQueryText(u"q");
        // The serial is read after the query text is set, so it is the current search, still
        // running until Finish.
        serial = QuerySerial.load();
    }
    void TearDown() override { testing_util::ResetHostState(); }
    // Storing the serial as LastQuerySerial makes IsSearchOver report it finished, so later rows
    // are merged at once.
    void Finish() { LastQuerySerial.store(serial); }

    int32_t serial = 0;
};

TEST_F(ResultRowsTest, RowsOfARunningSearchWaitForItsEndLaterOnesAreMergedAtOnce) {
    EXPECT_EQ(Add(serial, u"P", u"a"), 1);
    // While the search runs the row is stored but neither merged nor flagged.
    EXPECT_EQ(ListDirty.load(), 0);
    EXPECT_TRUE(Visible().empty());
    // A stale serial stores nothing, as the single live key below shows.
    EXPECT_EQ(Add(serial - 1, u"P", u"stale"), 0);
    EXPECT_EQ(LiveKeys(), (std::vector<std::u16string>{u"a"}));

    Finish();
    SetVisible({7, 8});
    EXPECT_EQ(Add(serial, u"P", u"b"), 1);
    EXPECT_EQ(ListDirty.load(), 1);
    // Plug-in rows show as ~index (~0 is -1 for store index 0, ~1 is -2 for index 1) and go before
    // the file ids 7 and 8.
    EXPECT_EQ(Visible(), (std::vector<int32_t>{~0, ~1, 7, 8}));

    // Replacing keeps the row's place; a key without a row adds nothing but still succeeds.
    ListDirty.store(0);
    // append 0 and replace 1: store index 0 gets the new name but keeps its mark and its place.
    EXPECT_EQ(Add(serial, u"P", u"a", 0, 1, u"new name"), 1);
    EXPECT_EQ(ListDirty.load(), 1);
    ExtraRow row;
    ASSERT_EQ(GetExtraRow(0, row), 1);
    EXPECT_EQ(row.名称, u"new name");
    EXPECT_EQ(row.mark, u"P");
    EXPECT_EQ(Add(serial, u"P", u"none", 0, 1), 1);
    EXPECT_EQ(LiveKeys(), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(HasResultRow(serial, u"P", u"b"), 1);
    EXPECT_EQ(HasResultRow(serial, u"Q", u"b"), 0);
    EXPECT_EQ(HasResultRow(serial - 1, u"P", u"b"), 0);
}

TEST_F(ResultRowsTest, RemovedRowsLeaveTheListAtTheNextMerge) {
    Add(serial, u"P", u"a");
    Add(serial, u"P", u"b");
    Finish();
    MergeExtraRowsIntoResults();
    EXPECT_EQ(RemoveResultRows(serial, u"P", u"a"), 1);
    // A removed row stays in the store marked removed, so removing it again still finds it and
    // returns 1.
    EXPECT_EQ(RemoveResultRows(serial, u"P", u"a"), 1);  // counted again until the store empties
    EXPECT_EQ(RemoveResultRows(serial, u"P", u"zz"), 0);
    EXPECT_EQ(RemoveResultRows(serial - 1, u"P", u"b"), 0);
    // RemoveResultRows merged after marking, so only the row for key b, id ~1, is still listed.
    EXPECT_EQ(Visible(), (std::vector<int32_t>{~1}));
    EXPECT_EQ(HasResultRow(serial, u"P", u"a"), 0);

    // RemoveFromResults takes the last occurrence; an unlisted plug-in row is still removed.
    SetVisible({~1, 5, 6, 5});
    // From {~1, 5, 6, 5} the last 5 goes, leaving {~1, 5, 6}.
    EXPECT_EQ(RemoveFromResults(serial, 5), 1);
    EXPECT_EQ(Visible(), (std::vector<int32_t>{~1, 5, 6}));
    Add(serial, u"P", u"c");  // store index 2, not listed
    SetVisible({~1, 5, 6});
    // ~2 was not listed, so the call returns 0, yet its row is marked removed; the merge below
    // does not bring it back.
    EXPECT_EQ(RemoveFromResults(serial, ~2), 0);
    EXPECT_EQ(RemoveFromResults(serial - 1, 6), 0);
    MergeExtraRowsIntoResults();
    EXPECT_EQ(Visible(), (std::vector<int32_t>{~1, 5, 6}));
}

TEST_F(ResultRowsTest, MergeReplacesOnlyTheLeadingPluginIds) {
    ExtraRow row;
    InsertExtraRow(u"P", 1, row);
    InsertExtraRow(u"P", 1, row);
    SetVisible({~9, ~8, 3, ~2, 5});
    MergeExtraRowsIntoResults();
    // Only the leading run of plug-in ids (~9, ~8) is replaced by the store's ~0 and ~1; the ~2
    // after file id 3 stays where it is.
    EXPECT_EQ(Visible(), (std::vector<int32_t>{~0, ~1, 3, ~2, 5}));
    SetVisible({~4, ~3});
    MergeExtraRowsIntoResults();
    // A list of nothing but plug-in ids is replaced whole.
    EXPECT_EQ(Visible(), (std::vector<int32_t>{~0, ~1}));
}

TEST_F(ResultRowsTest, ClearResultsOnlyForTheCurrentFinishedSearch) {
    Add(serial, u"P", u"a");
    SetVisible({~0, 4});
    EXPECT_EQ(ClearResults(serial), 0);  // still running
    Finish();
    EXPECT_EQ(ClearResults(serial - 1), 0);  // an older search never clears the current one
    EXPECT_EQ(Visible().size(), 2u);
    EXPECT_EQ(ClearResults(serial), 1);
    EXPECT_TRUE(Visible().empty());
    EXPECT_TRUE(LiveKeys().empty());
    EXPECT_EQ(ListDirty.load(), 1);
}

TEST_F(ResultRowsTest, ShownTextsAreCutToTheRowLimitKeyAndDataStayWhole) {
    const std::u16string longText(kRowTextLimit + 10, u'x');
    // A surrogate pair across the limit goes whole or not at all.
    std::u16string pairAtLimit(kRowTextLimit - 1, u'y');
    // limit-1 'y' units put the high surrogate at index limit-1 and its low half at the limit, so
    // a cut at the limit would split the pair.
    pairAtLimit += u"\U0001F600z";
    ASSERT_EQ(AddResultRow(serial, u"P", longText.c_str(), 1, 0, nullptr, 0, 1, longText.c_str(),
                           pairAtLimit.c_str(), longText.c_str(), longText.c_str(),
                           longText.c_str(), nullptr),
              1);
    ExtraRow row;
    ASSERT_EQ(GetExtraRow(0, row), 1);
    EXPECT_EQ(row.名称, longText.substr(0, kRowTextLimit));
    EXPECT_EQ(row.目录, pairAtLimit.substr(0, kRowTextLimit - 1));
    EXPECT_EQ(row.文件大小.size(), kRowTextLimit);
    EXPECT_EQ(row.修改时间.size(), kRowTextLimit);
    EXPECT_EQ(row.key, longText);
    EXPECT_EQ(row.data, longText);
    // At the limit exactly, nothing is cut.
    EXPECT_EQ(ShownRowText(pairAtLimit.substr(0, kRowTextLimit + 1).c_str()).size(),
              kRowTextLimit - 1);
    const std::u16string exact(kRowTextLimit, u'e');
    // Here text[limit] is the terminator, so the loop's stop at the limit triggers no cut.
    EXPECT_EQ(ShownRowText(exact.c_str()), exact);
    EXPECT_EQ(ShownRowText(nullptr), u"");
}

TEST_F(ResultRowsTest, TheQueryFilterDropsOnlyUnmatchedOrderedRows) {
    auto row = [](const char16_t* key, int32_t order, const char16_t* name) {
        ExtraRow r;
        r.key = key;
        r.order = order;
        r.名称 = name;
        return r;
    };
    // An order of 0 keeps this row whatever the query text is.
    InsertExtraRow(u"P", 1, row(u"keep-plain", 0, u"zzz"));
    InsertExtraRow(u"P", 1, row(u"keep-match", 5, u"notepad"));
    InsertExtraRow(u"P", 1, row(u"drop", 5, u"zzz"));
    SetQueryText(u"note");
    // "note" matches notepad in 名称; only the ordered row named zzz goes.
    EXPECT_EQ(FilterExtraRowsByQuery(), 1);
    EXPECT_EQ(LiveKeys(), (std::vector<std::u16string>{u"keep-plain", u"keep-match"}));
    SetQueryText(u"");
    // With an empty query text the remaining ordered row goes as well, while the unordered row
    // stays.
    EXPECT_EQ(FilterExtraRowsByQuery(), 1);
    EXPECT_EQ(LiveKeys(), (std::vector<std::u16string>{u"keep-plain"}));
}

TEST_F(ResultRowsTest, TheTopPriorityRowIsTheFirstOfTheHighest) {
    testing_util::ResetFileTable();
    const int32_t root = testing_util::AddFileRecord(u"/", -1, kFolderType, 0);
    const int32_t low = testing_util::AddFileRecord(u"a", root, 1, 2);
    const int32_t high = testing_util::AddFileRecord(u"b", root, 1, 9);
    const int32_t tie = testing_util::AddFileRecord(u"c", root, 1, 9);
    SetVisible({~0, ~1});
    // A list of plug-in rows alone has no file row to pick, so the answer is 0.
    EXPECT_EQ(FindTopPriorityRow(), 0);
    SetVisible({~0, low, tie, high});
    // Positions 2 (tie) and 3 (high) both have the highest value; the first, position 2, wins.
    EXPECT_EQ(FindTopPriorityRow(), 2);
    EXPECT_EQ(GetVisibleIdAt(3), high);
    // Positions past the end or below zero give kNoResultId.
    EXPECT_EQ(GetVisibleIdAt(4), kNoResultId);
    EXPECT_EQ(GetVisibleIdAt(-1), kNoResultId);
}

TEST_F(ResultRowsTest, TemplatesAreCachedPerTextAndRetriedWhenTheyFail) {
    auto window = std::make_shared<testing_util::FakeHostWindow>();
    SetHostWindow(window);
    EXPECT_EQ(LoadItemTemplate(u""), nullptr);
    // The fake window hands back its own address for row.xml; the second call is served from the
    // cache.
    EXPECT_EQ(LoadItemTemplate(u"row.xml"), window.get());
    EXPECT_EQ(LoadItemTemplate(u"row.xml"), window.get());
    EXPECT_EQ(LoadItemTemplate(u"Row.xml"), nullptr);
    EXPECT_EQ(LoadItemTemplate(u"Row.xml"), nullptr);
    // The window was asked for row.xml once but for the failing Row.xml twice, since failures are
    // not cached.
    EXPECT_EQ(window->templatesAsked,
              (std::vector<std::u16string>{u"row.xml", u"Row.xml", u"Row.xml"}));
    // No row exists at store index 3, so no template is looked up.
    EXPECT_EQ(GetExtraRowTemplate(3), nullptr);
    SetHostWindow(nullptr);
}

TEST_F(ResultRowsTest, ProcessRowsAreKeptAsKindOneRows) {
    const auto kept = [] {
        std::lock_guard<std::mutex> hold(ProcessEntries.lock);
        return ProcessEntries.rows.size();
    };
    EXPECT_EQ(AddProcessRow(u"P", u"*.exe", u"k", nullptr, 0, 1, u"n", nullptr, nullptr, nullptr,
                            nullptr, nullptr, 100),
              0);  // no window to offer it in
    EXPECT_EQ(kept(), 0u);
    auto window = std::make_shared<testing_util::FakeHostWindow>();
    SetHostWindow(window);
    const uint8_t icon[] = {1, 2};
    EXPECT_EQ(AddProcessRow(u"P", u"*.exe", u"k", icon, 2, 1, u"n", nullptr, nullptr, nullptr,
                            nullptr, nullptr, 100),
              1);
    ExtraRow row;
    std::vector<std::u16string> patterns;
    {
        std::lock_guard<std::mutex> hold(ProcessEntries.lock);
        ASSERT_EQ(ProcessEntries.rows.size(), 1u);
        row = ProcessEntries.rows.back();
        patterns = ProcessEntries.ProcessPatternLists.back();
    }
    // A pattern text without "|" gives a one-item pattern list.
    EXPECT_EQ(patterns, std::vector<std::u16string>{u"*.exe"});
    EXPECT_EQ(row.kind, 1);
    EXPECT_EQ(row.order, 100);
    EXPECT_EQ(row.mark, u"P");
    EXPECT_EQ(row.markHash, MarkHash(u"P"));
    EXPECT_EQ(row.icon, (std::vector<uint8_t>{1, 2}));
    SetHostWindow(nullptr);
}

}  // namespace
}  // namespace tolvane
