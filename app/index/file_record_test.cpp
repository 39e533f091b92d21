/*
 * Checks each field of BuildFileRecord's form, stores the form in the file table and reads it
 * back, then checks that a folder form built without priority has no 优先级 key.
 */
#include "app/index/file_record.h"

#include <gtest/gtest.h>

#include "app/index/file_filters.h"
#include "app/index/file_table_test_util.h"
#include "util/letter_mask.h"
#include "app/index/record_path.h"
#include "util/tagged_value.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

TEST(FileRecord, BuildsEveryField) {
    LoadFileTypeFilters(u"/nonexistent/筛选器.json");  // the built-in filters
    testing_util::ResetFileTable();
    const int32_t root = testing_util::AddFileRecord(u"/", -1, kFolderType);

    KeyValueTable record;
    BuildFileRecord(1, record, u"Report.DOCX", root, 0, 1234, 45000.5, u"/srv/Report.DOCX");
    EXPECT_EQ(record.GetInt(u"优先级"), 5);
    EXPECT_EQ(record.GetInt(u"文件类型"), 95);
    EXPECT_EQ(record.GetInt(u"名称哈希值"), static_cast<int32_t>(TextCrc32(u"Report.DOCX")));
    EXPECT_EQ(record.GetInt(u"名称特征"), ComputeLetterMask(u"Report.DOCX"));
    EXPECT_EQ(record.GetInt(u"路径特征"), ComputeLetterMask(u"/srv/Report.DOCX"));

    EXPECT_EQ(record.GetInt(u"父索引"), root);
    EXPECT_EQ(record.GetInt64(u"文件大小"), 1234);
    EXPECT_EQ(TaggedValue::ToDouble(record.GetValue(u"修改时间")), 45000.5);
    EXPECT_EQ(record.GetText(u"名称"), u"Report.DOCX");

    // The record goes into the table as the build and the change manager store it.
    int32_t id = 0;
    {
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        id = table.NewRecordId();
        // ASSERT ends the test here, because every read below depends on the record having been
        // stored.
        ASSERT_EQ(table.SetRecordFromList(id, record), 1);
        EXPECT_EQ(table.GetInt64(id, FileFieldIndex.文件大小), 1234);
        EXPECT_EQ(table.GetDouble(id, FileFieldIndex.修改时间), 45000.5);
        EXPECT_EQ(table.GetInt32(id, FileFieldIndex.优先级), 5);
    }
    EXPECT_EQ(GetRecordType(id), 95);
    EXPECT_EQ(GetParentId(id), root);
    // The path is built from the parent link to the table's root "/", so it ignores the "/srv" in
    // the full path the form was built with.
    EXPECT_EQ(GetRecordPath(id), u"/Report.DOCX");

    KeyValueTable folder;
    // A folder with size -1 and priority off; only the missing key and the folder type are
    // checked.
    BuildFileRecord(0, folder, u"srv", root, 1, -1, 0, u"/srv");
    EXPECT_FALSE(folder.HasKey(u"优先级"));
    EXPECT_EQ(folder.GetInt(u"文件类型"), kFolderType);
    // Resetting again leaves an empty table for the tests that follow.
    testing_util::ResetFileTable();
}

}  // namespace
}  // namespace tolvane
