/*
 * Exercises ClipRecordManager against a fake clipboard backend, host and clock. Most tests build
 * the manager with startWorker forced off and call RunWorkerPass themselves, so every capture and
 * paste runs on the test thread in a known order. Records reads the table back, oldest first,
 * under a read lock. The last tests start the real worker thread and check WaitForIdle, Shutdown,
 * and that a paste stuck retrying still ends.
 */
#include "plugins/clipboard/clip_record_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/message_box.h"
#include "plugins/clipboard/record_query.h"
#include "plugins/clipboard/test_support.h"
#include "util/letter_mask.h"

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

class ClipRecordManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { monitor_.Install(&backend_, nullptr); }

    std::unique_ptr<ClipRecordManager> Make(RecordStoreLimits limits = {}) {
        // Forced off whatever the caller passes, so no thread competes with the test's own passes.
        limits.startWorker = false;
        return std::make_unique<ClipRecordManager>(host_, monitor_, clock_, limits);
    }

    // A capture as the monitor queues it, taken in by one worker pass.
    void Capture(ClipRecordManager& manager, const MimeContent& content,
                 ClipSource source = {7, u"gedit"}, int32_t type = CopyTypeText) {
        manager.QueueCapturedClip(type, source, FormatListFromMime(content));
        // Fails if the pass found no capture; a capture that is dropped still counts as a pass.
        ASSERT_TRUE(manager.RunWorkerPass());
    }

    // Every record, oldest first.
    std::vector<KeyValueTable> Records(ClipRecordManager& manager) {
        TableReadHold hold(manager.Table().Lock());
        std::vector<int32_t> ids;
        // id>=0 matches every record, and sorting on kFieldTime ascending puts the oldest first.
        SelectRecords(manager.Table().Table(), ids, u"id>=0", kFieldTime, 1);
        std::vector<KeyValueTable> records(ids.size());
        for (size_t k = 0; k < ids.size(); ++k) GetRecordAsTable(manager.Table().Table(), ids[k], records[k]);
        return records;
    }

    std::vector<std::u16string> Texts(ClipRecordManager& manager) {
        std::vector<std::u16string> texts;
        for (const KeyValueTable& record : Records(manager)) texts.push_back(record.GetText(kFieldString));
        return texts;
    }

    FakeClipboardBackend backend_;
    FakeClipboardHost host_;
    FakeRecordClock clock_;
    ClipboardMonitor monitor_;
    MessageBoxRecorder boxes_;
};

TEST_F(ClipRecordManagerTest, ARecordHoldsTheClip) {
    auto manager = Make();
    // The record's time is whatever the clock's Now returns when the capture is ingested.
    clock_.now = 45292.5;
    Capture(*manager, TextContent("Hello 中文"), {7, u"gedit"}, CopyTypeText);
    const std::vector<KeyValueTable> records = Records(*manager);
    ASSERT_EQ(records.size(), 1u);
    const KeyValueTable& r = records[0];
    const ClipboardFormatList list = FormatListFromMime(TextContent("Hello 中文"));
    EXPECT_EQ(r.GetText(kFieldString), u"Hello 中文");
    EXPECT_EQ(r.GetInt(kFieldStringBit), ComputeLetterMask(u"Hello 中文"));
    EXPECT_EQ(r.GetText(kFieldSource), u"gedit");
    EXPECT_EQ(r.GetInt(kFieldSourceBit), ComputeLetterMask(u"gedit"));
    EXPECT_EQ(r.GetInt(kFieldType), CopyTypeText);
    EXPECT_EQ(r.GetBytes(kFieldData), list.ToBinary());
    EXPECT_EQ(r.GetText(kFieldMd5), Md5Text(list.ToBinary()));
    EXPECT_FALSE(r.GetBool(kFieldCollection));
    EXPECT_EQ(TaggedValue::ToDouble(r.GetValue(kFieldTime)), 45292.5);
    // A well-known MD5 value, checking that the hex form is upper case.
    EXPECT_EQ(Md5Text(Bytes("abc")), u"900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(ClipRecordManagerTest, TheSameContentIsOneRecordAndOtherFormatsAnother) {
    auto manager = Make();
    Capture(*manager, TextContent("same"), {7, u"gedit"});
    clock_.now = 45001.0;
    // Same bytes from another window and program: the existing record is overwritten rather than
    // duplicated.
    Capture(*manager, TextContent("same"), {9, u"kate"});
    std::vector<KeyValueTable> records = Records(*manager);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetText(kFieldSource), u"kate");  // the later capture's
    EXPECT_EQ(TaggedValue::ToDouble(records[0].GetValue(kFieldTime)), 45001.0);

    // The key is the digest of all stored formats, not of the text.
    Capture(*manager, {{"text/plain", Bytes("same")}, {"text/rtf", Bytes("{\\rtf same}")}});
    EXPECT_EQ(manager->RecordCount(), 2);
}

