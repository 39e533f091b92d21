/*
 * Tests the JSON reader through its public entry points: table and list parses on a fresh
 * text-mode parser with an error table, KeyValueTable::ParseText, and file mode with read windows
 * shrunk by the test hook. Failure cases check the -1 result, the message, the position in UTF-16
 * units and the code-location text that names the failing check and the method. The round-trip
 * tests write documents with the JSON writer in compact and pretty layouts and parse them back.
 * The comparison is always between compact texts, so key order and scalar forms must survive the
 * trip.
 */
#include "util/json_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "util/json_writer.h"

namespace tolvane {
namespace {

// Result of one parse together with the three entries a failure records in the error table.
struct ParseOutcome {
    int32_t result;
    std::u16string message;
    int32_t position;
    std::u16string location;
};

// A new parser per call, starting at position 0, so no file-mode state carries from one case to
// the next.
ParseOutcome ParseTable(std::u16string_view text, int32_t lenient, KeyValueTable& table) {
    KeyValueTable errors;
    const int32_t result = JSON解析().解析键值表(text, 0, table, lenient, &errors);
    return {result, errors.GetText(u"错误信息"), errors.GetInt(u"错误位置"),
            errors.GetText(u"代码位置")};
}

ParseOutcome ParseList(std::u16string_view text, int32_t lenient, KeyValueList& list) {
    KeyValueTable errors;
    const int32_t result = JSON解析().解析列表(text, 0, list, lenient, &errors);
    return {result, errors.GetText(u"错误信息"), errors.GetInt(u"错误位置"),
            errors.GetText(u"代码位置")};
}

// Each case gives the exact message, the failing position and a marker that must occur in the
// code-location text.
TEST(JsonReader, ErrorTableMessagesAndPositions) {
    struct Case {
        std::u16string_view text;
        bool list;
        int32_t lenient;
        std::u16string_view message;
        int32_t position;
        std::u16string_view line;
    };
    // Positions count UTF-16 units from the start of the text. For "{\"a\" = 1}", "{" is at 0, the
    // key spans 1 to 3 and the blank is at 4, so the missing colon is reported at 5. A comment
    // between the colon and a value is refused at 5, because the value-kind peek skips blanks but
    // not comments.
    const Case cases[] = {
        {u"", false, 1, u"是空文本,不是JSON", 0, u", 581,"},
        {u"   ", false, 1, u"是空文本,或者是文本不足,无法继续解析", 0, u", 588,"},
        {u"  [1]", false, 1, u"当前JSON数据非对象类型!通俗易懂的说就是开头不是\"{\"", 0, u", 595,"},
        {u"{", false, 1, u"数据不足 无法解答!", 1, u", 608,"},
        {u"{ a: 1}", false, 1, u"获取 {对象} 主键名称失败..", 2, u", 622,"},
        {u"{\"a\"  ", false, 1, u"数据不足 无法解答!", 4, u", 629,"},
        {u"{\"a\" = 1}", false, 1, u"缺少 \":\"", 5, u", 639,"},
        {u"{\"a\": /* c */ 1}", false, 1, u"获取值类型失败!", 5, u", 646,"},
        {u"{\"a\": \"open", false, 1, u"获取文本内容 失败!", 6, u", 669,"},
        {u"{\"a\": nul}", false, 1, u"可能是null,但是null对不上...", 6, u", 694,"},
        {u"{\"a\": 1  ", false, 1, u"文本不足,无法继续解析!并且缺少 \"}\"", 7, u", 702,"},
        {u"{\"a\": 1, ", false, 1, u"对象尾部多了一个逗号,并且缺少 \"}\"", 8, u", 712,"},
        {u"{\"a\": 1,}", false, 0, u"对象尾部多了一个逗号!", 8, u", 717,"},
        {u"{\"a\": 1 \"b\": 2}", false, 0, u"缺少逗号!", 8, u", 723,"},
        {u"", true, 1, u"是空文本,不是JSON", 0, u", 742,"},
        {u" ", true, 1, u"是空文本,或者是文本不足,无法继续解析", 0, u", 749,"},
        {u"  {}", true, 1, u"不是以 \"[\" 开头!", 2, u", 759,"},
        {u"[", true, 1, u"数据不足 无法解答", 1, u", 769,"},
        {u"[x]", true, 1, u"值的类型出错", 1, u", 782,"},
        {u"[\"open]", true, 1, u"解析辅助_获取文本内容", 1, u", 804,"},
        {u"[nil]", true, 1, u"可能是null,但是null对不上...", 1, u", 829,"},
        {u"[1 ", true, 1, u"文本不足,无法继续解析!并且缺少 \"]\"", 2, u", 836,"},
        {u"[1, ", true, 1, u"数组尾部多了一个逗号,并且少了 \"]\"", 3, u", 846,"},
        {u"[1,]", true, 0, u"数组尾部多了一个逗号!", 3, u", 851,"},
        {u"[1 2]", true, 0, u"缺少逗号!", 3, u", 856,"},
        // Nested failures report the inner method and a position in the whole text.
        {u"{\"a\": [1, x]}", false, 1, u"值的类型出错", 10, u", 782,"},
        {u"[{\"k\" 1}]", true, 1, u"缺少 \":\"", 6, u", 639,"},
        // A full-width bracket is accepted only for the container the call starts with.
        {u"{\"a\": ｛}}", false, 1, u"获取值类型失败!", 5, u", 646,"},
        {u"[tru]", true, 1, u"值的类型出错", 1, u", 782,"},
    };
    for (const Case& c : cases) {
        // The case index is the pointer distance into the array, so a failing expectation names
        // its case.
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        ParseOutcome outcome;
        if (c.list) {
            KeyValueList list;
            outcome = ParseList(c.text, c.lenient, list);
        } else {
            KeyValueTable table;
            outcome = ParseTable(c.text, c.lenient, table);
        }
        EXPECT_EQ(outcome.result, -1);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.position, c.position);
        EXPECT_NE(outcome.location.find(c.line), std::u16string::npos);
        // Picks the expected method by comparing marker texts. All markers have three digits, so
        // the text order matches the numeric order: ", 742," and above are the list method's
        // checks.
        const std::u16string_view method = c.line >= u", 742," ? u"解析列表" : u"解析键值表";
        EXPECT_TRUE(outcome.location.ends_with(std::u16string(u"Brask模块.键值列表.JSON解析, ") +
                                               std::u16string(method)));
    }
}

// Classification rules: ten digits ("1234567890") already give Int64, although the value fits 32
// bits. The minus sign does not count as a digit, so "-123456789" stays Int32. A malformed "1.2.3"
// is kept as Int64.
TEST(JsonReader, ValueKindsNumbersAndWords) {
    KeyValueTable table;
    const std::u16string text =
        u"{\"i\": 123456789, \"j\": 1234567890, \"k\": 12345678901, \"n\": -123456789,"
        u" \"d\": 1.0, \"e\": -0.5, \"x\": 1e5, \"y\": -2.5E-3, \"z\": 1E+20,"
        u" \"t\": TRUE, \"f\": False, \"u\": NULL, \"m\": 1.2.3}";
    // Keywords in any letter case are accepted: TRUE, False and NULL all parse.
    ASSERT_GT(ParseTable(text, 1, table).result, 0);
    const std::pair<std::u16string_view, uint8_t> kinds[] = {
        {u"i", kTagInt32},  {u"j", kTagInt64},  {u"k", kTagInt64},  {u"n", kTagInt32},
        {u"d", kTagDouble}, {u"e", kTagDouble}, {u"x", kTagDouble}, {u"y", kTagDouble},
        {u"z", kTagDouble}, {u"t", kTagBool},   {u"f", kTagBool},   {u"u", kTagNull},
        {u"m", kTagInt64},
    };
    for (const auto& [key, tag] : kinds)
        EXPECT_EQ(TaggedValue::Tag(table.GetValue(key)), tag);
    EXPECT_EQ(table.GetInt64(u"k"), 12345678901);
    EXPECT_EQ(table.GetInt(u"n"), -123456789);
    EXPECT_DOUBLE_EQ(TaggedValue::ToDouble(table.GetValue(u"x")), 100000.0);
    EXPECT_DOUBLE_EQ(TaggedValue::ToDouble(table.GetValue(u"y")), -0.0025);
    EXPECT_DOUBLE_EQ(TaggedValue::ToDouble(table.GetValue(u"z")), 1e20);
    EXPECT_TRUE(table.GetBool(u"t"));
    EXPECT_FALSE(table.GetBool(u"f"));
    // The malformed number reads only its leading "1".
    EXPECT_EQ(table.GetInt64(u"m"), 1);
}

TEST(JsonReader, EscapesAndComments) {
    KeyValueTable table;
    const std::u16string text =
        u"// head\r\n{/* c */ \"s\": \"q\\\" b\\\\ s\\/ r\\r n\\N t\\t u\\u4E2D z\\u00zz w\\b\","
        u" \"short\": \"\\u12\"} // end";
    ASSERT_GT(ParseTable(text, 1, table).result, 0);
    EXPECT_EQ(table.GetText(u"s"), u"q\" b\\ s/ r\r n\n t\t u中 z\\u00zz w\\b");
    // "\u" followed by four units that are no hex number keeps all of them.
    EXPECT_EQ(table.GetText(u"short"), u"\\u12");

    KeyValueList list;
    ASSERT_GT(ParseList(u"[/* c */ 1, \"a\" // x\n ]", 1, list).result, 0);
    EXPECT_EQ(list.Count(), 2);
    KeyValueTable empty;
    // The result is the position just after "}" ("  {" puts the brace at 2, the blanks at 3 and 4,
    // "}" at 5, so 6); the trailing comment is never read.
    EXPECT_EQ(ParseTable(u"  {  }  // end", 1, empty).result, 6);
}

TEST(JsonReader, LenientRules) {
    KeyValueList list;
    // In lenient mode, missing commas and a trailing comma are both accepted.
    EXPECT_GT(ParseList(u"[1 2 3,]", 1, list).result, 0);
    EXPECT_EQ(list.JoinTexts(u","), u"1,2,3");

    KeyValueTable table;
    // Full-width braces, colons and commas are read, and the inner array opened with an ASCII "["
    // may close with a full-width "］". The missing comma before "c" is also accepted.
    EXPECT_GT(ParseTable(u"｛\"a\"：1，\"b\"：[true，2］ \"c\": {}｝", 1, table).result, 0);
    EXPECT_EQ(table.ToJson(), u"{\"a\": 1,\"b\": [true,2],\"c\": {}}");

    // Duplicate keys: the later value wins.
    EXPECT_TRUE(table.ParseText(u"{\"a\": 1, \"a\": \"two\"} trailing"));
    EXPECT_EQ(table.ToJson(), u"{\"a\": \"two\"}");
}

// A failed parse leaves the table empty, dropping the key it held before, with or without an error
// table.
TEST(JsonReader, ParseTextEmptiesTheTableOnFailure) {
    KeyValueTable table;
    table.SetInt(u"old", 1);
    KeyValueTable errors;
    EXPECT_FALSE(table.ParseText(u"{\"a\": 1, \"b\": [1, ?]}", &errors));
    EXPECT_EQ(table.ToJson(), u"{}");
    EXPECT_EQ(errors.GetText(u"错误信息"), u"值的类型出错");
    EXPECT_FALSE(table.ParseText(u"{\"a\": 1, \"b\": [1, ?]}"));  // no error table
}

// A hundred thousand open brackets must give an ordinary error result instead of nesting the
// recursive parse that deep.
TEST(JsonReader, HostileNestingIsRefusedWithoutExhaustingTheStack) {
    std::u16string deep(100000, u'[');
    KeyValueList list;
    EXPECT_EQ(ParseList(deep, 1, list).message, u"值的类型出错");
    std::u16string deepTables;
    for (int i = 0; i < 100000; ++i)
        deepTables += u"{\"a\":";
    KeyValueTable table;
    EXPECT_FALSE(table.ParseText(deepTables));
}

// Covers every scalar kind, an emoji stored as a surrogate pair, nested lists and tables and an
// empty table. Compact and pretty output must both read back to the same compact text.
TEST(JsonReader, RichDocumentRoundTripsThroughText) {
    KeyValueTable table;
    table.SetText(u"text", u"line\r\nnext\ttab \"quoted\" back\\slash 中文 \U0001F600");
    table.SetInt(u"int", -42);
    table.SetInt64(u"int64", 1LL << 40);
    table.SetDouble(u"double", 0.125);
    table.SetDouble(u"exp", 1.5e-7 * 1000);  // 0.00015, written in exponent form
    table.SetDouble(u"huge", 1e300);
    table.SetBool(u"bool", true);
    table.SetNull(u"null");
    KeyValueList list = table.SetList(u"list");
    list.AppendInt(1);
    list.AppendTable().SetText(u"inner", u"x");
    list.AppendList().AppendBool(false);
    table.SetTable(u"empty");

    KeyValueTable back;
    ASSERT_TRUE(back.ParseText(table.ToJson()));
    EXPECT_EQ(back.ToJson(), table.ToJson());
    std::u16string prettyText;
    JsonWriter writer;
    WriteJsonTable(writer, kJsonUtf16, prettyText, table.root(), 0);
    KeyValueTable pretty;
    ASSERT_TRUE(pretty.ParseText(prettyText));
    EXPECT_EQ(pretty.ToJson(), table.ToJson());
    EXPECT_DOUBLE_EQ(TaggedValue::ToDouble(back.GetValue(u"exp")), 0.00015);
    EXPECT_DOUBLE_EQ(TaggedValue::ToDouble(back.GetValue(u"huge")), 1e300);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Two hundred keys mix texts with CJK characters, lists holding a nested table, and 64-bit powers
// of two. The pretty text goes to a temporary file in UTF-8 and in UTF-16. A 64-byte window forces
// many refills in the middle of the document.
TEST(JsonReader, FileModeReadsInWindows) {
    KeyValueTable table;
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        const std::u16string key = u"键" + std::u16string(n.begin(), n.end());
        if (i % 3 == 0) {
            table.SetText(key, u"中文文本 " + key);
        } else if (i % 3 == 1) {
            KeyValueList list = table.SetList(key);
            list.AppendInt(i);
            list.AppendTable().SetDouble(u"d", i / 4.0);
        } else {
            table.SetInt64(key, 1LL << (i % 60));
        }
    }
    std::u16string pretty;
    JsonWriter writer;
    WriteJsonTable(writer, kJsonUtf16, pretty, table.root(), 0);

    for (int32_t encoding : {kJsonUtf8, kJsonUtf16}) {
        char path[] = "/tmp/tolvane_json_file_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        JsonWriter fileWriter(fd);
        std::u16string pending = pretty;
        // A forced flush writes the whole pending text whatever its length.
        FlushJsonText(fileWriter, encoding, pending, true);
        close(fd);
        // Each window holds at least one whole member, as the windowing requires.
        for (int32_t window : {64, 1000, kJsonReadWindow}) {
            SCOPED_TRACE("encoding " + std::to_string(encoding) + " window " +
                         std::to_string(window));
            JSON解析 parser;
            parser.SetReadWindowForTesting(window);
            std::u16string text;
            ASSERT_TRUE(parser.OpenFile(path, encoding, text));
            KeyValueTable back;
            KeyValueTable errors;
            EXPECT_GT(parser.解析键值表(text, 0, back, 1, &errors), 0)
                << errors.GetInt(u"错误位置");
            EXPECT_TRUE(back.ToJson() == table.ToJson());
        }
        unlink(path);
    }
    JSON解析 parser;
    std::u16string text;
    // OpenFile reports a path that cannot be opened as false.
    EXPECT_FALSE(parser.OpenFile("/nonexistent/tolvane.json", kJsonUtf8, text));
}

}  // namespace
}  // namespace tolvane
