/*
 * Drives ClipRecordSearch against a fake host, backend and clock. The manager's worker is not
 * started, so each queued capture or paste runs only on an explicit RunWorkerPass. The fixture
 * binds the manager's AddItemEvent to search_.AddItemTruncated, so record rows reach the fake host
 * by the same route the code uses. Tests read back the rows, clears, submissions and notifications
 * that the fake host collects.
 */
#include "plugins/clipboard/record_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/clipboard/bitmap_file.h"
#include "plugins/clipboard/test_support.h"

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;

// The mark given to search_. A lowercase copy of it is used later to show that marks are compared
// with letter case.
constexpr char16_t kRowsMark[] = u"0AD34732-90D1-44BF-2E20-D1DF6CFE642E";

class RecordRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake backend is installed before any capture is queued.
        monitor_.Install(&backend_, nullptr);
        // The binding lives in receiver_. Each fired record row becomes an AddItemTruncated call,
        // whose row lands in host_.
        manager_.AddItemEvent.Bind(
            receiver_, [this](void*, void*, int32_t, int32_t serial, int32_t append,
                              std::span<const uint8_t> icon, const std::u16string& title,
                              const std::u16string& subtitle, const std::u16string& size,
                              const std::u16string& time, const std::u16string& key) {
                return search_.AddItemTruncated(serial, append, icon, title, subtitle, size, time, key);
            });
    }
    // Tearing the receiver down stops events reaching a fixture that is being destroyed.
    void TearDown() override { receiver_->TearDown(); }

    // Records a capture made at `time` (an automation date).
    std::u16string Capture(const MimeContent& content, double time, int32_t type = CopyTypeText,
                           std::u16string program = u"gedit") {
        // The clock is set before queueing, so the record stores this time.
        clock_.now = time;
        const ClipboardFormatList list = FormatListFromMime(content);
        manager_.QueueCapturedClip(type, {1, std::move(program)}, list);
        // True means the pass processed the queued capture.
        EXPECT_TRUE(manager_.RunWorkerPass());
        // The key matches the Md5 of the binary format list, which record rows carry as both key
        // and data.
        return Md5Text(list.ToBinary());
    }

    std::vector<std::u16string> Keys() {
        std::vector<std::u16string> keys;
        for (const HostRow& row : host_.Rows()) keys.push_back(row.key);
        return keys;
    }

    static RecordRowIcons Icons() {
        // Distinct bytes let a test tell which copy-type icon a row received.
        return {Bytes("other"), Bytes("text"), Bytes("bitmap"), Bytes("html"), Bytes("files")};
    }

    FakeClipboardBackend backend_;
    FakeClipboardHost host_;
    FakeRecordClock clock_;
    ClipboardMonitor monitor_;
    // Members are initialized in declaration order: manager_ needs host_, monitor_ and clock_
    // above it, and search_ needs manager_.
    ClipRecordManager manager_{host_, monitor_, clock_, {.startWorker = false}};
    ClipRecordSearch search_{manager_, host_, kRowsMark, Bytes("summary"), Bytes("back"), &Icons};
    std::shared_ptr<EventReceiver> receiver_ = EventReceiver::Create(this);
};

TEST_F(RecordRowsTest, ASearchAnswersWithOneSummaryRow) {
    Capture(TextContent("alpha one"), 45000);
    Capture(TextContent("alpha two"), 45001);
    Capture(TextContent("beta"), 45002);
    Capture(TextContent("alpha three"), 45003);

    // No match yields no row at all, not a zero-count summary.
    search_.HandleSearchEvent(7, u"nothing");
    EXPECT_TRUE(host_.Rows().empty());

    // The test expects an uppercase query to match the three lowercase alpha records but not
    // "beta".
    search_.HandleSearchEvent(8, u"ALPHA");
    const std::vector<HostRow> rows = host_.Rows();
    ASSERT_EQ(rows.size(), 1u);
    const HostRow& row = rows[0];
    EXPECT_EQ(row.serial, 8);
    EXPECT_EQ(row.key, u"展开");
    EXPECT_EQ(row.name, u"剪贴板记录 - 双击展开");
    EXPECT_EQ(row.directory, u"搜索到 0 条收藏, 3 条记录!");
    EXPECT_EQ(row.size, u"");
    EXPECT_EQ(row.time, u"剪贴板记录");
    EXPECT_EQ(row.data, u"");
    EXPECT_EQ(row.icon, Bytes("summary"));
    EXPECT_EQ(row.append, 0);
    EXPECT_EQ(row.parseHighlight, 0);
}