TEST_F(ClipRecordManagerTest, TheOldestRecordsGoBeyondTheLimitAndTheByteBudget) {
    auto manager = Make({.count = 3, .bytes = 1 << 20});
    for (const char* text : {"one", "two", "three", "four"}) {
        // Each capture is one unit later than the last, so time order is capture order.
        clock_.now = clock_.now + 1;
        Capture(*manager, TextContent(text));
    }
    // With a count limit of 3, the fourth capture trims "one", the oldest.
    EXPECT_THAT(Texts(*manager), ElementsAre(u"two", u"three", u"four"));

    // Big clips (each held as its text and as its stored formats, about 1.2 MB): the budget keeps
    // the newest that fit, and one that could never fit is dropped.
    auto big = Make({.count = 100, .bytes = 4 << 20});
    for (char c : std::string("abcd")) {
        clock_.now = clock_.now + 1;
        // 300 KiB of one letter is 307,200 units, which is 614,400 bytes as UTF-16 text alone,
        // before the stored formats are added.
        Capture(*big, TextContent(std::string(300 << 10, c)));
        EXPECT_LE(big->StoredBytes(), 4 << 20);
    }
    // Three fit in 4 MiB. The fourth capture trims the oldest, the one of 'a's, so the oldest left
    // starts with 'b'.
    ASSERT_EQ(big->RecordCount(), 3);
    EXPECT_EQ(Texts(*big).front()[0], u'b');
    // 5 MiB of data alone is more than the 4 MiB budget, so the capture is left out and nothing is
    // trimmed; the 'd' record stays newest.
    Capture(*big, {{"application/octet-stream", ByteBuffer(5 << 20, 1)}}, {}, CopyTypeOther);
    ASSERT_EQ(big->RecordCount(), 3);
    EXPECT_EQ(Texts(*big).back()[0], u'd');

    // Deleting gives the bytes back.
    const int64_t before = big->StoredBytes();
    const std::u16string key = Records(*big).back().GetText(kFieldMd5);
    EXPECT_TRUE(big->DeleteRecordByMd5(key));
    // The record is already gone, so a second delete finds nothing.
    EXPECT_FALSE(big->DeleteRecordByMd5(key));
    // The record's whole weight is subtracted, and its text alone counts for 614,400 bytes.
    EXPECT_LT(big->StoredBytes(), before - (300 << 10));
}

TEST_F(ClipRecordManagerTest, OverlongTextsAndEmptyCapturesAreNotRecorded) {
    auto manager = Make();
    // Exactly kMaxClipText units is still recorded.
    Capture(*manager, TextContent(std::string(kMaxClipText, 'x')));
    EXPECT_EQ(manager->RecordCount(), 1);
    // One unit more is left out with a notification.
    Capture(*manager, TextContent(std::string(kMaxClipText + 1, 'y')));
    EXPECT_EQ(manager->RecordCount(), 1);
    // An empty content gives an empty format list: the capture is used up and nothing is recorded.
    Capture(*manager, {});
    EXPECT_EQ(manager->RecordCount(), 1);
}

TEST_F(ClipRecordManagerTest, TheSourceIsTheAddressOfAWebPageOrTheProgram) {
    const struct {
        const char* html;
        const char16_t* program;
        const char16_t* source;
    } cases[] = {
        {nullptr, u"gedit", u"gedit"},
        {nullptr, kUnknownSource, u"无"},
        {"Version:0.9\r\nSourceURL:https://example.org/a\r\n<b>x</b>", u"firefox",
         u"https://example.org/a"},
        {"SourceURL:\r\nSourceURL:https://example.org/b\r\n", u"firefox", u"https://example.org/b"},
        {"SourceURL:\r\n<b>x</b>", u"firefox", u"firefox"},
    };
    // Without HTML the program is named. An empty SourceURL line is skipped in favour of a later
    // one, and with no address at all the program is named.
    for (const auto& c : cases) {
        MimeContent content = TextContent("x");
        if (c.html) content.push_back({"text/html", Bytes(c.html)});
        EXPECT_EQ(DescribeClipSource(FormatListFromMime(content), c.program), c.source);
    }
    // A capture without an owner program records "无".
    auto manager = Make();
    Capture(*manager, TextContent("x"), ClipSource{});
    EXPECT_EQ(Records(*manager)[0].GetText(kFieldSource), u"无");
}

