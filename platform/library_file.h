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

namespace tolvane {

// "" when `path` is an ELF shared library for this machine (class, byte order, machine and
// version of the running program) whose program and section header tables and every loadable
// segment lie inside the file; else why not, a short Chinese text for the user:
// "无法读取文件", "不是ELF库", "不是本机的ELF库", "不是共享库" or "文件不完整或已损坏".
std::u16string UnloadableLibraryReason(std::u16string_view path);

}  // namespace tolvane