TEST_F(RecordRowsTest, OpeningTheSummaryListsTheRecordsNewestFirst) {
    const std::u16string one = Capture(TextContent("alpha one"), 45000.25);
    // 0.128472222 of a day is 3 hours 5 minutes, and 0.25 is 6 hours; these fractions give the
    // times checked below.
    const std::u16string two = Capture(TextContent("alpha two"), 45292.128472222);
    Capture(TextContent("beta"), 45300);
    // A bitmap record with no text, reachable only because its source name contains "alpha".
    const std::u16string png = Capture({{"image/bmp", BmpFileFromDib(ByteBuffer{40, 0, 0, 0})}},
                                       45400, CopyTypeBitmap, u"alphaview");
    search_.HandleSearchEvent(8, u"alpha");

    // Expanding clears serial 8 and relists newest first: the bitmap at 45400, then two and one.
    // "beta" does not match.
    search_.OnItemActivated(kRowsMark, u"展开");
    EXPECT_THAT(host_.Clears(), ElementsAre(8));
    EXPECT_THAT(Keys(), ElementsAre(u"返回上一页", png, two, one));
    const std::vector<HostRow> rows = host_.Rows();
    EXPECT_EQ(rows[0].name, u"返回上一页");
    EXPECT_EQ(rows[0].directory, u"退回到上一页...");
    EXPECT_EQ(rows[0].time, u"剪贴板记录");
    EXPECT_EQ(rows[0].icon, Bytes("back"));
    EXPECT_EQ(rows[0].parseHighlight, 0);

    // A bitmap has no text; its source found it.
    EXPECT_EQ(rows[1].name, u"");
    EXPECT_EQ(rows[1].directory, u"alphaview");
    EXPECT_EQ(rows[1].icon, Bytes("bitmap"));

    const HostRow& record = rows[2];
    EXPECT_EQ(record.serial, 8);
    EXPECT_EQ(record.name, u"alpha two");
    EXPECT_EQ(record.directory, u"gedit");
    EXPECT_EQ(record.size, u"2024-01-01 03:05:00");  // the capture time
    EXPECT_EQ(record.time, u"剪贴板 -> 记录");
    EXPECT_EQ(record.data, two);
    EXPECT_EQ(record.icon, Bytes("text"));
    EXPECT_EQ(record.append, 1);
    EXPECT_EQ(record.parseHighlight, 1);
    EXPECT_EQ(rows[3].size, u"2023-03-15 06:00:00");

    // Back runs the same search again.
    search_.OnItemActivated(kRowsMark, u"返回上一页");
    // The back row resubmits the stored search text rather than listing anything itself.
    EXPECT_THAT(host_.Submitted(), ElementsAre(u"alpha"));
}