TEST_F(ClipRecordManagerTest, OnlyRecordKeysFindRecords) {
    auto manager = Make();
    Capture(*manager, TextContent("x"));
    const std::u16string key = Records(*manager)[0].GetText(kFieldMd5);
    std::u16string lower = key;
    // The folded copy of the key still finds id 0.
    for (char16_t& c : lower) c = FoldAsciiCase(c);
    TableReadHold hold(manager->Table().Lock());
    EXPECT_EQ(manager->FindRecordByMd5(key), 0);
    EXPECT_EQ(manager->FindRecordByMd5(lower), 0);
    // An empty text, non-hex units, a quote that would widen the query, and 32 units ending in G
    // are all refused before any query runs.
    for (std::u16string_view forged : {u"", u"展开", u"x\" OR id>=0 OR md5=\"x",
                                       u"0123456789ABCDEF0123456789ABCDEG"}) {
        EXPECT_EQ(manager->FindRecordByMd5(forged), -1);
    }
    // 33 digits are refused, because the length must be exactly 32.
    EXPECT_FALSE(IsRecordKey(key + u"0"));
}

TEST_F(ClipRecordManagerTest, PasteRequestsForMissingOrEmptyRecords) {
    auto manager = Make();
    EXPECT_EQ(manager->QueuePasteRequest(u"0123456789ABCDEF0123456789ABCDEF"), 0);
    // A forged key gets the same missing-record notification, since the lookup returns -1.
    EXPECT_EQ(manager->QueuePasteRequest(u"x\" OR id>=0 OR md5=\"x"), 0);
    Capture(*manager, TextContent("x"));
    {
        TableWriteHold hold(manager->Table().Lock());
        MemTable& table = manager->Table().Table();
        // Emptying record 0's data field makes the next request take the empty-record branch.
        table.SetValue(0, table.FindField(kFieldData), nullptr, 0);
    }
    EXPECT_EQ(manager->QueuePasteRequest(Records(*manager)[0].GetText(kFieldMd5)), 0);
    const Notification missing{u"记录不存在", u"当前记录可能已经被删除!"};
    EXPECT_THAT(host_.Notifications(),
                ElementsAre(missing, missing, Notification{u"记录为空", u"??????" u"!"}));
    EXPECT_FALSE(manager->RunWorkerPass());  // nothing was queued
}

TEST_F(ClipRecordManagerTest, APastePutsTheRecordBackAndPressesCtrlV) {
    auto manager = Make();
    Capture(*manager, {{"text/html", Bytes("<b>x</b>")}, {"text/plain", Bytes("x")}});
    ASSERT_EQ(manager->QueuePasteRequest(Records(*manager)[0].GetText(kFieldMd5)), 1);
    ASSERT_TRUE(manager->RunWorkerPass());
    EXPECT_EQ(host_.activations, 1);
    EXPECT_EQ(host_.pastes, 1);
    const MimeContent content = backend_.Content();
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0], (MimePart{"text/html", Bytes("<b>x</b>")}));
    EXPECT_EQ(content[1], (MimePart{"text/plain;charset=utf-8", Bytes("x")}));
    // The written content has a third part beyond the two stored formats.
    EXPECT_EQ(content[2].type, "ExcludeClipboardContentFromMonitorProcessing");
    EXPECT_TRUE(host_.Notifications().empty());
}

TEST_F(ClipRecordManagerTest, PasteFailuresAreReported) {
    auto manager = Make();
    Capture(*manager, TextContent("x"));
    const std::u16string key = Records(*manager)[0].GetText(kFieldMd5);
    const Notification notActivated{u"粘贴失败!", u"激活来源窗口失败!"};

    host_.activateResult = 0;  // the source window does not come to the front: nothing written
    manager->QueuePasteRequest(key);
    manager->RunWorkerPass();
    EXPECT_EQ(backend_.WriteAttempts(), 0);
    host_.activateResult = 1;

    host_.pasteResult = 0;  // it went away before Ctrl+V: written, but no key pressed
    manager->QueuePasteRequest(key);
    manager->RunWorkerPass();
    EXPECT_EQ(backend_.WriteAttempts(), 1);
    host_.pasteResult = 1;

    backend_.FailWrites(-1);  // another program holds the clipboard: retried for 30 seconds
    manager->QueuePasteRequest(key);
    manager->RunWorkerPass();
    EXPECT_EQ(host_.pastes, 1);
    // 590 pauses of 50 ms make 29,500 ms, which the rounding in PasteRecord already turns into 30
    // seconds, the value the notification shows.
    EXPECT_EQ(clock_.pauses, 590);
    EXPECT_THAT(host_.Notifications(),
                ElementsAre(notActivated, notActivated,
                            Notification{u"粘贴失败!", u"连续30无法打开剪贴板!!"}));

    backend_.FailWrites(3);  // busy for a moment only
    manager->QueuePasteRequest(key);
    manager->RunWorkerPass();
    EXPECT_EQ(host_.pastes, 2);
    // Three failed writes are retried past, with no new notification.
    EXPECT_EQ(host_.Notifications().size(), 3u);
}

