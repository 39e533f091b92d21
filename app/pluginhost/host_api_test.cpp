/*
 * Checks the host functions that plug-ins reach through ResolveHostApi by calling them directly,
 * as a plug-in would after resolving them. The fixture empties the shared host state and the file
 * table before each test, and the host state again after it. Rows, lists, subscriptions and search
 * serials therefore start empty in every test. AddFileRecord builds file-table records, so rows
 * have real folders and names. Calls bound for the UI thread run at once on the test thread under
 * a TestUiThread, against a FakeHostWindow installed with SetHostWindow and removed again at the
 * end.
 */
#include "app/pluginhost/host_api.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/core/search_settings.h"
#include "app/index/table/file_table_test_util.h"
#include "app/pluginhost/host_test_util.h"
#include "app/pluginhost/query_services.h"
#include "app/pluginhost/result_rows.h"
#include "app/pluginhost/row_services.h"
#include "app/pluginhost/two_call_copy.h"
#include "app/pluginhost/ui_services.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

using testing_util::FakeHostWindow;
using testing_util::TestUiThread;

class HostApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetHostState();
        testing_util::ResetFileTable();
    }
    // Only the host state is emptied here; the file table is emptied by the next SetUp.
    void TearDown() override { testing_util::ResetHostState(); }
};

TEST_F(HostApiTest, TheResolverKnowsExactlyTheFortyNineIds) {
    MessageBoxRecorder boxes;
    // kHostApiIds lists each known number, and every one must resolve without raising a message
    // box.
    for (const HostApiId id : kHostApiIds) {
        EXPECT_NE(ResolveHostApi(u"m", static_cast<int32_t>(id)), nullptr)
            << static_cast<int32_t>(id);
    }
    EXPECT_EQ(boxes.Count(), 0u);
    // Beyond completeness, this checks that a number maps to the function of the same name: 0 to
    // ClearResults.
    EXPECT_EQ(ResolveHostApi(u"m", 0), reinterpret_cast<HostFunction>(ClearResults));

    // Numbers outside the list, positive or negative, each give null and one message box, and the
    // extra variadic arguments change nothing.
    for (const int32_t id : {3, 11, 904, -1}) {
        EXPECT_EQ(ResolveHostApi(u"{plug}", id, u"ignored", u"ignored"), nullptr) << id;
    }
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The mark passed by the caller appears between the brackets at the end of the text.
    EXPECT_EQ(requests[0].text, u"通信过程发生错误!,可能是插件的SDK版本过低!,插件唯一标记:[{plug}]");
    EXPECT_EQ(requests[0].caption, u"信息:");
    EXPECT_EQ(requests[0].icon, MessageIcon::Error);
}

