// The clip table's values are blocks of the C library's allocator whose only pointers sit in the
// table's own column mappings: a leak check while a table is alive must still find every one.
#include <gtest/gtest.h>

#include <string>

#include "tabledb/mem_table.h"
#include "util/key_value_document.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIP_TABLE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CLIP_TABLE_LEAK_CHECKED 1
#endif
#if defined(CLIP_TABLE_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace tolvane {
namespace {

TEST(ClipTableLeakCheck, ValuesOfALiveTableAreNotTakenForLeaks) {
#if !defined(CLIP_TABLE_LEAK_CHECKED)
    GTEST_SKIP() << "needs the leak checker (a sanitizer build)";
#else
    MemTable table;
    table.AddField(u"string", FieldTypeText, 0);
    table.AddField(u"data", FieldTypeBytes, 0);
    for (int32_t i = 0; i < 100; ++i) {  // enough records for the columns to grow and move
        KeyValueTable values;
        values.SetText(u"string", std::u16string(40, static_cast<char16_t>(u'a' + i % 26)));
        values.SetBytes(u"data", ByteBuffer(64, static_cast<uint8_t>(i)));
        table.SetRecordFromList(table.NewRecordId(), values);
    }
    table.DeleteRecord(7);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace tolvane
