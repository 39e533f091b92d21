/*
 * Tests the DIB/BMP conversions on synthetic DIBs that set only the header fields the offset
 * computation reads. The table test checks that each accepted DIB gives a well-formed file header
 * with the expected pixel offset and comes back unchanged from the round trip, and that a refused
 * DIB gives an empty file. The second test moves the pixels behind a gap and checks that reading
 * the file back drops the gap. It also checks that a short file or a wrong signature is refused.
 */
#include "plugins/clipboard/bitmap_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tolvane::clipboard {
namespace {

// A DIB of `total` bytes whose header has the given fields.
ByteBuffer Dib(uint32_t headerSize, uint16_t bits, uint32_t compression, uint32_t colours,
               size_t total) {
    // Bytes not set below stay 0xAB, so they are non-zero wherever they get read.
    ByteBuffer dib(total, 0xAB);
    std::memcpy(dib.data(), &headerSize, 4);
    // A core header keeps its bit count at offset 10; an info header keeps it at 14, followed by
    // the compression at 16 and the colour count at 32.
    if (headerSize == 12) {
        std::memcpy(dib.data() + 10, &bits, 2);
    } else {
        std::memcpy(dib.data() + 14, &bits, 2);
        std::memcpy(dib.data() + 16, &compression, 4);
        std::memcpy(dib.data() + 32, &colours, 4);
    }
    return dib;
}

uint32_t FileField(const ByteBuffer& bmp, size_t at) {
    uint32_t value;
    std::memcpy(&value, bmp.data() + at, 4);
    return value;
}

TEST(BitmapFile, PixelOffsetFollowsTheHeader) {
    // Each expected offset is 14 plus the DIB's own offset. 32-bit with masks gives 14 + 40 + 12 =
    // 66 and alpha masks 14 + 40 + 16 = 70. The full 8-bit palette alone is 1024 bytes, so 1200
    // bytes are accepted while 500 are refused.
    const struct {
        const char* what;
        ByteBuffer dib;
        uint32_t offset;  // in the BMP file; 0 when the DIB is refused
    } cases[] = {
        {"24-bit info header", Dib(40, 24, 0, 0, 100), 54},
        {"32-bit with bit masks", Dib(40, 32, 3, 0, 100), 66},
        {"32-bit with alpha masks", Dib(40, 32, 6, 0, 100), 70},
        {"8-bit, full palette", Dib(40, 8, 0, 0, 1200), 54 + 1024},
        {"4-bit, 3 colours used", Dib(40, 4, 0, 3, 100), 54 + 12},
        {"V5 header keeps its masks inside", Dib(124, 32, 3, 0, 200), 14 + 124},
        {"core header, 1-bit", Dib(12, 1, 0, 0, 40), 14 + 12 + 6},
        {"palette larger than the DIB", Dib(40, 8, 0, 0, 500), 0},
        {"header larger than the DIB", Dib(124, 32, 0, 0, 60), 0},
        {"unknown header size", Dib(20, 24, 0, 0, 60), 0},
        {"too short", ByteBuffer{40, 0}, 0},
    };
    for (const auto& c : cases) {
        const ByteBuffer bmp = BmpFileFromDib(c.dib);
        if (c.offset == 0) {
            EXPECT_TRUE(bmp.empty()) << c.what;
            continue;
        }
        // A wrong size ends the test before any field is read from the file.
        ASSERT_EQ(bmp.size(), c.dib.size() + 14) << c.what;
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(FileField(bmp, 2), bmp.size()) << c.what;
        EXPECT_EQ(FileField(bmp, 6), 0u) << c.what;
        EXPECT_EQ(FileField(bmp, 10), c.offset) << c.what;
        // Without a gap the round trip must return the exact DIB.
        EXPECT_EQ(DibFromBmpFile(bmp), c.dib) << c.what;
    }
}

TEST(BitmapFile, AGapBeforeThePixelsIsDropped) {
    // The 52 bytes are the 40-byte header plus 12 pixel bytes, so the pixels start at 54 in the
    // file.
    const ByteBuffer dib = Dib(40, 24, 0, 0, 52);  // header and 12 pixel bytes
    ByteBuffer bmp = BmpFileFromDib(dib);
    // Four bytes go in at 54, between header and pixels, and the offset field is then moved to 58
    // to match.
    bmp.insert(bmp.begin() + 54, {0, 0, 0, 0});  // a gap between header and pixels
    const uint32_t moved = 58;
    std::memcpy(bmp.data() + 10, &moved, 4);
    EXPECT_EQ(DibFromBmpFile(bmp), dib);

    // Four bytes are shorter than the 14-byte file header plus a 12-byte core header.
    EXPECT_TRUE(DibFromBmpFile(ByteBuffer{'B', 'M', 0, 0}).empty());
    ByteBuffer notBmp = bmp;
    // Right size, but a wrong signature.
    notBmp[0] = 'P';
    EXPECT_TRUE(DibFromBmpFile(notBmp).empty());
}

}  // namespace
}  // namespace tolvane::clipboard
