/*
 * Checks that BuildFileRecord fills every key and that its form stores through SetRecordFromList
 * and reads back through the file table's accessors. Then checks, field for field, that
 * StoreFileRecord gives the same stored record as SetRecordFromList. The cases cover a file, a
 * non-ASCII name, a size beyond 32 bits, a negative time, a folder and a record without priority.
 */
#include "app/index/table/file_record.h"

#include <gtest/gtest.h>

#include "app/index/table/file_filters.h"
#include "app/index/table/file_table_test_util.h"
#include "util/letter_mask.h"
#include "app/index/table/record_path.h"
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
    // The path mask is the mask of the whole full path given, not only of the name.
    EXPECT_EQ(record.GetInt(u"路径特征"), ComputeLetterMask(u"/srv/Report.DOCX"));

    EXPECT_EQ(record.GetInt(u"父索引"), root);
    EXPECT_EQ(record.GetInt64(u"文件大小"), 1234);
    EXPECT_EQ(TaggedValue::ToDouble(record.GetValue(u"修改时间")), 45000.5);
    EXPECT_EQ(record.GetText(u"名称"), u"Report.DOCX");

    // The record goes into the table as the build and the change manager store it.
    int32_t id = 0;
    {
        // Accessors such as GetRecordType take the table lock themselves, so they are called only
        // after this writer hold's block ends.
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        id = table.NewRecordId();
        ASSERT_EQ(table.SetRecordFromList(id, record), 1);
        EXPECT_EQ(table.GetInt64(id, FileFieldIndex.文件大小), 1234);
        EXPECT_EQ(table.GetDouble(id, FileFieldIndex.修改时间), 45000.5);
        EXPECT_EQ(table.GetInt32(id, FileFieldIndex.优先级), 5);
    }
    EXPECT_EQ(GetRecordType(id), 95);
    EXPECT_EQ(GetParentId(id), root);
    // The path is rebuilt from the parent chain, not from the fullPath argument. The parent is the
    // "/" root, so "/srv/Report.DOCX" reads back as "/Report.DOCX".
    EXPECT_EQ(GetRecordPath(id), u"/Report.DOCX");

    KeyValueTable folder;
    // With computePriority 0 no 优先级 key is written, and a directory gets kFolderType whatever its
    // name.
    BuildFileRecord(0, folder, u"srv", root, 1, -1, 0, u"/srv");
    EXPECT_FALSE(folder.HasKey(u"优先级"));
    EXPECT_EQ(folder.GetInt(u"文件类型"), kFolderType);
    // The table is emptied again so that later tests start from a fresh file table.
    testing_util::ResetFileTable();
}

// The index build stores the values straight into the table; the record must be the one the
// key-value form gives through SetRecordFromList, field for field.
TEST(FileRecord, StoringTheValuesEqualsStoringTheKeyValueForm) {
    LoadFileTypeFilters(u"/nonexistent/筛选器.json");
    testing_util::ResetFileTable();
    struct Case {
        int32_t computePriority;
        std::u16string name;
        int32_t isDirectory;
        int64_t size;
        double time;
        std::u16string path;
    };
    // The size 1 << 40 needs all 64 bits, and -1000.25 checks that a negative time survives the
    // double cell. The folder uses size -1, which is kFolderSize.
    const Case cases[] = {
        {1, u"Report.DOCX", 0, 1234, 45000.5, u"/srv/Report.DOCX"},
        {1, u"说明文档.md", 0, int64_t(1) << 40, -1000.25, u"/home/u/说明文档.md"},
        {1, u"srv", 1, -1, 0, u"/srv"},
        {0, u"no priority.txt", 0, 0, 1.0, u"/no priority.txt"},
    };
    const FileFieldIndexes& f = FileFieldIndex;
    const int32_t fields[] = {f.名称,     f.文件类型, f.父索引,   f.名称哈希值, f.文件大小,
                              f.修改时间, f.优先级,   f.名称特征, f.路径特征};
    {
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
            KeyValueTable record;
            // Both routes get the same parent id 7, so any difference can only come from how the
            // values are stored.
            BuildFileRecord(c.computePriority, record, c.name, 7, c.isDirectory, c.size, c.time,
                            c.path);
            // Each case takes two fresh slots, one per route, so the records compare side by side.
            const int32_t listed = table.NewRecordId();
            ASSERT_EQ(table.SetRecordFromList(listed, record), 1);
            const int32_t stored = table.NewRecordId();
            ASSERT_EQ(StoreFileRecord(table, stored,
                                      ComputeFileRecord(c.computePriority, c.name, 7, c.isDirectory,
                                                        c.size, c.time, c.path)),
                      1);
            // Each field is read as text, as int64 and as double, so a mismatch in cell width or
            // encoding shows up whatever the field's type.
            for (int32_t field : fields) {
                EXPECT_EQ(table.GetText(stored, field), table.GetText(listed, field)) << field;
                EXPECT_EQ(table.GetInt64(stored, field), table.GetInt64(listed, field)) << field;
                EXPECT_EQ(table.GetDouble(stored, field), table.GetDouble(listed, field)) << field;
            }
        }
    }
    testing_util::ResetFileTable();
}

}  // namespace
}  // namespace tolvane
