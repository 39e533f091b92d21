// Damaged KeyValueBinary images: every one must be refused (or decoded only as far as it is
// whole) without a read outside the buffer. Run under AddressSanitizer, the copies below are
// exactly as long as the damaged image, so any stray read is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

KeyValueTable RichTable() {
    KeyValueTable table;
    table.SetText(u"text", u"abc");
    table.SetInt(u"int", 5);
    table.SetBool(u"bool", false);
    table.SetDouble(u"double", 1.5);
    table.SetInt64(u"int64", 9);
    table.SetPointer(u"pointer", 3);
    table.SetNull(u"null");
    const uint8_t bytes[] = {9, 8, 7};
    table.SetBytes(u"bytes", bytes, 3);
    KeyValueList list = table.SetList(u"list");
    list.AppendText(u"t");
    list.AppendInt(1);
    list.AppendDouble(2.0);
    list.AppendBytes(bytes, 3);
    list.AppendBool(true);
    list.AppendInt64(4);
    list.AppendTable().SetInt(u"x", 1);
    list.AppendList().AppendNull();
    list.AppendNull();
    return table;
}

// Decodes `image` with its length field rewritten to its own size, so the header check passes
// and the decoder itself must find the damage.
bool DecodeWithFixedHeader(ByteBuffer image) {
    if (image.size() >= 4) {
        const int32_t length = static_cast<int32_t>(image.size());
        std::memcpy(image.data(), &length, 4);
    }
    image.shrink_to_fit();
    KeyValueTable table;
    return table.FromBinary(image);
}

TEST(KeyValueBinaryCorruption, EveryTruncatedPrefixIsRefused) {
    const ByteBuffer image = RichTable().ToBinary();
    for (size_t n = 0; n < image.size(); ++n) {
        const ByteBuffer prefix(image.begin(), image.begin() + n);
        EXPECT_FALSE(DecodeWithFixedHeader(prefix)) << n;
        KeyValueTable table;
        EXPECT_FALSE(table.FromBinary(prefix)) << n;  // length field disagrees
    }
    EXPECT_TRUE(DecodeWithFixedHeader(image));

    KeyValueList list = RichTable().GetList(u"list", false);
    const ByteBuffer listImage = list.ToBinary();
    for (size_t n = kBinaryMinimumSize; n < listImage.size(); ++n) {
        ByteBuffer prefix(listImage.begin(), listImage.begin() + n);
        const int32_t length = static_cast<int32_t>(n);
        std::memcpy(prefix.data(), &length, 4);
        prefix.shrink_to_fit();
        KeyValueList back;
        EXPECT_FALSE(back.FromBinary(prefix)) << n;
    }
}

TEST(KeyValueBinaryCorruption, HeaderChecks) {
    ByteBuffer image = KeyValueTable().ToBinary();
    image.pop_back();
    KeyValueTable table;
    EXPECT_FALSE(table.FromBinary(image));  // 12 bytes
    image = KeyValueTable().ToBinary();
    image[0] = 14;  // one more than its length
    EXPECT_FALSE(table.FromBinary(image));
    image[0] = 13;
    image[8] = kBinaryListMarker;  // a list image is no table
    EXPECT_FALSE(table.FromBinary(image));
}

TEST(KeyValueBinaryCorruption, HostileCountsAndSizes) {
    // A list claiming two billion items in a 13-byte image must not reserve for them.
    ByteBuffer list = {13, 0, 0, 0, 0, 0, 0, 0, kBinaryListMarker, 0xFF, 0xFF, 0xFF, 0x7F};
    KeyValueList out;
    EXPECT_FALSE(out.FromBinary(list));
    EXPECT_LT(out.root()->items.capacity(), 16u);

    // Byte counts near the int32 limit must not wrap the bounds check.
    const ByteBuffer cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x61, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0x7F, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x61, 0, 0, 0, 7, 0xF0, 0xFF, 0xFF, 0xFF, 1},
        // Negative entry count; a key without its NUL; a tag byte past the end.
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x61, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x61, 0, 0, 0},
        // A nested table marker missing after its tag.
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x61, 0, 0, 0, 8, 2, 0, 0, 0, 0},
    };
    for (const ByteBuffer& image : cases)
        EXPECT_FALSE(DecodeWithFixedHeader(image));

    // Unknown tags are skipped without storing anything.
    KeyValueTable table;
    ByteBuffer unknown = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x61, 0, 0, 0, 42};
    const int32_t length = static_cast<int32_t>(unknown.size());
    std::memcpy(unknown.data(), &length, 4);
    EXPECT_TRUE(table.FromBinary(unknown));
    EXPECT_FALSE(table.HasKey(u"a"));
}

TEST(KeyValueBinaryCorruption, DeepNestingIsRefused) {
    ByteBuffer image(8, 0);
    for (int i = 0; i < 100000; ++i) {
        image.push_back(kBinaryListMarker);
        const uint8_t one[] = {1, 0, 0, 0, kTagList};
        image.insert(image.end(), one, one + 5);
    }
    image.push_back(kBinaryListMarker);
    image.insert(image.end(), 4, 0);
    const int32_t length = static_cast<int32_t>(image.size());
    std::memcpy(image.data(), &length, 4);
    KeyValueList list;
    EXPECT_FALSE(list.FromBinary(image));
}

TEST(KeyValueBinaryCorruption, RandomDamageNeverEscapesTheBuffer) {
    const ByteBuffer image = RichTable().ToBinary();
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        ByteBuffer damaged = image;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            damaged[8 + random() % (damaged.size() - 8)] = static_cast<uint8_t>(random());
        }
        DecodeWithFixedHeader(damaged);  // any result, but no stray read and no leak
    }
}

}  // namespace
}  // namespace tolvane
