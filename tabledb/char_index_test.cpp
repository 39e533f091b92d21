#include "tabledb/char_index.h"

#include <gtest/gtest.h>

#include "tabledb/mem_table.h"
#include "tabledb/table_file_test_util.h"

namespace tolvane {
namespace {

using testing_files::Bytes;
using testing_files::ScratchFolder;
using testing_files::WriteBytes;

std::vector<int32_t> IdsOf(const CharIndex* index, char16_t unit) {
    const std::vector<int32_t>* ids = index ? index->Candidates(unit) : nullptr;
    return ids ? *ids : std::vector<int32_t>{};
}

TEST(CharIndex, CapitalsShareTheSmallLetterSlotAndSetsStayOrdered) {
    CharIndex index;
    index.AddText(u"Aa", 5);
    EXPECT_EQ(IdsOf(&index, u'a'), std::vector<int32_t>{5});
    EXPECT_EQ(IdsOf(&index, u'A'), std::vector<int32_t>{5});
    for (char16_t other : {u'b', u'\0', u'\uff41', u'\u00e0'}) {
        EXPECT_EQ(index.Candidates(other), nullptr);
    }
    index.AddText(u"x", 3);
    index.AddText(u"x", 1);
    index.AddText(u"xx", 3);
    EXPECT_EQ(IdsOf(&index, u'x'), (std::vector<int32_t>{1, 3}));
}

TEST(CharIndex, TheLastCodeUnitHasNoSlot) {
    CharIndex index;
    index.AddText(u"\uffff\ufffe", 2);
    EXPECT_EQ(index.Candidates(u'\uffff'), nullptr);
    EXPECT_EQ(IdsOf(&index, u'\ufffe'), std::vector<int32_t>{2});
}

// Only a definition read from a file can be indexed; the table feeds its index as values are
// stored and never takes entries out.
TEST(CharIndex, TableFeedsIndexedTextFields) {
    MemTable table;  // outlives the folder: its write-back finds nothing to write into
    ScratchFolder dir;
    Bytes file;
    file.I32(3)
        .Field(u"u", FieldTypeUtf8Text, 8, 0, 1)
        .Field(u"f", FieldTypeFixedText, 10, 8, 1)
        .Field(u"n", FieldTypeInt32, 4, 18, 1)  // not a text: no index
        .I32(2)
        .U8(1)
        .Text(u"名a")
        .Text(u"Q")
        .Raw("\0\0\0\0\0\0", 6)
        .I32(0)
        .U8(1)
        .Text(u"b")
        .Raw("\0\0\0\0\0\0\0\0\0\0", 10)
        .I32(0);
    WriteBytes(dir.File("i.db"), file.get());
    ASSERT_EQ(table.LoadFile(dir.File16("i.db")), 1);
    const CharIndex* names = table.GetCharIndex(0);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(table.GetCharIndex(2), nullptr);
    // UTF-8 values are indexed by their UTF-16 units, not their bytes.
    EXPECT_EQ(IdsOf(names, u'名'), std::vector<int32_t>{0});
    EXPECT_EQ(IdsOf(names, u'a'), std::vector<int32_t>{0});
    EXPECT_EQ(names->Candidates(u'\xe5'), nullptr);
    EXPECT_EQ(IdsOf(table.GetCharIndex(1), u'q'), std::vector<int32_t>{0});

    table.SetValue(1, 0, u"za");
    table.DeleteRecord(0);
    EXPECT_EQ(IdsOf(names, u'a'), (std::vector<int32_t>{0, 1})) << "deleted ids stay";
    EXPECT_EQ(IdsOf(names, u'b'), std::vector<int32_t>{1}) << "old texts stay";
}

}  // namespace
}  // namespace tolvane