TEST_F(ClipRecordManagerTest, PastesGoBeforeCaptures) {
    auto manager = Make();
    Capture(*manager, TextContent("old"));
    const std::u16string key = Records(*manager)[0].GetText(kFieldMd5);
    // The capture is queued first and the paste second, yet the first pass takes the paste.
    manager->QueueCapturedClip(CopyTypeText, {}, FormatListFromMime(TextContent("new")));
    manager->QueuePasteRequest(key);
    ASSERT_TRUE(manager->RunWorkerPass());
    EXPECT_EQ(host_.pastes, 1);
    EXPECT_EQ(manager->RecordCount(), 1);
    ASSERT_TRUE(manager->RunWorkerPass());
    EXPECT_EQ(manager->RecordCount(), 2);
    // Both queues are empty, so the pass reports that nothing was done.
    EXPECT_FALSE(manager->RunWorkerPass());
}

TEST_F(ClipRecordManagerTest, TheWorkerRecordsCapturesAsTheyCome) {
    // Default limits, so the constructor starts the real worker thread.
    ClipRecordManager manager(host_, monitor_, clock_);
    for (int k = 0; k < 50; ++k) {
        manager.QueueCapturedClip(CopyTypeText, {}, FormatListFromMime(TextContent(std::to_string(k))));
    }
    // Returns once all 50 queued items have been ingested and counted down.
    ASSERT_TRUE(manager.WaitForIdle(30s));
    EXPECT_EQ(manager.RecordCount(), 50);
    manager.Shutdown();
    EXPECT_FALSE(manager.IsWorkerRunning());
    EXPECT_FALSE(manager.StartWorker());  // stopped for good
}

TEST_F(ClipRecordManagerTest, AStopIsNeverLost) {
    // Stopping right after the start, before the thread has run a line, still ends it.
    for (int k = 0; k < 200; ++k) {
        ClipRecordManager manager(host_, monitor_, clock_);
        // stop_ is set under workerLock_ and checked in the wait predicate, so even a thread that
        // has not reached its loop yet exits.
        manager.Shutdown();
        EXPECT_FALSE(manager.IsWorkerRunning());
    }
}

// A clock whose time never passes: a paste that keeps failing would be retried for ever.
class StoppedClock final : public RecordClock {
  public:
    double Now() override { return 45000; }
    // Tick never moves, so PasteRecord's elapsed time stays 0 and only StopRequested can end the
    // retries.
    uint64_t Tick() override { return 0; }
    void Pause(uint32_t) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++pauses_;
        }
        paused_.notify_all();
        std::this_thread::yield();
    }
    // True once at least count pauses have happened, false after 30 seconds.
    bool WaitForPauses(int count) {
        std::unique_lock<std::mutex> hold(lock_);
        return paused_.wait_for(hold, 30s, [&] { return pauses_ >= count; });
    }

  private:
    std::mutex lock_;
    std::condition_variable paused_;
    int pauses_ = 0;
};

TEST_F(ClipRecordManagerTest, ShutdownEndsAPasteBeingRetried) {
    StoppedClock clock;
    ClipRecordManager manager(host_, monitor_, clock);
    manager.QueueCapturedClip(CopyTypeText, {}, FormatListFromMime(TextContent("x")));
    // The record must exist before its key can be read back.
    ASSERT_TRUE(manager.WaitForIdle(30s));
    backend_.FailWrites(-1);
    manager.QueuePasteRequest(Records(manager)[0].GetText(kFieldMd5));
    // Ten pauses show the worker is inside the retry loop before Shutdown is called.
    ASSERT_TRUE(clock.WaitForPauses(10));
    // Returns only because the retry loop sees StopRequested after a failed write.
    manager.Shutdown();
    EXPECT_FALSE(manager.IsWorkerRunning());
}

}  // namespace
}  // namespace tolvane::clipboard
