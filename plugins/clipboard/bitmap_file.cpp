/*
 * Converts between a DIB and a BMP file by working out where the pixels start from the DIB header
 * alone. DibPixelOffset is the core that both directions use. BmpFileFromDib writes its result
 * into the file header, and DibFromBmpFile uses it to know how much header and colour table to
 * keep before splicing in the pixels found at the file's own offset. Fields are read and written
 * with memcpy, in the machine's own byte order.
 */
#include "plugins/clipboard/bitmap_file.h"

#include <cstring>

namespace tolvane::clipboard {
namespace {

constexpr uint32_t kCoreHeaderSize = 12;  // BITMAPCOREHEADER
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// memcpy reads a field at any alignment without breaking aliasing rules; the caller must make sure
// that sizeof(T) bytes are there.
template <class T>
T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
void Write(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

}  // namespace

uint32_t DibPixelOffset(const ByteBuffer& dib) {
    if (dib.size() < 4) return 0;
    const uint32_t headerSize = Read<uint32_t>(dib.data());
    // A size below the core header's, or beyond the buffer, is refused before any field past the
    // size is read.
    if (headerSize < kCoreHeaderSize || headerSize > dib.size()) return 0;
    uint64_t offset = headerSize;
    if (headerSize == kCoreHeaderSize) {
        const uint16_t bits = Read<uint16_t>(dib.data() + 10);
        // For a core header a 1-bit image adds 2 three-byte entries: 12 + 6 = 18.
        if (bits <= 8) offset += (uint64_t{1} << bits) * 3;
    } else {
        // Sizes from 13 to 39 are no known header and are refused.
        if (headerSize < kInfoHeaderSize) return 0;
        const uint16_t bits = Read<uint16_t>(dib.data() + 14);
        const uint32_t compression = Read<uint32_t>(dib.data() + 16);
        const uint32_t colours = Read<uint32_t>(dib.data() + 32);
        // Only the plain info header keeps its masks after itself; later headers hold them.
        if (headerSize == kInfoHeaderSize && compression == kBiBitfields) offset += 12;
        if (headerSize == kInfoHeaderSize && compression == kBiAlphaBitfields) offset += 16;
        if (colours != 0) {
            // biClrUsed wins over the bit depth, so a 4-bit image with 3 colours adds 12 bytes,
            // not 64.
            offset += uint64_t{colours} * 4;
        } else if (bits <= 8) {
            // An 8-bit image with no count adds 256 * 4 = 1024 bytes; deeper images with no count
            // have no table.
            offset += (uint64_t{1} << bits) * 4;
        }
    }
    // The 64-bit sum keeps a huge colour count from wrapping; an offset past the buffer yields 0.
    return offset <= dib.size() ? static_cast<uint32_t>(offset) : 0;
}

ByteBuffer BmpFileFromDib(const ByteBuffer& dib) {
    const uint32_t pixels = DibPixelOffset(dib);
    // The file's size field holds 32 bits, so a DIB that would not fit in it together with the
    // file header is refused.
    if (pixels == 0 || dib.size() > UINT32_MAX - kBmpFileHeaderSize) return {};
    ByteBuffer file(kBmpFileHeaderSize + dib.size());
    file[0] = 'B';
    file[1] = 'M';
    Write<uint32_t>(file.data() + 2, static_cast<uint32_t>(file.size()));
    Write<uint32_t>(file.data() + 6, 0);  // the two reserved words
    // For a 24-bit info header this is 14 + 40 = 54.
    Write<uint32_t>(file.data() + 10, static_cast<uint32_t>(kBmpFileHeaderSize) + pixels);
    std::memcpy(file.data() + kBmpFileHeaderSize, dib.data(), dib.size());
    return file;
}

ByteBuffer DibFromBmpFile(const ByteBuffer& bmp) {
    // The bytes must hold at least the file header and a core header's worth of DIB, and must
    // start with the "BM" signature.
    if (bmp.size() < kBmpFileHeaderSize + kCoreHeaderSize || bmp[0] != 'B' || bmp[1] != 'M') {
        return {};
    }
    ByteBuffer dib(bmp.begin() + kBmpFileHeaderSize, bmp.end());
    const uint32_t header = DibPixelOffset(dib);
    if (header == 0) return {};
    const uint32_t pixels = Read<uint32_t>(bmp.data() + 10);
    // A pixel offset that points into the header or colour table, or past the end, is not used:
    // the bytes after the file header are returned as they are.
    if (pixels < kBmpFileHeaderSize + header || pixels > bmp.size()) return dib;
    // The header and colour table are kept, then the bytes from the stated offset are appended,
    // which drops any gap between them.
    dib.resize(header);
    dib.insert(dib.end(), bmp.begin() + pixels, bmp.end());
    return dib;
}

}  // namespace tolvane::clipboard
