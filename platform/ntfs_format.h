// On-disk layout of an NTFS volume, as far as the master-file-table reader needs it: the boot
// sector, FILE records with their update-sequence fix-ups, the attribute header, and the
// $STANDARD_INFORMATION, $FILE_NAME and $ATTRIBUTE_LIST values. All numbers are little-endian.
// Offsets are byte offsets from the start of the structure named in each group.
//
// Constants only; nothing here reads memory. Safe from any thread.
#pragma once

#include <cstdint>

namespace tolvane::ntfs {

// Boot sector (the first 512 bytes of the volume).
inline constexpr uint32_t kBootSectorSize = 512;
inline constexpr uint32_t kBootOemId = 3;                 // 8 bytes, "NTFS    "
inline constexpr char kBootOemText[] = "NTFS    ";        // without its NUL
inline constexpr uint32_t kBootBytesPerSector = 0x0B;     // uint16
inline constexpr uint32_t kBootSectorsPerCluster = 0x0D;  // uint8; above 0x80: 2^(256-value)
inline constexpr uint32_t kBootTotalSectors = 0x28;       // uint64
inline constexpr uint32_t kBootMftCluster = 0x30;         // uint64, first cluster of $MFT
inline constexpr uint32_t kBootClustersPerRecord = 0x40;  // int8; negative: 2^(-value) bytes
inline constexpr uint32_t kBootSignature = 0x1FE;         // uint16 0xAA55
inline constexpr uint16_t kBootSignatureValue = 0xAA55;

// The update-sequence fix-ups protect every 512-byte stride of a record, whatever the sector
// size of the device.
inline constexpr uint32_t kFixupStride = 512;

// FILE record header.
inline constexpr uint32_t kRecordMagic = 0x454C4946;  // "FILE"
inline constexpr uint32_t kRecordMagicOff = 0x00;     // uint32
inline constexpr uint32_t kRecordUsaOffset = 0x04;    // uint16, offset of the update sequence
inline constexpr uint32_t kRecordUsaCount = 0x06;     // uint16, 1 + number of strides
inline constexpr uint32_t kRecordSequence = 0x10;     // uint16, reuse count of the record
inline constexpr uint32_t kRecordAttrsOffset = 0x14;  // uint16, first attribute
inline constexpr uint32_t kRecordFlags = 0x16;        // uint16, kRecordInUse | kRecordIsDirectory
inline constexpr uint32_t kRecordBytesInUse = 0x18;   // uint32
inline constexpr uint32_t kRecordBaseRecord = 0x20;   // uint64, base record of an extension
inline constexpr uint32_t kRecordHeaderMin = 0x2A;    // smallest header that holds the above
inline constexpr uint16_t kRecordInUse = 0x0001;
inline constexpr uint16_t kRecordIsDirectory = 0x0002;

// A file reference: the record number in the low 48 bits, the record's sequence number above.
inline constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;
inline constexpr int kSequenceShift = 48;

// Records 0-15 are reserved for the volume's metafiles; 5 is the root directory and 11 the
// $Extend folder, whose contents are metafiles as well.
inline constexpr uint64_t kFirstUserRecord = 16;
inline constexpr uint64_t kRootRecord = 5;
inline constexpr uint64_t kExtendRecord = 11;

// Attribute header (common part).
inline constexpr uint32_t kAttrType = 0x00;         // uint32
inline constexpr uint32_t kAttrLength = 0x04;       // uint32, whole attribute, 8-aligned
inline constexpr uint32_t kAttrNonResident = 0x08;  // uint8
inline constexpr uint32_t kAttrNameLength = 0x09;   // uint8, UTF-16 units
inline constexpr uint32_t kAttrHeaderMin = 0x10;
// Resident attribute.
inline constexpr uint32_t kAttrValueLength = 0x10;  // uint32
inline constexpr uint32_t kAttrValueOffset = 0x14;  // uint16
inline constexpr uint32_t kAttrResidentHeader = 0x18;
// Non-resident attribute.
inline constexpr uint32_t kAttrLowestVcn = 0x10;        // int64
inline constexpr uint32_t kAttrHighestVcn = 0x18;       // int64
inline constexpr uint32_t kAttrRunsOffset = 0x20;       // uint16, mapping pairs
inline constexpr uint32_t kAttrDataSize = 0x30;         // int64, meaningful when lowest VCN is 0
inline constexpr uint32_t kAttrInitializedSize = 0x38;  // int64
inline constexpr uint32_t kAttrNonResidentHeader = 0x40;

// Attribute types.
inline constexpr uint32_t kAttrStandardInformation = 0x10;
inline constexpr uint32_t kAttrAttributeList = 0x20;
inline constexpr uint32_t kAttrFileName = 0x30;
inline constexpr uint32_t kAttrData = 0x80;
inline constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// $STANDARD_INFORMATION value. Times are UTC, in 100-nanosecond ticks since 1601-01-01.
inline constexpr uint32_t kStdLastWrite = 0x08;       // int64, last change of the file's data
inline constexpr uint32_t kStdFileAttributes = 0x20;  // uint32
inline constexpr uint32_t kStdMinLength = 0x24;

// Ticks from 1601-01-01 to 1970-01-01, and ticks per second.
inline constexpr int64_t kTicksTo1970 = 116444736000000000;
inline constexpr int64_t kTicksPerSecond = 10000000;

// $FILE_NAME value.
inline constexpr uint32_t kNameParent = 0x00;      // uint64 file reference
inline constexpr uint32_t kNameAttributes = 0x38;  // uint32
inline constexpr uint32_t kNameLength = 0x40;      // uint8, UTF-16 units
inline constexpr uint32_t kNameSpace = 0x41;       // uint8
inline constexpr uint32_t kNameText = 0x42;        // UTF-16LE
inline constexpr uint8_t kNamespacePosix = 0;
inline constexpr uint8_t kNamespaceWin32 = 1;
inline constexpr uint8_t kNamespaceDos = 2;
inline constexpr uint8_t kNamespaceWin32AndDos = 3;

// $ATTRIBUTE_LIST entry.
inline constexpr uint32_t kListType = 0x00;        // uint32
inline constexpr uint32_t kListLength = 0x04;      // uint16
inline constexpr uint32_t kListNameLength = 0x06;  // uint8
inline constexpr uint32_t kListLowestVcn = 0x08;   // int64
inline constexpr uint32_t kListRecord = 0x10;      // uint64 file reference
inline constexpr uint32_t kListEntryMin = 0x1A;

// File attribute bits as the file system keeps them.
inline constexpr uint32_t kFileAttributeHidden = 0x02;
inline constexpr uint32_t kFileAttributeSystem = 0x04;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeReparsePoint = 0x400;  // link, junction, placeholder...
// Bits the file system sets in stored attributes for its own bookkeeping (directory index
// present, view index present); they are not attributes of the file.
inline constexpr uint32_t kFileAttributeInternalBits = 0x30000000;

// A symbolic link written by a POSIX layer (Interix, and ntfs-3g after it): a system file whose
// data is this 8-byte magic followed by the UTF-16 target. Its longest form, a 4096-unit target,
// still fits below kInterixLinkMaxSize bytes.
inline constexpr char kInterixLinkMagic[] = "IntxLNK\1";  // 8 bytes without the NUL
inline constexpr uint32_t kInterixLinkMagicSize = 8;
inline constexpr uint64_t kInterixLinkMaxSize = 8 + 2 * 4096;

}  // namespace tolvane::ntfs