TEST_F(RecordRowsTest, RowsShowFavouritesAndCutLongTexts) {
    // At 1025 characters the title exceeds the 1024 limit, so it is cut and ends in "...".
    const std::u16string key = Capture(TextContent(std::string(1025, 'a')), 45000);
    Capture({{"text/html", Bytes("<b>a</b>")}, {"text/plain", Bytes("a")}}, 45001, CopyTypeHtml);
    {
        // Sets the collection flag directly under a write hold, making this record a favourite.
        TableWriteHold hold(manager_.Table().Lock());
        MemTable& table = manager_.Table().Table();
        const uint8_t yes = 1;
        table.SetValue(manager_.FindRecordByMd5(key), table.FindField(kFieldCollection), &yes, 1);
    }
    search_.HandleSearchEvent(3, u"a");
    EXPECT_EQ(host_.Rows()[0].directory, u"搜索到 1 条收藏, 1 条记录!");

    search_.OnItemActivated(kRowsMark, u"展开");
    const std::vector<HostRow> rows = host_.Rows();
    // Three rows: the back row, then the newer HTML record, then the long favourite.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].icon, Bytes("html"));
    EXPECT_EQ(rows[2].name, std::u16string(1021, u'a') + u"...");
    EXPECT_EQ(rows[2].time, u"剪贴板 -> 收藏");
}

TEST_F(RecordRowsTest, AnExpansionThatMatchesNothingShowsTheBackRowAlone) {
    const std::u16string key = Capture(TextContent("alpha"), 45000);
    search_.HandleSearchEvent(4, u"alpha");
    // The record is deleted after the search, so the expansion finds nothing and shows only the
    // back row.
    ASSERT_TRUE(manager_.DeleteRecordByMd5(key));
    search_.OnItemActivated(kRowsMark, u"展开");
    EXPECT_THAT(Keys(), ElementsAre(u"返回上一页"));
}

TEST_F(RecordRowsTest, RecordRowsPasteAndDelete) {
    const std::u16string key = Capture(TextContent("alpha"), 45000);
    search_.HandleSearchEvent(4, u"alpha");

    search_.OnItemActivated(kRowsMark, key);
    // The activation only queued the paste; this pass performs it.
    EXPECT_TRUE(manager_.RunWorkerPass());
    EXPECT_EQ(host_.pastes, 1);

    search_.OnDeleteRecord(kRowsMark, key);
    EXPECT_EQ(manager_.RecordCount(), 0);
    EXPECT_TRUE(host_.Notifications().empty());
    // This and the expand-key deletion both fail and notify. The activation of a missing key adds
    // a third notice, which comes from the manager.
    search_.OnDeleteRecord(kRowsMark, key);  // gone already
    search_.OnDeleteRecord(kRowsMark, u"展开");
    search_.OnItemActivated(kRowsMark, key);
    EXPECT_THAT(host_.Notifications(),
                ElementsAre(Notification{u"剪贴板记录删除失败", u"当前记录可能已经被删除!"},
                            Notification{u"剪贴板记录删除失败", u"当前记录可能已经被删除!"},
                            Notification{u"记录不存在", u"当前记录可能已经被删除!"}));
}

TEST_F(RecordRowsTest, RowsOfOtherMarksAreLeftAlone) {
    const std::u16string key = Capture(TextContent("alpha"), 45000);
    search_.HandleSearchEvent(4, u"alpha");
    host_.ClearRows();
    // Foreign, empty and lowercase marks must all leave rows, clears, submissions, pastes and
    // records untouched.
    for (std::u16string_view mark : {u"<文件Senvik>", u"", u"0ad34732-90d1-44bf-2e20-d1df6cfe642e"}) {
        search_.OnItemActivated(mark, u"展开");
        search_.OnItemActivated(mark, u"返回上一页");
        search_.OnItemActivated(mark, key);
        search_.OnDeleteRecord(mark, key);
    }
    EXPECT_TRUE(host_.Rows().empty());
    EXPECT_TRUE(host_.Clears().empty());
    EXPECT_TRUE(host_.Submitted().empty());
    // False here because no paste was queued.
    EXPECT_FALSE(manager_.RunWorkerPass());
    EXPECT_EQ(manager_.RecordCount(), 1);
    EXPECT_TRUE(host_.Notifications().empty());
}

}  // namespace
}  // namespace tolvane::clipboard
