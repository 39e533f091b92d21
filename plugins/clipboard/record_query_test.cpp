#include "plugins/clipboard/record_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/text_codec.h"

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;

// A table of the clip record's shape plus a size and a UTF-8 field; slot 3 is free.
class RecordQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table_.AddField(u"md5", FieldTypeFixedText, 32);
        table_.AddField(u"string", FieldTypeText, 0);
        table_.AddField(u"type", FieldTypeInt32, 0);
        table_.AddField(u"data", FieldTypeBytes, 0);
        table_.AddField(u"collection", FieldTypeBool, 0);
        table_.AddField(u"time", FieldTypeDouble, 0);
        table_.AddField(u"size", FieldTypeInt64, 0);
        table_.AddField(u"utf8", FieldTypeUtf8Text, 0);
        Add(u"0123456789abcdef0123456789ABCDEF", u"Hello World", 1, false, 100.5, 10240, u"abc");
        Add(u"FEDCBA98765432100123456789ABCDEF", u"hello", 2, true, 50, 5, u"中文");
        Add(u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", std::nullopt, 3, false, 200, 0, u"");
        Add(u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", u"gone", 4, false, 1, 1, u"x");
        Add(u"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", u"", -1, false, 300, 2048, u"ABC");
        table_.DeleteRecord(3);
    }

    void Add(std::u16string_view md5, std::optional<std::u16string_view> text, int32_t type,
             bool favourite, double time, int64_t size, std::u16string_view utf8) {
        const int32_t id = table_.NewRecordId();
        KeyValueTable values;
        values.SetText(u"md5", md5);
        if (text) values.SetText(u"string", *text);
        values.SetInt(u"type", type);
        values.SetBytes(u"data", ByteBuffer{static_cast<uint8_t>(id), 7});
        values.SetBool(u"collection", favourite);
        values.SetDouble(u"time", time);
        values.SetInt64(u"size", size);
        values.SetText(u"utf8", utf8);
        ASSERT_EQ(table_.SetRecordFromList(id, values), 1);
    }

    // The selected ids, or nullopt when the query was refused.
    std::optional<std::vector<int32_t>> Select(std::u16string_view query,
                                               std::u16string_view sort = {}, int32_t asc = 1) {
        std::vector<int32_t> ids{99};
        if (!SelectRecords(table_, ids, query, sort, asc)) {
            EXPECT_TRUE(ids.empty());
            return std::nullopt;
        }
        return ids;
    }

    MemTable table_;
};

using Ids = std::vector<int32_t>;

TEST_F(RecordQueryTest, Table) {
    const struct {
        std::u16string_view query;
        std::optional<Ids> ids;  // nullopt: the query is refused
    } cases[] = {
        // Refused: nothing, connectors out of place, no connector, unknown words or operators.
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"type=1 AND", std::nullopt},
        {u"AND type=1", std::nullopt},
        {u"type=1 type=2", std::nullopt},
        {u"type=1 AND OR type=2", std::nullopt},
        {u"type=>1", std::nullopt},
        {u"type=", std::nullopt},
        {u"nosuchfield=1", std::nullopt},
        {u"source=word", std::nullopt},  // "or" inside the word splits it
        {u"\"x\"=\"x\"", Ids{}},         // a literal against a literal never holds
        // The digest: = folds ASCII case, == does not.
        {u"md5=\"0123456789ABCDEF0123456789abcdef\"", Ids{0}},
        {u"md5==\"0123456789ABCDEF0123456789abcdef\"", Ids{}},
        {u"md5==\"0123456789abcdef0123456789ABCDEF\"", Ids{0}},
        {u"md5!=\"0123456789ABCDEF0123456789ABCDEF\"", Ids{1, 2, 4}},
        // Bools: the truth words, the flag byte.
        {u"collection=假", Ids{0, 2, 4}},
        {u"collection=TRUE", Ids{1}},
        {u"collection==1", Ids{1}},
        // The record id in any case, connectors in any case and spelling.
        {u"ID=4", Ids{4}},
        {u"id>=1 and id<4", Ids{1, 2}},
        {u"id=0 || id=4", Ids{0, 4}},
        {u"id=0 或 type=1", Ids{0}},  // each record once, though both alternatives hold
        {u"type=2 且 collection=真", Ids{1}},
        // Numbers and sizes; a quoted number reads up to its first non-digit.
        {u"type<0", Ids{4}},
        {u"type=\"2ab\"", Ids{1}},
        {u"size>=10KB", Ids{0}},
        {u"size=2KB", Ids{4}},
        {u"time>100", Ids{0, 2, 4}},
        {u"time*\"100.5\"", Ids{0}},  // doubles compare as their texts
        // Texts: a record without text matches no text operator, != included (the table keeps
        // an empty text as no text).
        {u"string=\"HELLO\"", Ids{1}},
        {u"string==\"HELLO\"", Ids{}},
        {u"string!=\"hello\"", Ids{0}},
        {u"string?\"WORLD\"", Ids{0}},
        {u"string??\"WORLD\"", Ids{}},
        {u"string??\"World\"", Ids{0}},
        {u"string??\"\"", Ids{}},  // the empty text is not looked for
        {u"string*\"h*\"", Ids{0, 1}},
        {u"string*\"*\"", Ids{0, 1}},
        {u"string*\"?ello\"", Ids{1}},
        // UTF-8 fields compare their bytes.
        {u"utf8=\"ABC\"", Ids{0, 4}},
        {u"utf8==\"ABC\"", Ids{4}},
        {u"utf8*\"中?\"", Ids{1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Select(c.query), c.ids) << Utf16ToUtf8(c.query);
    }
}

