// Whether a file can be handed to the dynamic loader without taking the process down: the loader
// maps a shared library's segments straight from the file, so a copy cut short (a half-finished
// copy, a full disk) ends the process with SIGBUS at the first touch of a missing page, and a
// damaged header can send it anywhere. The test reads only the ELF header and the program header
// table and runs none of the file's code.
//
// Thread-safe (no shared state).
#pragma once

#include <string>
#include <string_view>

#include "platform/long_path.h"

namespace tolvane {

// "" when `path` is an ELF shared library for this machine (class, byte order, machine and
// version of the running program) whose program and section header tables lie inside the file
// and whose loadable segments (and dynamic table) are what the loader needs: the bytes it maps
// from the file (p_offset + p_filesz) inside the file, and no more of them than the segment's
// size in memory (p_filesz <= p_memsz; a segment of memory alone, p_filesz 0, is sound); else why
// not, a short Chinese text for the user: "无法读取文件", "不是ELF库", "不是本机的ELF库",
// "不是共享库" or "文件不完整或已损坏".
std::u16string UnloadableLibraryReason(std::u16string_view path);

// The same test on an open file, read at its offsets (the descriptor's own position is left
// alone). A read the system fails gives "无法读取文件", whatever was read before it.
std::u16string UnloadableOpenLibraryReason(int fd);

// A library file opened once and tested through that descriptor; once the loader has loaded the
// library by its path (so that "$ORIGIN" in its search paths names its folder), LoadedReason
// tells whether the object the loader mapped is that same file, not whatever took the name since
// the test. Owns the descriptor; movable.
class CheckedLibraryFile {
  public:
    // Opens `path` (links followed, never waiting on a FIFO) and tests it as
    // UnloadableLibraryReason does.
    explicit CheckedLibraryFile(std::u16string_view path);

    // "" when the file passed, else why not (the texts of UnloadableLibraryReason).
    const std::u16string& Reason() const { return reason_; }
    // The open file (-1 when it did not open), for tests of the file that will be loaded.
    int Fd() const { return fd_.get(); }
    // "" when the object the loader mapped for `handle` (a dlopen handle) is the tested file
    // (the same device and inode), else why not: "加载的不是检查过的文件" for another file,
    // "无法确认加载的文件" when the loader's map of it cannot be read.
    std::u16string LoadedReason(void* handle) const;

  private:
    Descriptor fd_;
    std::u16string reason_;
};

}  // namespace tolvane
