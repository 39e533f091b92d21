/*
 * Binds a SearchSubscription to a real SearchEngine and drives it either through RunQuery or by
 * raising the engine's events directly, then checks the visible list and the notices posted to the
 * window. The fixture resets the host and search state around each test and installs a fake host
 * window, so notices have somewhere to go and nothing carries over from an earlier test. Raising
 * SearchFinished or SearchFirstRows directly skips SearchStarted, so those tests see only the rows
 * they add themselves.
 */
#include "app/pluginhost/search_subscription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/notice_channel.h"
#include "app/index/engine_test_util.h"
#include "app/index/query/sort_and_rows.h"
#include "app/index/search_engine.h"
#include "app/pluginhost/host_test_util.h"
#include "app/pluginhost/process_rows.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/subscriptions.h"
#include "sdk/plugin_protocol.h"

namespace tolvane {
namespace {

// A plug-in that answers every search with a row named after the text.
extern "C" int32_t AnswerSearch(void*, int32_t serial, const char16_t* query) {
    // The row is added under the search's own serial, so it joins that search's plug-in rows and
    // shows up ahead of the records.
    const std::u16string name = u"plug-in " + std::u16string(query);
    AddResultRow(serial, u"P", u"k", 1, 0, nullptr, 0, 0, name.c_str(), nullptr, nullptr, nullptr,
                 nullptr, nullptr);
    return 0;
}

class SearchSubscriptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetHostState();
        testing_util::ResetSearchState();
        SetHostWindow(window_);
    }
    void TearDown() override {
        SetHostWindow(nullptr);
        testing_util::ResetHostState();
        testing_util::ResetSearchState();
    }

    // The ids are copied under the lock and named only after it is released, so GetRowName never
    // runs while VisibleResultIdsLock is held.
    static std::vector<std::u16string> VisibleNames() {
        std::vector<std::int32_t> ids;
        {
            std::lock_guard hold(VisibleResultIdsLock);
            ids.assign(VisibleResultIds.begin(), VisibleResultIds.end());
        }
        std::vector<std::u16string> names;
        for (const int32_t id : ids) names.push_back(GetRowName(id));
        return names;
    }

    std::shared_ptr<testing_util::FakeHostWindow> window_ =
        std::make_shared<testing_util::FakeHostWindow>();
    SearchEngine engine_;
};

TEST_F(SearchSubscriptionTest, ASearchReachesThePlugInsAndItsResultsTheList) {
    SearchSubscription subscription(engine_);
    // 1 means a new entry was added; a second identical subscription from the same library would
    // give 0.
    ASSERT_EQ(SubscribeEvent(u"P", HostEventSearch, reinterpret_cast<HostEventCallback>(AnswerSearch),
                             nullptr),
              1);
    ExtraRow process;
    process.mark = u"Q";
    process.名称 = u"abc process";
    AddProcessAssociationRow(u"*", process);
    // Only abc.txt matches "abc", so other.txt must not reach the list.
    testing_util::AddFileRecord(u"abc.txt", -1);
    testing_util::AddFileRecord(u"other.txt", -1);

    NoticeRecorder notices;
    SetQueryText(u"abc");
    // The current QuerySerial is passed so that the answer counts as the query thread's own.
    engine_.RunQuery(u"abc", QuerySerial.load(), 1, 1);
    // The process row first (it was added before the plug-ins heard of the search), then the
    // plug-in's row, then the matching record.
    EXPECT_EQ(VisibleNames(),
              (std::vector<std::u16string>{u"abc process", u"plug-in abc", u"abc.txt"}));
    std::vector<NoticeRecorder::Notice> posted = notices.Notices();
    // (A scan slowed down far enough may also have said that it is busy.)
    std::erase_if(posted, [](const auto& notice) { return notice.kind == NoticeKind::Searching; });
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, NoticeKind::ClearList);
    EXPECT_EQ(posted[1].kind, NoticeKind::ResultsReady);
    // 3 counts the process row, the plug-in row and abc.txt.
    EXPECT_EQ(posted[1].payload->GetInt(u"成员数"), 3);
    EXPECT_TRUE(posted[1].payload->GetBool(u"回到顶部"));
    EXPECT_EQ(posted[1].payload->GetInt(u"搜索指纹"), QuerySerial.load());
}

TEST_F(SearchSubscriptionTest, RowsAddedWhileTheScanRanJoinTheList) {
    SearchSubscription subscription(engine_);
    const int32_t file = testing_util::AddFileRecord(u"file", -1);
    // A plug-in's thread adds a row after the search collected the plug-in rows.
    ExtraRow late;
    late.名称 = u"late";
    InsertExtraRow(u"P", 1, late);
    IdList ids{file};
    // Raising the event directly runs only the finish handler, which merges the extra rows after
    // the late row was inserted.
    engine_.SearchFinished.Raise(QuerySerial.load(), u"", ids, Stopwatch());
    // The plug-in row comes ahead of the record because the extra rows are merged in front of the
    // answer's ids.
    EXPECT_EQ(VisibleNames(), (std::vector<std::u16string>{u"late", u"file"}));
}

