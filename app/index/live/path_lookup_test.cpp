/*
 * Tests the path lookups against a small file table rebuilt for each test. SetUp resets the table
 * and adds records through Add, which puts each name's hash into the test's own index and
 * remembers the record's id under its path. Records made with AddFileRecord directly are missing
 * from that index until inserted by hand. Every lookup runs under a read hold on the file table,
 * since the lookups read it without locking.
 */
#include "app/index/live/path_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/index/live/folder_children.h"
#include "app/index/live/name_hash_index.h"
#include "app/index/table/file_table_test_util.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

using testing_util::AddFileRecord;

// Two roots, "/" and "/r", with two folders named b, names differing only in case, and a file.
class PathLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetFileTable();
        // Roots have parent -1 and are named by their whole mount path. Each parent is added
        // before its children, because Add reads the parent's id from id_.
        Add("/", u"/", -1, kFolderType);
        Add("/etc", u"etc", id_["/"], kFolderType);
        Add("/r", u"/r", -1, kFolderType);
        Add("/r/a", u"a", id_["/r"], kFolderType);
        Add("/r/A", u"A", id_["/r"], kFolderType);
        Add("/r/a/b", u"b", id_["/r/a"], kFolderType);
        Add("/r/b", u"b", id_["/r"], kFolderType);
        Add("/r/a/b/x.txt", u"x.txt", id_["/r/a/b"], 0);
        Add("/r/top.txt", u"top.txt", id_["/r"], 0);
    }
    void Add(const std::string& path, std::u16string_view name, int32_t parent, int8_t type) {
        const int32_t id = AddFileRecord(name, parent, type);
        index_.Insert(NameHashOf(name), id);
        id_[path] = id;
    }

    哈希值二分查找 index_{FileTableHashes()};
    std::map<std::string, int32_t> id_;
};

TEST_F(PathLookupTest, FindsRecordsByFolderAndName) {
    struct Case {
        std::u16string folder, name;
        int32_t kinds;
        std::string expected;  // "" for none
    };
    // `kinds` is passed as directoriesOnly: 1 means folders only, 2 means files only, and 0 means
    // any record.
    const Case cases[] = {
        {u"/r/a/", u"b", 1, "/r/a/b"},  // two folders named b: the path decides
        {u"/r/", u"b", 1, "/r/b"},
        {u"/r/a/b", u"x.txt", 0, "/r/a/b/x.txt"},  // no trailing "/"
        {u"/r/a/./b/../b/", u"x.txt", 0, "/r/a/b/x.txt"},
        {u"/r/a/b/", u"x.txt", 1, ""},  // folders only
        {u"/r/a/b/", u"x.txt", 2, "/r/a/b/x.txt"},
        {u"/r/a/", u"b", 2, ""},    // files only
        {u"/r/", u"A", 1, "/r/A"},  // names differ only in case
        {u"/r/A/", u"b", 1, ""},
        {u"/R/a/", u"b", 1, ""},
        {u"", u"/r", 1, "/r"},  // a root by its whole path
        {u"", u"/", 1, "/"},
        {u"/", u"etc", 1, "/etc"},  // the root "/" adds no separator of its own
        {u"/", u"r", 1, ""},
        {u"/r/", u"missing", 0, ""},
    };
    // Each case takes its own hold, so a failing case still leaves the table unlocked for the next
    // one.
    for (const Case& c : cases) {
        TableReadHold hold(FileTable.Lock());
        const int32_t expected = c.expected.empty() ? -1 : id_.at(c.expected);
        EXPECT_EQ(查询路径ID(index_, c.folder, c.name, c.kinds), expected)
            << std::string(c.folder.begin(), c.folder.end()) << " | "
            << std::string(c.name.begin(), c.name.end());
    }
}

TEST_F(PathLookupTest, FindsTheFolderHoldingAPath) {
    TableReadHold hold(FileTable.Lock());
    EXPECT_EQ(查询器::LookupPath(index_, u"/r/new.txt"), id_["/r"]);
    EXPECT_EQ(查询器::LookupPath(index_, u"/r/a/b/new.txt"), id_["/r/a/b"]);
    EXPECT_EQ(查询器::LookupPath(index_, u"/etc/passwd"), id_["/etc"]);
    // The parent folder is "/", which matches a root record named by its whole path, so the second
    // lookup is never made.
    EXPECT_EQ(查询器::LookupPath(index_, u"/r"), id_["/"]);
    // The path has no parent, so the lookup returns -1 before searching.
    EXPECT_EQ(查询器::LookupPath(index_, u"/"), -1);
    // "/r/zz" is not a root, and no folder "zz" lies under "/r", so both lookups give -1.
    EXPECT_EQ(查询器::LookupPath(index_, u"/r/zz/new.txt"), -1);
}

TEST_F(PathLookupTest, CollectsEverythingBelowAFolder) {
    TableReadHold hold(FileTable.Lock());
    FolderChildren children;
    children.Fill(ViewFileColumns(FileTable.Table()));
    std::vector<int32_t> a1, a2, r, none;
    EXPECT_EQ(查询器::CollectPathIds(index_, children, u"/r/a", a1), id_["/r/a"]);
    EXPECT_EQ(查询器::CollectPathIds(index_, children, u"/r/a/", a2), id_["/r/a"]);
    EXPECT_EQ(a1, (std::vector<int32_t>{id_["/r/a/b"], id_["/r/a/b/x.txt"]}));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(查询器::CollectPathIds(index_, children, u"/r/", r), id_["/r"]);
    // The six records below "/r" are a, A, a/b, b, a/b/x.txt and top.txt.
    EXPECT_EQ(r.size(), 6u);
    // The lookup asks for folders only, so the file record is skipped and nothing is appended.
    EXPECT_EQ(查询器::CollectPathIds(index_, children, u"/r/top.txt", none), -1);  // not a folder
    EXPECT_TRUE(none.empty());
}

TEST_F(PathLookupTest, ParentChainsThatLoopAreNotBelowAnything) {
    // Two records that name each other as parent, and one hanging below them.
    const int32_t c1 = AddFileRecord(u"c1", 0, kFolderType);
    const int32_t c2 = AddFileRecord(u"c2", c1, kFolderType);
    // This closes the loop: c1 and c2 now name each other as parent.
    testing_util::SetParent(c1, c2);
    const int32_t hanging = AddFileRecord(u"h", c2, 0);
    TableReadHold hold(FileTable.Lock());
    FolderChildren children;
    children.Fill(ViewFileColumns(FileTable.Table()));
    std::vector<int32_t> ids;
    EXPECT_EQ(查询器::CollectPathIds(index_, children, u"/r", ids), id_["/r"]);
    for (const int32_t id : {c1, c2, hanging}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
    }
    // The hanging record is put into the index by hand so that the name lookup finds it and its
    // chain is checked.
    index_.Insert(NameHashOf(u"h"), hanging);
    EXPECT_EQ(查询路径ID(index_, u"/x/", u"h", 0), -1);  // the chain never reaches a root
}

TEST_F(PathLookupTest, ReportsAnIndexEntryTheTableDoesNotHold) {
    MessageBoxRecorder boxes;
    // The id 999 lies past the table's slots, so the candidate is reported in three boxes
    // (caption, id, candidate list) and skipped.
    index_.Insert(NameHashOf(u"ghost"), 999);
    TableReadHold hold(FileTable.Lock());
    EXPECT_EQ(查询路径ID(index_, u"/r/", u"ghost", 0), -1);
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Requests()[0].caption, u"出现崩溃");
    EXPECT_EQ(boxes.Requests()[1].text, u"999");
}

}  // namespace
}  // namespace tolvane