// What the SDK's texts (host_functions.def, plugin_protocol.h, sdk/README.md) say of the cases a
// plug-in author could read either way, each against the host itself.
TEST_F(HostApiTest, TheHostDoesWhatTheSdkSaysOfEachCase) {
    const int32_t root = testing_util::AddFileRecord(u"/srv", -1, kFolderType);
    const int32_t file = testing_util::AddFileRecord(u"a.txt", root, 3);
    // Two-call copy: the first call, with a null buffer and length 0, gives the length, clamped at
    // 0. The second call fills a string of exactly that many units.
    const auto text = [](auto function, int32_t id) {
        std::u16string value(static_cast<size_t>(std::max(function(id, nullptr, 0), 0)), u'\0');
        function(id, value.data(), static_cast<int32_t>(value.size()));
        return value;
    };
    // A current, finished search with a file row and the rows of two plug-ins.
    const auto fill = [file] {
        SetQueryText(u"q");
        const int32_t serial = QuerySerial.load();
        for (const char16_t* mark : {u"A", u"B"}) {
            AddResultRow(serial, mark, u"k", 1, 0, nullptr, 0, 0, u"name", u"/plug-in folder",
                         nullptr, nullptr, nullptr, nullptr);
        }
        LastQuerySerial.store(serial);
        MergeExtraRowsIntoResults();
        {
            std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
            std::vector<int32_t> ids(VisibleResultIds.begin(), VisibleResultIds.end());
            ids.push_back(file);
            VisibleResultIds = IdList(std::move(ids));
        }
        return serial;
    };
    struct Case {
        const char* says;
        std::function<bool()> holds;
    };
    // The cases run in order inside one test, so later cases see the rows and serials left by
    // earlier ones; fill is called again where a case needs a fresh search.
    const Case cases[] = {
        {"IsExtraRow: 1 for every negative id, a row there or not",
         [] { return IsExtraRow(~1000) == 1 && IsExtraRow(-1) == 1 && IsExtraRow(0) == 0; }},
        {"CopyRowDirectory: a file row's folder ends with /",
         [&] { return text(CopyRowDirectory, file) == u"/srv/"; }},
        {"CopyRowDirectory: a plug-in row's folder is its own text, nothing added",
         [&] {
             fill();
             // ~0 is -1, a negative id, so it names a plug-in row and not a file record.
             return text(CopyRowDirectory, ~0) == u"/plug-in folder";
         }},
        {"CopyBufferBytes: an empty buffer gives 0 and writes nothing, not even zeros",
         [] {
             HostBuffer empty;
             uint8_t out[4] = {9, 9, 9, 9};
             // Positions 0 and 3 keep their 9s, so nothing at all was written.
             return CopyBufferBytes(&empty, out, 4) == 0 && out[0] == 9 && out[3] == 9;
         }},
        {"resolver: an unknown number gets null after the error box naming the mark",
         [] {
             MessageBoxRecorder boxes;
             return ResolveHostApi(u"<mine>", 3) == nullptr && boxes.Count() == 1 &&
                    boxes.Requests()[0].text.find(u"[<mine>]") != std::u16string::npos;
         }},
        {"ClearResults: empties the file rows and every plug-in's rows, not only the caller's",
         [&] {
             const int32_t serial = fill();
             // ClearResults takes only a serial, yet the rows of both A and B are gone.
             return ClearResults(serial) == 1 && GetResultCount() == 0 &&
                    HasResultRow(serial, u"A", u"k") == 0 && HasResultRow(serial, u"B", u"k") == 0;
         }},
        {"ClearResults: an older serial clears nothing",
         [&] {
             const int32_t serial = fill();
             // A newer query, also marked finished, makes the serial from fill stale.
             SetQueryText(u"newer");
             LastQuerySerial.store(QuerySerial.load());
             // The count is taken before the call, so an unchanged count afterwards shows nothing
             // was removed.
             const int32_t count = GetResultCount();
             return ClearResults(serial) == 0 && count > 0 && GetResultCount() == count;
         }},
        {"a mark announced by a second library is refused to it (the host says so)",
         [] {
             int first = 0, second = 0;  // stand for two libraries' base addresses
             // Repeating the same library's announcement is accepted; only a different address
             // under a taken mark is refused.
             return AnnounceMark(u"<taken>", &first) && AnnounceMark(u"<taken>", &first) &&
                    !AnnounceMark(u"<taken>", &second);
         }},
    };
    // On failure, each case names its rule through its says text.
    for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.says;
}

TEST(TwoCallCopyTest, AnswersByTheLengthAsked) {
    using namespace std::string_literals;
    struct Case {
        std::u16string value;
        int32_t length;
        int32_t result;
        std::u16string written;  // the buffer afterwards (it starts as "#####")
    };
    // Only a length equal to the value's size copies, and a NUL then follows in the next unit, so
    // the buffer needs size + 1 units. For "abcd", the fifth unit takes the NUL. Length 0 only
    // asks for the size. Any other length, larger, smaller or negative, gives -1 and leaves the
    // buffer untouched.
    const Case cases[] = {
        {u"abc", 0, 3, u"#####"},      {u"abc", 3, 3, u"abc\0#"s},  {u"abc", 4, -1, u"#####"},
        {u"abc", 2, -1, u"#####"},     {u"abc", -1, -1, u"#####"}, {u"", 0, 0, u"#####"},
        {u"abcd", 4, 4, u"abcd\0"s},
    };
    for (const Case& c : cases) {
        std::u16string buffer(5, u'#');
        EXPECT_EQ(TwoCallCopy(c.value, buffer.data(), c.length), c.result) << c.length;
        EXPECT_EQ(buffer, c.written) << c.length;
    }
    EXPECT_EQ(TwoCallCopy(u"abc", nullptr, 0), 3);  // the first call may pass no buffer
}

TEST_F(HostApiTest, ARowIconIsCopiedAsExactlyItsBytes) {
    ExtraRow row;
    row.icon = {1, 2, 3, 4, 5};
    InsertExtraRow(u"m", 1, row);
    // With a null buffer and 0, the call answers the icon's size in bytes.
    ASSERT_EQ(CopyRowIcon(~0, nullptr, 0), 5);
    uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(CopyRowIcon(~0, buffer, 5), 5);
    // Exactly five bytes are written, with no terminator after them, unlike the text copies.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 9, 9, 9}));
}

