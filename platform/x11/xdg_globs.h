// The glob lists of the shared-mime-info database ("globs2" beside each folder's mime.cache):
// one line per pattern, "weight:type:pattern[:flags]", comments starting with "#", and the
// pattern "__NOGLOBS__" saying that less important folders' patterns of that type are void.
// Reading them gives every file-name extension the database knows without parsing the XML file
// of each type.
//
// Thread-safe: pure functions.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tolvane {

// The extensions of the simple patterns ("*.<extension>", no other wildcard after the dot) of
// the glob lists given as texts, the most important folder's first: each type's patterns come
// from the first list that names the type. Lines that cannot be read are passed over.
std::set<std::string> SimpleGlobExtensions(const std::vector<std::string>& globLists);

}  // namespace tolvane
