// ClassRegistry: which program opens which kind of file on this desktop, read as a tree of keys
// with default values (paths use "\" between key names):
//   ""                                 sub-keys: ".<extension>" for every known file extension,
//                                      besides the file types themselves
//   ".<extension>"                     default value: the extension's file type
//   "<type>\Shell\"                    sub-keys: the type's verbs ("open")
//   "<type>\Shell\<verb>\Command\"     default value: the verb's command, its program written as
//                                      an absolute path between quotes
// A key that does not exist has no sub-keys and an empty default value.
//
// The desktop's own registry is the XDG MIME database: the shared-mime-info globs give an
// extension's type, and the default application of a type (mimeapps.list, then the .desktop
// files that list the type, as the freedesktop rules order them) gives the "open" command, its
// program found on PATH and resolved to the file that runs (symbolic links followed), so that
// its name is the name of the running process.
//
// Thread-safe for reading once made; OpenXdgClassRegistry reads the database when called.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class ClassRegistry {
  public:
    virtual ~ClassRegistry() = default;
    virtual std::vector<std::u16string> SubKeys(std::u16string_view path) const = 0;
    virtual std::u16string DefaultValue(std::u16string_view path) const = 0;
};

// The registry of this desktop's MIME database, as it is now.
std::unique_ptr<ClassRegistry> OpenXdgClassRegistry();

// A registry of fixed keys: `defaults` maps a key path to its default value, and every key path
// given (in either table) is listed as a sub-key of its parent. For tests and tools.
std::unique_ptr<ClassRegistry> MakeFixedClassRegistry(
    const std::vector<std::pair<std::u16string, std::u16string>>& defaults,
    const std::vector<std::u16string>& extraKeys = {});

}  // namespace tolvane
