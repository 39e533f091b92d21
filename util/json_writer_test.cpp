/*
 * Checks the writer's layouts, key order, scalar forms and file streaming. A table with an int and
 * a mixed list is written compact and pretty, and empty containers are checked in both layouts.
 * The file test passes the flush threshold several times and compares the byte count with
 * text-only output. Writing to /dev/full must set the failed flag.
 */
#include "util/json_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/key_value_document.h"

namespace tolvane {
namespace {

KeyValueTable SampleTable() {
    KeyValueTable table;
    table.SetInt(u"a", 1);
    KeyValueList list = table.SetList(u"b");
    list.AppendBool(true);
    list.AppendText(u"x");
    return table;
}

std::u16string Write(const KeyValueTable& table, int32_t level) {
    std::u16string out;
    JsonWriter writer;
    WriteJsonTable(writer, kJsonUtf16, out, table.root(), level);
    return out;
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
    const KeyValueTable table = SampleTable();
    EXPECT_EQ(Write(table, -1), u"{\"a\": 1,\"b\": [true,\"x\"]}");
    EXPECT_EQ(
        Write(table, 0),
        u"{\r\n    \"a\": 1,\r\n    \"b\": [\r\n        true,\r\n        \"x\"\r\n    ]\r\n}");
    EXPECT_EQ(table.ToJson(), Write(table, -1));

    KeyValueTable empty;
    EXPECT_EQ(Write(empty, -1), u"{}");
    // Even at a nested level, an empty table is written without line breaks.
    EXPECT_EQ(Write(empty, 3), u"{}");
    KeyValueList emptyList;
    EXPECT_EQ(emptyList.ToJson(), u"[]");
    KeyValueTable holder;
    holder.SetList(u"k");
    EXPECT_EQ(Write(holder, 0), u"{\r\n    \"k\": []\r\n}");
}

// Keys come out in code-unit order, so "B" sorts before "a" and "aa". The expected text fixes each
// scalar form: NaN and infinity as null, a pointer as its number, bytes as Base64.
TEST(JsonWriter, KeysInCodeUnitOrderAndScalarForms) {
    KeyValueTable table;
    table.SetInt(u"aa", 3);
    table.SetInt(u"a", 2);
    table.SetInt(u"B", 1);
    table.SetText(u"t", u"r\r n\n t\t b\\ q\" \b /");
    table.SetDouble(u"big", 1e20);
    table.SetDouble(u"tiny", 0.0000001);
    table.SetDouble(u"nan", std::nan(""));
    table.SetDouble(u"inf", -HUGE_VAL);
    table.SetPointer(u"p", 1234567890123);
    table.SetNull(u"n");
    const uint8_t bytes[] = {1, 2, 3};
    table.SetBytes(u"y", bytes, 3);
    EXPECT_EQ(table.ToJson(),
              u"{\"B\": 1,\"a\": 2,\"aa\": 3,\"big\": 1E+20,\"inf\": null,\"n\": null,"
              u"\"nan\": null,\"p\": 1234567890123,\"t\": \"r\\r n\\n t\\t b\\\\ q\\\" \b /\","
              u"\"tiny\": 0,\"y\": \"AQID\"}");
}

TEST(JsonWriter, FileTargetStreamsUtf8WithoutMarkAndReportsWriteErrors) {
    char path[] = "/tmp/tolvane_json_writer_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    KeyValueTable table = SampleTable();
    table.SetText(u"中", u"文");
    // Large enough to pass the flush threshold several times.
    KeyValueList big = table.SetList(u"big");
    for (int i = 0; i < 250000; ++i)
        big.AppendText(u"0123456789abcdef");
    std::u16string out;
    JsonWriter writer(fd);
    WriteJsonTable(writer, kJsonUtf8, out, table.root(), 0);
    // Flushes happen before each entry, so only the text after the last flush remains pending.
    EXPECT_LT(out.size(), kJsonFlushThreshold + 100);
    FlushJsonText(writer, kJsonUtf8, out, true);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(writer.failed());
    close(fd);

    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    unlink(path);
    std::u16string expected;
    JsonWriter textOnly;
    WriteJsonTable(textOnly, kJsonUtf16, expected, table.root(), 0);
    const std::string text = content.str();
    EXPECT_EQ(text.substr(0, 1), "{");
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("\"中\": \"文\""), std::string::npos);
    // UTF-8 spends one byte per unit here, except "中" and "文", which take three each: two extra
    // bytes apiece.
    EXPECT_EQ(text.size(), expected.size() + 4);  // two CJK characters take three bytes each

    // Every write to /dev/full fails, so a forced flush must mark the writer failed.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        JsonWriter failing(full);
        std::u16string pending = u"{}";
        FlushJsonText(failing, kJsonUtf8, pending, true);
        EXPECT_TRUE(failing.failed());
        close(full);
    }
}

}  // namespace
}  // namespace tolvane