TEST_F(HostApiTest, SubscriptionsAreRefusedForANullMarkAndForARepeatedPair) {
    const auto callback = reinterpret_cast<HostEventCallback>(+[] {});
    // A null mark is refused, but an empty mark is accepted as any other.
    EXPECT_EQ(SubscribeEvent(nullptr, 1, callback, nullptr), 0);
    EXPECT_EQ(SubscribeEvent(u"", 1, callback, nullptr), 1);
    EXPECT_EQ(SubscribeEvent(u"", 1, callback, nullptr), 0);
    EXPECT_EQ(SubscribeEvent(u"A", 1, callback, nullptr), 1);
    // A repeated (mark, type) pair is refused whatever its callback. A null callback on a new pair
    // is still accepted, as the call with type 77 shows.
    EXPECT_EQ(SubscribeEvent(u"A", 1, nullptr, nullptr), 0);
    EXPECT_EQ(SubscribeEvent(u"A", 4, callback, nullptr), 1);
    EXPECT_EQ(SubscribeEvent(u"a", 1, callback, nullptr), 1);  // marks compare case and all
    EXPECT_EQ(SubscribeEvent(u"A", 77, nullptr, nullptr), 1);  // types are not checked
    // The five accepted are "",1; A,1; A,4; a,1; A,77. SubscriptionAt counts in that order.
    EXPECT_EQ(SubscriptionCount(), 5u);

    // A mark announced by another library: what this one subscribed under it is disabled, and
    // it subscribes nothing more there; under a mark it announced itself it still may.
    const void* self = LibraryHolding(reinterpret_cast<const void*>(callback));
    ASSERT_NE(self, nullptr);
    int other = 0;  // stands for another library's base address
    AnnounceMark(u"A", &other);
    EXPECT_EQ(SubscribeEvent(u"A", 5, callback, nullptr), 0);
    // This library's A subscriptions are switched off, but not removed.
    EXPECT_EQ(SubscriptionAt(1)->enabled.load(), 0);  // A, 1
    EXPECT_EQ(SubscriptionAt(3)->enabled.load(), 1);  // a, 1
    AnnounceMark(u"a", self);
    AnnounceMark(u"a", &other);  // the first announcement holds
    EXPECT_EQ(SubscribeEvent(u"a", 5, callback, nullptr), 1);
    EXPECT_EQ(SubscriptionAt(3)->enabled.load(), 1);
}

// A record of kFolderType is a folder. A record of any other type, 0 included, is a file.
TEST_F(HostApiTest, RowsAreClassifiedByTheirRecord) {
    const int32_t root = testing_util::AddFileRecord(u"/", -1, kFolderType);
    const int32_t file = testing_util::AddFileRecord(u"a.txt", root, 3);
    const int32_t untyped = testing_util::AddFileRecord(u"b", root, 0);
    const int32_t missing = 1000;
    struct Case {
        int32_t id;
        int32_t file, directory, extra;
    };
    const Case cases[] = {
        {root, 0, 1, 0}, {file, 1, 0, 0}, {untyped, 1, 0, 0},
        {missing, 0, 0, 0},  // no record: neither a file nor a folder
        {-1, 0, 0, 1},       {~7, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFileRow(c.id), c.file) << c.id;
        EXPECT_EQ(IsDirectoryRow(c.id), c.directory) << c.id;
        EXPECT_EQ(IsExtraRow(c.id), c.extra) << c.id;
    }
}

TEST_F(HostApiTest, ARowsFolderAndNameMakeThePathOfItsFile) {
    // Plug-ins open what they join: a name byte that is not UTF-8 must reach the system again.
    const int32_t root = testing_util::AddFileRecord(u"/srv", -1, kFolderType);
    // The lossless conversion keeps the bytes 0x80 and 0xff that are not valid UTF-8, so the
    // folder and name can be turned back into the exact bytes.
    const int32_t folder = testing_util::AddFileRecord(Utf8ToUtf16Lossless("raw\x80"), root, kFolderType);
    const int32_t file = testing_util::AddFileRecord(Utf8ToUtf16Lossless("x\xff.txt"), folder, 3);
    const auto copy = [](auto function, int32_t id) {
        std::u16string text(static_cast<size_t>(std::max(function(id, nullptr, 0), 0)), u'\0');
        function(id, text.data(), static_cast<int32_t>(text.size()));
        return text;
    };
    // The folder ends with "/", so joining it with the name needs no separator.
    EXPECT_EQ(Utf16ToUtf8(copy(CopyRowDirectory, file) + copy(CopyRowName, file)),
              "/srv/raw\x80/x\xff.txt");
    EXPECT_EQ(copy(CopyRowDirectory, root), u"");  // an index root has no folder
}