// The list of every record borrowed from the column order gives the pool no memory when an
// answer replaces it: room for the next such list is readied in the pool instead (not when a
// new loan of the order replaces it).
TEST_F(SearchSubscriptionTest, AnAnswerReplacingTheBorrowedListReadiesRoomForTheWholeList) {
    SearchSubscription subscription(engine_);
    const size_t records = 2 * BufferPool<int32_t>::kSmallest;
    struct Case {
        bool queryThreadsAnswer;
        bool answerBorrows;
        bool readied;
    };
    // The order matters: in the first case the replaced count stays pending, because
    // ReadyRoomForTheWholeList returns before taking it; the second case's borrowing answer resets
    // it to 0; so the third case readies room only for its own replacement.
    for (const Case test : {Case{false, false, false}, Case{true, true, false},
                            Case{true, false, true}}) {
        // The pool is emptied so that Holds reports only what this case readied.
        ResultIdBuffers().Clear();
        {
            // SortOrderLock is taken before VisibleResultIdsLock, as the lend is done under the
            // first.
            std::lock_guard order(SortOrderLock);
            SortOrderIds.resize(records);
            IdList all = LendSortOrder();
            std::lock_guard hold(VisibleResultIdsLock);
            VisibleResultIds = std::move(all);
        }
        const int32_t serial = QuerySerial.load();
        // serial - 1 makes the answer look like one that did not come from the query thread.
        LastQuerySerial = test.queryThreadsAnswer ? serial : serial - 1;
        IdList answer{1, 2};
        if (test.answerBorrows) {
            std::lock_guard order(SortOrderLock);
            answer = LendSortOrder();
        }
        engine_.SearchFinished.Raise(serial, u"x", answer, Stopwatch());
        std::vector<int32_t> room;
        // Holds is true only when an answer of its own, from the query thread, replaced the
        // borrowed list of 2 * kSmallest ids, which is at least kSmallest.
        EXPECT_EQ(ResultIdBuffers().Holds(), test.readied);
        ResultIdBuffers().Reserve(room, records);
        // Reserve must give enough room in every case, whether it comes from the pool or from a
        // fresh allocation.
        EXPECT_GE(room.capacity(), records);
    }
    ResultIdBuffers().Clear();
    std::lock_guard order(SortOrderLock);
    // The sort order stops being lent so that later tests start without a loan.
    StopLendingSortOrder(false);
}

// First rows shown ahead: the whole answer only grows the list when it begins with them (no
// ClearList, marked "续接"); any other answer replaces the list as usual.
TEST_F(SearchSubscriptionTest, AWholeAnswerGrowsTheListOnlyBehindTheSameFirstRows) {
    SearchSubscription subscription(engine_);
    const int32_t a = testing_util::AddFileRecord(u"a", -1);
    const int32_t b = testing_util::AddFileRecord(u"b", -1);
    const int32_t c = testing_util::AddFileRecord(u"c", -1);
    struct Case {
        std::vector<int32_t> first;
        std::vector<int32_t> whole;
        bool grows;
    };
    // Case two shows the same rows in another order and fails std::equal; in case three the first
    // rows (3) outnumber the whole answer (2), so the length check fails before any comparison.
    const Case cases[] = {
        {{a, b}, {a, b, c}, true},
        {{b, a}, {a, b, c}, false},
        {{a, b, c}, {a, b}, false},
    };
    for (const Case& test : cases) {
        // A recorder per case, so only this case's notices are counted.
        NoticeRecorder notices;
        const int32_t serial = QuerySerial.load();
        std::vector<int32_t> first = test.first;
        engine_.SearchFirstRows.Raise(serial, u"x", first, Stopwatch());
        IdList whole(test.whole);
        engine_.SearchFinished.Raise(serial, u"x", whole, Stopwatch());
        const std::vector<NoticeRecorder::Notice> posted = notices.Notices();
        std::vector<NoticeKind> kinds;
        for (const auto& notice : posted) kinds.push_back(notice.kind);
        const std::vector<NoticeKind> ahead{NoticeKind::ClearList, NoticeKind::ResultsReady};
        std::vector<NoticeKind> expected = ahead;
        // The first rows post ClearList then ResultsReady; the whole answer posts ResultsReady,
        // preceded by a second ClearList only when it does not grow the list.
        if (!test.grows) expected.push_back(NoticeKind::ClearList);
        expected.push_back(NoticeKind::ResultsReady);
        ASSERT_EQ(kinds, expected) << test.grows;
        EXPECT_TRUE(posted[1].payload->GetBool(u"首屏"));
        // No plug-in rows were added, so the counts are exactly the ids raised.
        EXPECT_EQ(posted[1].payload->GetInt(u"成员数"), static_cast<int32_t>(test.first.size()));
        const auto& last = *posted.back().payload;
        EXPECT_EQ(last.GetBool(u"续接"), test.grows);
        EXPECT_EQ(last.GetBool(u"回到顶部"), !test.grows);
        EXPECT_EQ(last.GetInt(u"成员数"), static_cast<int32_t>(test.whole.size()));
        std::lock_guard hold(VisibleResultIdsLock);
        // The list always ends as the whole answer, whether it grew or was replaced.
        EXPECT_EQ(VisibleResultIds, test.whole);
    }
}

TEST_F(SearchSubscriptionTest, TheEventsAreFreeOnceItEnds) {
    { SearchSubscription subscription(engine_); }
    EXPECT_FALSE(engine_.SearchStarted.IsBound());
    EXPECT_FALSE(engine_.SearchFinished.IsBound());
    EXPECT_FALSE(engine_.SearchFirstRows.IsBound());
}

}  // namespace
}  // namespace tolvane
