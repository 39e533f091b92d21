// The table file form: the constants of the file a MemTable saves and loads.
//
// The file is two sections back to back, nothing else (no signature, version or checksum); all
// integers little-endian, texts UTF-16LE:
//   field section: int32 field count, then per field an int32 image length L and the FieldDef
//                  image: int32 name bytes (with the NUL unit), the name's units and a NUL unit,
//                  uint8 type, int32 size, int32 offset, int32 indexed;
//   data section:  int32 slot count, then per slot one byte (0 empty, else a record) and, for a
//                  record, every field's value in field order (see table_file.cpp).
// The reader's failure places (location texts) are listed here too.
#pragma once

#include <cstdint>

namespace tolvane::table_file {

// Bytes of a FieldDef image besides the name: name byte count, type, size, offset, indexed.
inline constexpr int32_t kFieldDefFixedBytes = 4 + 1 + 4 + 4 + 4;

// Slot bytes of the data section.
inline constexpr uint8_t kSlotEmpty = 0;
inline constexpr uint8_t kSlotRecord = 1;

// The save collects its output in a buffer, grown in steps of this many bytes beyond...
inline constexpr size_t kBufferStep = 0x1FE000;
// ...this many, which it writes out after a record once they have piled up.
inline constexpr size_t kFlushThreshold = 0x500000;
// From this many slots on, the save turns values into bytes on several threads.
inline constexpr int32_t kParallelSaveSlots = 65536;

// The extended attribute that carries a table's file note (MemTable::FileNote) beside the file.
inline constexpr char kFileNoteAttribute[] = "user.tolvane.note";
// A note longer than this is not read (ext4 keeps at most a block for all of a file's attributes).
inline constexpr size_t kFileNoteMaxBytes = 65536;

// How long a load waits, at most, for another process to release its hold on the file.
inline constexpr int64_t kDefaultLoadLockWaitMs = 10000;

// Location texts of load failures: "<module>, line, class, method".
inline constexpr char16_t kLocationModule[] = u"<tabledb/内存数据库>";
inline constexpr char16_t kLocationClass[] = u"Brask模块.内存数据库.序列化";
inline constexpr char16_t kMethodLoadFields[] = u"加载字段";
inline constexpr char16_t kMethodLoadData[] = u"加载数据";

inline constexpr int32_t kLineNoData = 1585;              // the file is empty
inline constexpr int32_t kLineFieldLengthMissing = 1596;  // a field's length word is cut off
inline constexpr int32_t kLineFieldImageBad = 1603;    // a definition image is cut off or damaged
                                                       // (or its value larger than the file)
inline constexpr int32_t kLineNoDataSection = 1629;    // the data section is missing
inline constexpr int32_t kLineSlotsCutOff = 1639;      // a slot cut off; an unknown value type;
                                                       // slots whose cells cannot be held
inline constexpr int32_t kLineSlotsCount = 1632;       // a slot count below 0
inline constexpr int32_t kLineTrailingBytes = 1645;    // bytes left after the last slot
inline constexpr int32_t kLineTextCutOff = 1655;       // a type-7 text has no NUL in the file
inline constexpr int32_t kLineFixedTextCutOff = 1663;  // a type-9 area is cut off
inline constexpr int32_t kLineUtf8TextCutOff = 1672;   // a type-8 text has no NUL in the file
inline constexpr int32_t kLineByteCountCutOff = 1678;  // a type-10 byte count is cut off
inline constexpr int32_t kLineBytesCutOff = 1683;      // a type-10 value's bytes are cut off

// Messages of the load.
inline constexpr char16_t kOpenFailed[] =
    u"打开文件失败!可能是文件不存在,或者没有读取权限!\r\n\r\n文件路径:";
inline constexpr char16_t kMapFailed[] = u"文件映射失败!\r\n\r\n文件路径:";
inline constexpr char16_t kFileBusy[] =
    u"数据库文件正被另一个进程使用, 没有读取也不会改写它.\r\n\r\n文件路径:";
inline constexpr char16_t kUnknownType[] = u"我擦?啥类型?";
inline constexpr char16_t kMessageCaption[] = u"信息:";

}  // namespace tolvane::table_file