TEST_F(HostApiTest, IdCopiesKeepToTheirCountAndCapacity) {
    // The id copy answers 1 for success and 0 for refusal, not a count.
    EXPECT_EQ(CopyResultIds(nullptr, 0), 1);  // an empty list and a count of 0
    {
        std::lock_guard<std::mutex> hold(VisibleResultIdsLock);
        VisibleResultIds = {~0, 4, 7};
    }
    int32_t ids[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(GetResultCount(), 3);
    EXPECT_EQ(CopyResultIds(ids, 2), 0);
    // Both a smaller and a larger capacity are refused. Only the exact count of 3 copies, and
    // ids[3] stays 0.
    EXPECT_EQ(CopyResultIds(ids, 4), 0);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(CopyResultIds(ids, 3), 1);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{~0, 4, 7, 0}));

    SetSelectedRowIds({5, 6, 7, 8, 9});
    int32_t selected[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(GetSelectedCount(), 5);
    // Selected ids are copied differently: up to the capacity given, returning how many were
    // copied.
    EXPECT_EQ(CopySelectedIds(selected, 2), 2);
    EXPECT_EQ(std::vector<int32_t>(selected, selected + 3), (std::vector<int32_t>{5, 6, 0}));
    EXPECT_EQ(CopySelectedIds(selected, 0), 0);
    // A capacity of 0 or less copies nothing and answers 0.
    EXPECT_EQ(CopySelectedIds(selected, -3), 0);
    EXPECT_EQ(CopySelectedIds(selected, 6), 5);
}

TEST_F(HostApiTest, TheInputBoxTextIsAlwaysTerminatedWithinLengthPlusOne) {
    using namespace std::string_literals;
    TestUiThread ui;
    auto window = std::make_shared<FakeHostWindow>();
    SetHostWindow(window);
    window->inputEntry = u"abcdef";
    struct Case {
        int32_t length;
        bool confirm;
        int32_t result;
        std::u16string buffer;  // starts as eight '#'
    };
    // At most length + 1 units are written: the entry cut to length, then a NUL. With length 7,
    // the six-unit entry and its NUL fill only seven units.
    const Case cases[] = {
        {3, true, 1, u"abc\0####"s},      // cut to 3 units, the NUL in the fourth
        {6, true, 1, u"abcdef\0#"s},      // the whole entry and its NUL
        {7, true, 1, u"abcdef\0#"s},
        {0, true, 1, u"\0#######"s},      // confirmed: the empty text
        {-1, true, 1, u"########"},       // no buffer to speak of: nothing written
        {5, false, 0, u"########"},       // cancelled
    };
    for (const Case& c : cases) {
        window->confirmInput = c.confirm;
        std::u16string buffer(8, u'#');
        EXPECT_EQ(ShowInputDialog(u"T", nullptr, u"init", buffer.data(), c.length), c.result);
        EXPECT_EQ(buffer, c.buffer) << c.length;
    }
    // Only the last box's texts are kept, and a null prompt arrives as empty text.
    EXPECT_EQ(window->inputTexts, (std::vector<std::u16string>{u"T", u"", u"init"}));
    SetHostWindow(nullptr);
    // Without a window nothing is shown, and the answer is 0 as for a cancelled box.
    EXPECT_EQ(ShowInputDialog(u"T", u"P", u"I", nullptr, 0), 0);  // no window: nothing confirmed
}

