/*
 * Checks images byte for byte against the layout, round trips through FromBinary and ToBinary, and
 * list loading with and without `keep`. A mismatch in an exact image test shows the encoder's
 * bytes, and the round trip tests show what survives a decode.
 */
#include "util/key_value_binary.h"

#include <gtest/gtest.h>

#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

TEST(KeyValueBinary, ByteExactImages) {
    KeyValueTable empty;
    // An empty table is the 8-byte length field 13, the table marker and a zero count.
    EXPECT_EQ(empty.ToBinary(), (ByteBuffer{0x0D, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0}));

    KeyValueTable one;
    one.SetInt(u"a", 1);
    // The length 22 is 8 for the header, plus 1 for the marker and 4 for the count, plus 4 for "a"
    // and its NUL unit, plus 1 tag byte and 4 bytes of int32.
    EXPECT_EQ(one.ToBinary(), (ByteBuffer{0x16, 0, 0,    0, 0, 0, 0,    0, 0x01, 1, 0,
                                          0,    0, 0x61, 0, 0, 0, 0x02, 1, 0,    0, 0}));

    KeyValueTable nested;
    // An empty key is written as just its NUL unit, 00 00, and empty bytes as tag 07 with a zero
    // count. The key "" sorts before "l" and "t".
    nested.SetBytes(u"", nullptr, 0);
    nested.SetList(u"l").AppendNull();
    nested.SetTable(u"t");
    EXPECT_EQ(nested.ToBinary(),
              (ByteBuffer{0x29, 0, 0,    0, 0,    0,    0, 0,           // length 41
                          0x01, 3, 0,    0, 0,                          // table of three
                          0,    0, 0x07, 0, 0,    0,    0,              // "" = empty bytes
                          0x6C, 0, 0,    0, 0x09, 0x02, 1, 0, 0, 0, 0,  // "l" = [null]
                          0x74, 0, 0,    0, 0x08, 0x01, 0, 0, 0, 0}));  // "t" = {}
}

TEST(KeyValueBinary, RichDocumentRoundTrips) {
    KeyValueTable table;
    table.SetText(u"b-text", u"中文 \U0001F600 \r\n");
    table.SetText(u"", u"empty key");
    table.SetInt(u"int", -7);
    table.SetBool(u"bool", true);
    table.SetPointer(u"pointer", -1);
    table.SetDouble(u"double", 2.5);
    table.SetInt64(u"int64", 1LL << 50);
    table.SetNull(u"null");
    const uint8_t bytes[] = {0, 1, 2, 255};
    table.SetBytes(u"bytes", bytes, 4);
    KeyValueList list = table.SetList(u"list");
    list.AppendInt(1);
    list.AppendNull();
    list.AppendTable().SetList(u"deep").AppendText(u"x");

    const ByteBuffer image = table.ToBinary();
    KeyValueTable back;
    // This entry should disappear, because FromBinary empties the table before loading.
    back.SetInt(u"stale", 1);
    ASSERT_TRUE(back.FromBinary(image));
    // Decoding and then re-encoding must reproduce the image byte for byte.
    EXPECT_EQ(back.ToBinary(), image);
    EXPECT_FALSE(back.HasKey(u"stale"));
    EXPECT_EQ(back.GetPointer(u"pointer"), -1);
    // A pointer keeps its own tag rather than becoming an int64.
    EXPECT_EQ(TaggedValue::Tag(back.GetValue(u"pointer")), kTagPointer);
    EXPECT_EQ(back.GetBytes(u"bytes"), ByteBuffer(bytes, bytes + 4));

    // Equal documents give identical images whatever the insertion order.
    KeyValueTable forward, backward;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        forward.SetInt(std::u16string(1, c), c);
    for (char16_t c = u'z'; c >= u'a'; --c)
        backward.SetInt(std::u16string(1, c), c);
    EXPECT_EQ(forward.ToBinary(), backward.ToBinary());

    // A list that ends with a null item, alone in its image.
    KeyValueList pair;
    pair.AppendInt(1);
    pair.AppendNull();
    KeyValueList pairBack;
    // The null item is a lone tag byte at the very end of the image, so the decoder must not ask
    // for any bytes after it.
    ASSERT_TRUE(pairBack.FromBinary(pair.ToBinary()));
    EXPECT_EQ(pairBack.Count(), 2);
    EXPECT_EQ(TaggedValue::Tag(pairBack.GetValue(1)), kTagNull);
}

TEST(KeyValueBinary, ListLoadKeepsOrReplaces) {
    KeyValueList source;
    source.AppendText(u"new");
    KeyValueList list;
    list.AppendText(u"old");
    // With `keep` set, the loaded items follow the existing ones, and without it they replace
    // them.
    ASSERT_TRUE(list.FromBinary(source.ToBinary(), true));
    EXPECT_EQ(list.JoinTexts(u","), u"old,new");
    ASSERT_TRUE(list.FromBinary(source.ToBinary(), false));
    EXPECT_EQ(list.JoinTexts(u","), u"new");
}

}  // namespace
}  // namespace tolvane
