// Names as file systems that ignore letter case (the FAT family, exFAT, folders marked to fold
// case) compare them, for telling another spelling of an entry from an entry of its own.
//
// Plain functions, safe from any thread; a ListedSpellings is used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tolvane {

// The name (UTF-8) with its letter case folded: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals to small letters, one UTF-16 unit at a time (a name that does not decode is
// taken as its bytes). Two names that fold alike have as many UTF-8 bytes.
std::u16string FoldedName(std::string_view name);

// The name with the letter case of its ASCII letters turned over: where letter case is ignored,
// a lookup of it finds the entry of the name itself. The name as it is when it has no such
// letter.
std::string OtherLetterCase(std::string_view name);

// Whether entries found by lookups are spelled so on the disk, asked of many entries at once:
// each folder is listed once, and only where its file system ignores letter case (a lookup of a
// name in other letter case finds it), where a lookup finds an entry under any spelling.
class ListedSpellings {
  public:
    // False only when the folder of `path` (UTF-8) ignores letter case and its listing, read to
    // its end, does not give the name of `path`.
    bool SpelledSo(const std::string& path);

  private:
    // By folder (a path with a final "/"): the names listed, none where letter case counts or
    // the listing was cut short.
    std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> folders_;
};

}  // namespace tolvane
