// Device-independent bitmaps (a BITMAPINFOHEADER or one of its relatives, the colour table or bit
// masks, then the pixels) and BMP files (a 14-byte file header before the same bytes). The
// clipboard history keeps an image as its DIB, once, and makes the BMP file when it is needed.
//
// The file header's pixel offset is computed from the DIB header: 14 + the header's size + the
// bit masks of a BI_BITFIELDS/BI_ALPHABITFIELDS info header + the colour table (biClrUsed
// entries, or 2^bits for 1-, 4- and 8-bit images; three-byte entries after a 12-byte core header).
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::clipboard {

using ByteBuffer = std::vector<uint8_t>;

inline constexpr size_t kBmpFileHeaderSize = 14;

// Bytes from the start of a DIB to its pixels; 0 when the DIB header cannot be read or claims
// more than the DIB holds.
uint32_t DibPixelOffset(const ByteBuffer& dib);

// The BMP file of a DIB: "BM", the file size, two zero words, the pixel offset, then the DIB.
// Empty when DibPixelOffset is 0.
ByteBuffer BmpFileFromDib(const ByteBuffer& dib);

// The DIB inside a BMP file: the header and colour table after the file header, then the pixels
// from where the file header says they are (so a gap before them is dropped). Empty when the
// bytes are no BMP file.
ByteBuffer DibFromBmpFile(const ByteBuffer& bmp);

}  // namespace tolvane::clipboard