TEST_F(HostApiTest, HostBuffersZeroFillAndCopyWhatTheyHold) {
    // Handed over as GetFileIconPng hands one out: ReleaseObject frees it.
    HostBuffer* buffer = std::make_unique<HostBuffer>(HostBuffer{{1, 2, 3, 4}}).release();
    uint8_t out[10];
    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(GetBufferSize(buffer), 4);
    // The held bytes are copied and the rest of the capacity is zeroed; the answer is the 4 bytes
    // held, not the 10 of capacity.
    EXPECT_EQ(CopyBufferBytes(buffer, out, 10), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
              (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
    std::fill(std::begin(out), std::end(out), 0xEE);
    // A smaller capacity copies only that many bytes, and nothing is written past them.
    EXPECT_EQ(CopyBufferBytes(buffer, out, 2), 2);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(CopyBufferBytes(buffer, out, 0), 0);
    EXPECT_EQ(CopyBufferBytes(buffer, nullptr, 4), 0);
    EXPECT_EQ(CopyBufferBytes(nullptr, out, 4), 0);
    // ReleaseObject answers 1 when it freed something and 0 for null.
    EXPECT_EQ(ReleaseObject(buffer), 1);
    EXPECT_EQ(ReleaseObject(nullptr), 0);
    EXPECT_EQ(GetBufferSize(nullptr), 0);

    void* empty = GetFileIconPng(nullptr);
    EXPECT_EQ(empty, nullptr);
}

TEST_F(HostApiTest, ASearchIsOverOnceFinishedOrReplaced) {
    SetQueryText(u"a");
    const int32_t serial = QuerySerial.load();
    // The current serial is not over until LastQuerySerial reaches it. Any older serial counts as
    // over because a newer query replaced it.
    EXPECT_EQ(IsSearchOver(serial), 0);
    EXPECT_EQ(IsSearchOver(serial - 1), 1);
    LastQuerySerial.store(serial);
    EXPECT_EQ(IsSearchOver(serial), 1);
    EXPECT_EQ(GetQuerySerial(), serial);

    char16_t text[2];
    // The length of "a" is 1, and a buffer of length 1 receives it.
    EXPECT_EQ(GetCurrentQuery(nullptr, 0), 1);
    EXPECT_EQ(GetCurrentQuery(text, 1), 1);
    EXPECT_EQ(text[0], u'a');
}

TEST_F(HostApiTest, CompiledQueriesFollowTheOrSeparator) {
    ASSERT_EQ(SearchSettings.OrSeparator, u'|');
    void* pattern = CompileQuery(u"a|b", 0);
    ASSERT_NE(pattern, nullptr);
    // The OR separator splits "a|b" into two groups.
    EXPECT_EQ(GetQueryGroupCount(pattern), 2);
    // The answer 1 for "xbx" is that of the second group, b, and -1 means no group matched.
    EXPECT_EQ(MatchQuery(pattern, u"xbx", 0, 1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(MatchQuery(pattern, u"zzz", 0, 1, 0, 0, 0, 0, 0, 0), -1);
    // A group number past the end gives 0.
    EXPECT_EQ(GetQueryGroupText(pattern, 5, nullptr, 0), 0);
    ReleaseQuery(pattern);
    ReleaseQuery(nullptr);

    // A second argument of 1 compiles the pattern from 8-bit text, and matches are then sought in
    // 8-bit text too.
    void* bytes = CompileQuery("abc", 1);
    EXPECT_EQ(MatchQuery(bytes, "xxabcxx", 0, 1, 0, 0, 0, 0, 0, 0), 0);
    ReleaseQuery(bytes);
}

TEST_F(HostApiTest, UiServicesReachTheWindowOnTheUiThread) {
    TestUiThread ui;
    auto window = std::make_shared<FakeHostWindow>();
    SetHostWindow(window);
    PostNotification(1, u"title", nullptr, 3, nullptr, u"user", 1, 0);
    ASSERT_EQ(window->notifications.size(), 1u);
    const auto& note = window->notifications[0];
    // The 1 passed first arrives as inWindow, and the null content arrives as empty text.
    EXPECT_TRUE(note.inWindow);
    EXPECT_EQ(note.title, u"title");
    EXPECT_EQ(note.content, u"");
    EXPECT_EQ(note.type, 3);
    EXPECT_EQ(note.userText, u"user");
    EXPECT_TRUE(note.closeButton);
    EXPECT_FALSE(note.autoClose);

    EXPECT_EQ(ShowMainWindow(0), 0);
    EXPECT_EQ(window->showCommands, (std::vector<int32_t>{0}));
    // The fake answers part * 100 + wantKitHandle.
    EXPECT_EQ(GetUiHandle(1, 0), 100);
    EXPECT_EQ(GetUiHandle(6, 1), 601);
    // The fake would give 700 and 1 here, so parts outside 1 to 6 are refused before the window is
    // asked.
    EXPECT_EQ(GetUiHandle(7, 0), 0);
    EXPECT_EQ(GetUiHandle(0, 1), 0);
    // The function runs with the argument given, and its result comes back to the caller.
    EXPECT_EQ(CallOnUiThread(+[](intptr_t v) -> intptr_t { return v + 1; }, 41), 42);
    SetHostWindow(nullptr);
}

}  // namespace
}  // namespace tolvane
