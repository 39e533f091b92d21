// The test a binary Qt resource file (rcc -binary) passes before it is registered. Qt reads a
// registered resource straight from its bytes and trusts every offset in it, so a few changed
// bytes sent it reading outside the file (SIGSEGV). The test walks the whole tree of the file
// once, as Qt would, and checks that every node, name and data block lies inside the file.
//
// The form (Qt's rcc, versions 1 to 3), all numbers big-endian:
//   header   "qres", version, tree offset, data offset, names offset (4 bytes each), and from
//            version 3 a flags word
//   node     name offset (4), flags (2: 1 zlib, 2 folder, 4 zstd), then for a folder its child
//            count (4) and first child's node number (4), for a file its locale (2 + 2) and data
//            offset (4); from version 2 a last-modified time (8). Node 0 is the root folder.
//   name     length in UTF-16 units (2), hash (4), the units (2 each)
//   data     length (4), the bytes; zlib data begins with its unpacked length (4)
//
// Thread-safe (no shared state).
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// The largest resource file read (the program's own holds two small images).
inline constexpr qint64 kMaxResourceBytes = 64 * 1024 * 1024;

// "" when `data` is a whole binary resource as above; else why not (an English sentence for the
// error output).
QString ResourceProblem(const QByteArray& data);

}  // namespace tolvane
