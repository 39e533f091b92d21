// Names as file systems that ignore letter case (the FAT family, exFAT, folders marked to fold
// case) compare them, for telling another spelling of an entry from an entry of its own.
//
// Plain functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The name (UTF-8) with its letter case folded: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals to small letters, one UTF-16 unit at a time (a name that does not decode is
// taken as its bytes). Two names that fold alike have as many UTF-8 bytes.
std::u16string FoldedName(std::string_view name);

// The name with the letter case of its ASCII letters turned over: where letter case is ignored,
// a lookup of it finds the entry of the name itself. The name as it is when it has no such
// letter.
std::string OtherLetterCase(std::string_view name);

}  // namespace tolvane
