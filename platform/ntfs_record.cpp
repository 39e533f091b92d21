/*
 * Checks and walks one FILE record. ApplyFixups runs first on the raw record, restoring the last
 * two bytes of each 512-byte stride; ForEachAttribute then steps through attribute headers by
 * their lengths, and DecodeDataRuns turns a non-resident attribute into cluster runs, reading
 * variable-width fields through ReadVarInt.
 */
#include "platform/ntfs_record.h"

#include "platform/ntfs_format.h"

namespace tolvane::ntfs {

bool ApplyFixups(std::span<uint8_t> record) {
    const size_t size = record.size();
    if (size < kRecordHeaderMin || size % kFixupStride != 0) return false;
    const size_t usa_offset = Le16(record.data() + kRecordUsaOffset);
    const size_t usa_count = Le16(record.data() + kRecordUsaCount);
    // One check value plus one saved pair of bytes per 512-byte stride.
    if (usa_count != size / kFixupStride + 1) return false;
    // The array starts after the count field at 0x06 and is read in byte pairs; ending inside the
    // first stride keeps it clear of the bytes it restores.
    if (usa_offset % 2 != 0 || usa_offset < kRecordUsaCount + 2) return false;
    if (usa_offset + usa_count * 2 > kFixupStride) return false;  // must sit in the first stride

    const uint8_t* usa = record.data() + usa_offset;
    for (size_t i = 1; i < usa_count; ++i) {
        uint8_t* tail = record.data() + i * kFixupStride - 2;
        // Each stride's last two bytes must still hold the check value, else the stride was not
        // written with the rest. For 1024 bytes, offsets 510 and 1022 get saved pairs 1 and 2.
        if (tail[0] != usa[0] || tail[1] != usa[1]) return false;
        tail[0] = usa[i * 2];
        tail[1] = usa[i * 2 + 1];
    }
    return true;
}

bool ForEachAttribute(std::span<const uint8_t> record,
                      const std::function<bool(const AttributeView&)>& visit) {
    if (record.size() < kRecordHeaderMin) return false;
    const size_t used = Le32(record.data() + kRecordBytesInUse);
    if (used > record.size()) return false;
    size_t pos = Le16(record.data() + kRecordAttrsOffset);
    if (pos < kRecordHeaderMin) return false;

    for (;;) {
        // Four bytes suffice for the type, so the end marker may sit in the last four used bytes;
        // a full header is needed only for a real attribute.
        if (pos + 4 > used) return false;  // no end marker inside the used part
        const uint8_t* p = record.data() + pos;
        const uint32_t type = Le32(p + kAttrType);
        if (type == kAttrEnd) return true;
        if (pos + kAttrHeaderMin > used) return false;
        const size_t length = Le32(p + kAttrLength);
        // Comparing with used - pos avoids overflowing pos + length; a length below the header
        // size would also let a zero length repeat the same attribute forever.
        if (length < kAttrHeaderMin || length > used - pos) return false;

        AttributeView attr;
        attr.type = type;
        attr.non_resident = p[kAttrNonResident] != 0;
        attr.name_length = p[kAttrNameLength];
        attr.bytes = record.subspan(pos, length);
        if (attr.non_resident) {
            if (length < kAttrNonResidentHeader) return false;
        } else {
            if (length < kAttrResidentHeader) return false;
            const size_t value_length = Le32(p + kAttrValueLength);
            const size_t value_offset = Le16(p + kAttrValueOffset);
            if (value_offset > length || value_length > length - value_offset) return false;
            attr.value = attr.bytes.subspan(value_offset, value_length);
        }
        // Stopping early through visit counts as success, not damage.
        if (!visit(attr)) return true;
        pos += length;
    }
}

namespace {

// Reads an n-byte little-endian integer (n <= 8), sign-extended when `is_signed`.
int64_t ReadVarInt(const uint8_t* p, int n, bool is_signed) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    // Bytes are assembled from the most significant down; for a signed field the last byte's top
    // bit fills the upper bytes with ones, so the single byte 0xF0 reads as -16.
    if (is_signed && n < 8 && (p[n - 1] & 0x80)) v |= ~uint64_t(0) << (8 * n);
    return static_cast<int64_t>(v);
}

// Cluster numbers and counts stay below 2^62 so that sums and byte offsets of them can be
// checked without overflowing.
constexpr int64_t kClusterLimit = int64_t(1) << 62;

}  // namespace

bool DecodeDataRuns(std::span<const uint8_t> attribute, std::vector<DataRun>* runs) {
    if (attribute.size() < kAttrNonResidentHeader) return false;
    const uint8_t* a = attribute.data();
    const int64_t lowest = static_cast<int64_t>(Le64(a + kAttrLowestVcn));
    const int64_t highest = static_cast<int64_t>(Le64(a + kAttrHighestVcn));
    const size_t runs_offset = Le16(a + kAttrRunsOffset);
    // highest may equal lowest - 1, an attribute with no clusters, which the final check accepts
    // with no runs.
    if (lowest < 0 || lowest >= kClusterLimit || highest < lowest - 1 || highest >= kClusterLimit)
        return false;
    if (runs_offset < kAttrNonResidentHeader || runs_offset > attribute.size()) return false;

    int64_t vcn = lowest;
    int64_t lcn = 0;
    size_t pos = runs_offset;
    while (pos < attribute.size() && attribute[pos] != 0) {
        // The header byte's low nibble is the length's width, the high nibble the offset's: 0x21
        // followed by 18 34 56 gives length 0x18 at cluster 0x5634.
        const int length_size = attribute[pos] & 0x0F;
        const int offset_size = attribute[pos] >> 4;
        if (length_size == 0 || length_size > 8 || offset_size > 8) return false;
        if (pos + 1 + length_size + offset_size > attribute.size()) return false;
        const int64_t length = ReadVarInt(a + pos + 1, length_size, true);
        // Comparing with kClusterLimit - vcn keeps vcn + length below 2^62.
        if (length <= 0 || length >= kClusterLimit - vcn) return false;
        DataRun run{vcn, -1, length};
        // Each offset is a signed step from the previous run's cluster; a run without one is
        // sparse and leaves lcn unchanged for the next step.
        if (offset_size > 0) {
            const int64_t delta = ReadVarInt(a + pos + 1 + length_size, offset_size, true);
            if (delta >= kClusterLimit || delta <= -kClusterLimit) return false;
            lcn += delta;
            if (lcn < 0 || lcn >= kClusterLimit - length) return false;
            run.lcn = lcn;
        }
        runs->push_back(run);
        vcn += length;
        pos += 1 + length_size + offset_size;
    }
    // The runs must describe at least the clusters up to the highest VCN.
    return vcn > highest;
}

}  // namespace tolvane::ntfs