TEST_F(RecordQueryTest, SortsByAFieldAfterTheScan) {
    EXPECT_EQ(Select(u"collection=假", u"time"), (Ids{0, 2, 4}));
    EXPECT_EQ(Select(u"collection=假", u"time", 0), (Ids{4, 2, 0}));
    EXPECT_EQ(Select(u"id>=0", u"nosuchfield"), (Ids{0, 1, 2, 4}));
}

TEST_F(RecordQueryTest, ReadsRecordsBack) {
    KeyValueTable values;
    EXPECT_FALSE(GetRecordAsTable(table_, 5, values));
    EXPECT_FALSE(values.HasKey(u"md5"));
    ASSERT_TRUE(GetRecordAsTable(table_, 1, values));
    EXPECT_EQ(values.GetText(u"md5"), u"FEDCBA98765432100123456789ABCDEF");
    EXPECT_EQ(values.GetText(u"string"), u"hello");
    EXPECT_EQ(values.GetInt(u"type"), 2);
    EXPECT_TRUE(values.GetBool(u"collection"));
    EXPECT_EQ(values.GetBytes(u"data"), (ByteBuffer{1, 7}));
    EXPECT_EQ(values.GetInt64(u"size"), 5);
    EXPECT_EQ(values.GetText(u"utf8"), u"中文");

    EXPECT_EQ(GetRecordBytes(table_, 0, table_.FindField(u"data")), (ByteBuffer{0, 7}));
    EXPECT_TRUE(GetRecordBytes(table_, 3, table_.FindField(u"data")).empty());  // free slot
    EXPECT_TRUE(GetRecordBytes(table_, 0, table_.FindField(u"string")).empty());  // not bytes

    KeyValueTable free;
    EXPECT_TRUE(GetRecordAsTable(table_, 3, free));  // a free slot reads as empty values
    EXPECT_EQ(free.GetText(u"md5"), u"");
    EXPECT_FALSE(free.GetBool(u"collection"));
}

TEST(ParseQueryOperator, KnowsExactlyTheOperators) {
    EXPECT_EQ(ParseQueryOperator(u">="), kOpGreaterEqual);
    EXPECT_EQ(ParseQueryOperator(u"??"), kOpContainsExact);
    EXPECT_EQ(ParseQueryOperator(u"*"), kOpWildcard);
    EXPECT_EQ(ParseQueryOperator(u"=>"), kOpNone);
    EXPECT_EQ(ParseQueryOperator(u"AND"), kOpNone);
}

}  // namespace
}  // namespace tolvane::clipboard
