/*
 * Tests path building over a small tree: "/" with etc/passwd under it, plus a second root "/home"
 * holding "用户". SetUp builds the tree fresh each time, and the broken-chain test calls it again
 * for each case. boxes_ records the message boxes shown, so tests can check when a broken chain is
 * reported and what it says. Build takes the reader hold itself, because BuildRecordPath reads the
 * table without locking.
 */
#include "app/index/table/record_path.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/index/table/file_table_test_util.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

using testing_util::AddFileRecord;

class RecordPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetFileTable();
        root_ = AddFileRecord(u"/", -1, kFolderType);
        etc_ = AddFileRecord(u"etc", root_, kFolderType);
        file_ = AddFileRecord(u"passwd", etc_);
        // Parent -1 makes this a second root; its name does not end in '/', so a separator is put
        // before "用户".
        home_ = AddFileRecord(u"/home", -1, kFolderType);
        user_ = AddFileRecord(u"用户", home_, kFolderType);
    }
    void TearDown() override { testing_util::ResetFileTable(); }

    static std::string Build(int32_t id) {
        // Sized kRecordPathBufferSize, as BuildRecordPath requires of its caller.
        std::vector<char> buffer(kRecordPathBufferSize);
        TableReadHold hold(FileTable.Lock());
        return BuildRecordPath(id, buffer.data());
    }

    MessageBoxRecorder boxes_;
    int32_t root_ = 0, etc_ = 0, file_ = 0, home_ = 0, user_ = 0;
};

TEST_F(RecordPathTest, RootsFoldersAndFiles) {
    EXPECT_EQ(Build(root_), "/");
    EXPECT_EQ(Build(etc_), "/etc");
    EXPECT_EQ(Build(file_), "/etc/passwd");
    EXPECT_EQ(Build(home_), "/home");
    EXPECT_EQ(Build(user_), "/home/用户");
    EXPECT_EQ(GetRecordPath(user_), u"/home/用户");
    EXPECT_EQ(GetRecordPath(-1), u"");
    EXPECT_EQ(Build(-1), "");
    // Negative and out-of-range ids give the empty text without a report.
    EXPECT_EQ(Build(999), "");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(RecordPathTest, AFreeIdIsEmptyWithoutAReport) {
    testing_util::DeleteFileRecord(file_);
    EXPECT_EQ(Build(file_), "");
    EXPECT_EQ(GetRecordPath(file_), u"");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(RecordPathTest, BrokenChainsAreReportedAndNeverGiveAPartialPath) {
    struct Case {
        const char* what;
        void (*breakChain)(int32_t root, int32_t etc);
    } const cases[] = {
        {"free slot above", [](int32_t, int32_t etc) { testing_util::DeleteFileRecord(etc); }},
        {"parent beyond the table",
         [](int32_t, int32_t etc) { testing_util::SetParent(etc, 1000); }},
        {"negative parent", [](int32_t, int32_t etc) { testing_util::SetParent(etc, -7); }},
        {"cycle", [](int32_t root, int32_t etc) { testing_util::SetParent(root, etc); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds a whole tree so each case breaks a fresh chain; Clear drops the reports from
        // earlier cases.
        SetUp();
        boxes_.Clear();
        c.breakChain(root_, etc_);
        EXPECT_EQ(Build(file_), "");
        EXPECT_EQ(GetRecordPath(file_), u"");
        // One report from Build and one from GetRecordPath: each reports its own broken chain.
        ASSERT_EQ(boxes_.Count(), 2u);
        EXPECT_EQ(boxes_.Requests()[0].caption.rfind(u"我在这里..请搜索源码..ID:", 0), 0u);
    }
}

TEST_F(RecordPathTest, ANamelessRecordIsReportedWithWhatWasBuilt) {
    // The chain breaks at the nameless folder, and the part built up to it, "x.txt", becomes the
    // box's text.
    const int32_t nameless = AddFileRecord(u"", root_, kFolderType);
    const int32_t child = AddFileRecord(u"x.txt", nameless);
    EXPECT_EQ(GetRecordPath(child), u"");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].caption,
              u"我在这里..请搜索源码..ID:" + Utf8ToUtf16(std::to_string(nameless)));
    EXPECT_EQ(boxes_.Requests()[0].text, u"x.txt");
}

TEST_F(RecordPathTest, PathsLongerThanTheScanBufferAreWholeOrEmpty) {
    int32_t parent = root_;
    const std::u16string part(200, u'a');
    for (int i = 0; i < 15; ++i)
        parent = AddFileRecord(part, parent, kFolderType);
    EXPECT_EQ(Build(parent), "");  // 15 x 201 bytes do not fit before the terminator
    // GetRecordPath's larger block holds it whole: "/" and 200 a's, then 14 times "/" and 200 a's,
    // 3015 bytes; the unfitting path in Build gave no box.
    EXPECT_EQ(GetRecordPath(parent).size(), 15u * 201u);
    EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace tolvane
