// Pieces of the master-file-table reader that look at one FILE record: update-sequence fix-ups,
// the walk over a record's attributes and the decoding of a non-resident attribute's data runs.
// Every function checks each offset and length it reads against the buffer it was given and
// reports a damaged structure by its result; none reads outside that buffer.
//
// Plain functions over caller-owned buffers; safe from any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace tolvane::ntfs {

// Little-endian field readers. The caller has checked that the bytes are inside the buffer.
inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(Le16(p)) | (uint32_t(Le16(p + 2)) << 16);
}
inline uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32);
}

// One stretch of a non-resident attribute: `length` clusters from virtual cluster `vcn` stored
// from logical cluster `lcn`, or not stored at all (a sparse stretch) when lcn is -1.
struct DataRun {
    int64_t vcn = 0;
    int64_t lcn = 0;
    int64_t length = 0;
    bool operator==(const DataRun&) const = default;
};

// Checks and undoes the update-sequence fix-ups of a FILE record read from disk, in place.
// False when the update-sequence array does not fit the record or a stride does not end with
// the sequence number (a torn or damaged record); the record is then left partly restored.
bool ApplyFixups(std::span<uint8_t> record);

// One attribute of a record, as found by ForEachAttribute. `bytes` is the whole attribute.
struct AttributeView {
    uint32_t type = 0;
    bool non_resident = false;
    uint8_t name_length = 0;         // UTF-16 units; 0 for an unnamed attribute
    std::span<const uint8_t> bytes;  // header and everything after it
    std::span<const uint8_t> value;  // resident value; empty for a non-resident attribute
};

// Calls `visit` for every attribute of a fixed-up FILE record, in record order, until the end
// marker or until `visit` returns false. False when the header or an attribute is damaged
// (offsets or lengths outside the used part of the record, no end marker).
bool ForEachAttribute(std::span<const uint8_t> record,
                      const std::function<bool(const AttributeView&)>& visit);

// Decodes the data runs of a non-resident attribute (the whole attribute in `attribute`) and
// appends them to `runs`, starting at the attribute's lowest VCN. Sparse stretches are kept
// with lcn -1. False when the run list is damaged: it runs past the attribute, a length is not
// positive, a cluster number overflows or leaves 0..2^62, or the runs end before the
// attribute's highest VCN.
bool DecodeDataRuns(std::span<const uint8_t> attribute, std::vector<DataRun>* runs);

}  // namespace tolvane::ntfs
