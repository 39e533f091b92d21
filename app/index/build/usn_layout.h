// Byte layouts of the change-journal control records that a volume device exchanges with the
// master-file-table enumeration (usn_enumeration.h). All fields are little-endian; the sizes are
// those of the corresponding Windows control structures, so a device can hand over the exact
// bytes an NTFS volume's enumeration control would return.
//
// Plain values: every field is 0 when created, copying and comparing go field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// Input of journal creation (16 bytes); both fields are sent as 0.
struct CreateUsnJournalData {
    int64_t MaximumSize = 0;
    int64_t AllocationDelta = 0;
    bool operator==(const CreateUsnJournalData&) const = default;
};

// Answer of the journal query, version 0 (56 bytes). Only NextUsn is read.
struct UsnJournalData {
    uint64_t UsnJournalID = 0;
    int64_t FirstUsn = 0;
    int64_t NextUsn = 0;
    int64_t LowestValidUsn = 0;
    int64_t MaxUsn = 0;
    uint64_t MaximumSize = 0;
    uint64_t AllocationDelta = 0;
    bool operator==(const UsnJournalData&) const = default;
};

// Input of one enumeration call, version 0 (24 bytes).
struct MftEnumData {
    uint64_t StartFileReferenceNumber = 0;
    int64_t LowUsn = 0;
    int64_t HighUsn = 0;
    bool operator==(const MftEnumData&) const = default;
};

static_assert(sizeof(CreateUsnJournalData) == 16);
static_assert(sizeof(UsnJournalData) == 56);
static_assert(sizeof(MftEnumData) == 24);

// Output buffer of one enumeration call: the 64-bit reference to continue from, then whole
// version-2 records back to back.
inline constexpr size_t kUsnEnumBufferSize = 30720;
inline constexpr size_t kUsnEnumHeaderSize = 8;

// Byte offsets inside one version-2 record.
namespace usn_record {
inline constexpr size_t kRecordLength = 0;      // uint32, whole record including the name
inline constexpr size_t kMajorVersion = 4;      // uint16
inline constexpr size_t kMinorVersion = 6;      // uint16
inline constexpr size_t kFileReference = 8;     // uint64
inline constexpr size_t kParentReference = 16;  // uint64
inline constexpr size_t kUsn = 24;              // int64
inline constexpr size_t kTimeStamp = 32;        // int64
inline constexpr size_t kReason = 40;           // uint32
inline constexpr size_t kSourceInfo = 44;       // uint32
inline constexpr size_t kSecurityId = 48;       // uint32
inline constexpr size_t kFileAttributes = 52;   // uint32
inline constexpr size_t kFileNameLength = 56;   // uint16, in bytes
inline constexpr size_t kFileNameOffset = 58;   // uint16 (not consulted: names start at 60)
inline constexpr size_t kFileName = 60;         // UTF-16LE, not terminated
inline constexpr size_t kNameAreaSize = 1000;   // room a record may reserve for its name
}  // namespace usn_record

}  // namespace tolvane
