// The programs a search is linked to: the association text of each program (what a second middle
// click over the search window types), built by default from the file types the desktop opens
// with that program. (The process rows plug-ins register for programs are the host's:
// app/pluginhost/process_rows.h.)
//
// Threads: the association texts and ProgramFileTypes are used on the UI thread; the settings
// document is always read and changed under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane {

class ClassRegistry;

// The settings table: program name -> association text.
inline constexpr char16_t kAssociationTable[] = u"搜索进程关联";

// Stores the association text of a program (by its executable name, letter case folded), or
// removes it when the text is empty, and saves the settings. False when the settings file could
// not be written (the change holds for this run).
bool SetProcessAssociation(std::u16string_view name, std::u16string_view text);

// The program's association: the stored text (even an empty one), else its entry in
// programFileTypes, else empty.
std::u16string GetProcessAssociation(const KeyValueTable& programFileTypes,
                                     std::u16string_view name);

// The executable path at the start of a command: a quoted path without its quotes (and without
// blanks around it), or an unquoted one up to the blank after ".exe", or the whole text.
std::u16string ExtractExePath(std::u16string_view command);

// "VSLauncher.exe" (any letter case) becomes "devenv.exe"; any other name is folded to lower case.
std::u16string NormaliseExeName(std::u16string_view name);

// Fills `out` (emptied first): lower-case executable name -> the star patterns of the file types
// the registry opens with it, joined by " <OR separator> ".
void BuildProgramFileTypes(const ClassRegistry& registry, KeyValueTable& out);

}  // namespace tolvane
