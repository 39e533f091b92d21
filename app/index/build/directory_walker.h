// DirectoryWalker lists what lies below a root folder, optionally descending into subfolders,
// filters files by a list of extensions, and either collects the full paths it finds or hands
// every entry to its walk-entry handler, whose result decides per entry whether it is collected,
// whether a folder is descended into, and whether the whole walk stops.
//
// On this platform: a name starting with "." carries the hidden attribute; symbolic links are
// reported as files and never followed; a walk never leaves the file system of its root (a
// mount point is reported but not descended into); a folder that cannot be listed contributes
// nothing, one whose listing breaks off what it gave, and neither is reported as an error (the
// error output names such folders).
//
// A walker is used by one thread at a time; the handler runs synchronously on that thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/event_slot.h"

namespace tolvane {

// The extensions one walk admits: lower-case (ASCII letters only), without dots, in ordinal
// order of UTF-16 units. "*" admits every file.
using ExtensionSet = std::set<std::u16string>;

// Splits the list at every "|" and ",", trims characters up to U+0020 from each part, drops
// empty parts and lowers A-Z: " DLL , exe,," gives {dll, exe}.
ExtensionSet ParseExtensionList(std::u16string_view extensionList);

// Handler of the walk-entry event: (folderPath ending in "/", name, isDirectory 1 or 0).
// 0: collect (and descend into a folder); -1: stop the walk; 2: neither collect nor descend;
// any other value: do not collect, but descend into a folder.
using WalkEntryHandler = std::function<int32_t(std::u16string_view, std::u16string_view, int32_t)>;

class DirectoryWalker {
  public:
    DirectoryWalker() = default;
    // Copies take the collected paths, the root and the flags; the handler stays behind.
    DirectoryWalker(const DirectoryWalker& other);
    DirectoryWalker& operator=(const DirectoryWalker& other);

    // Binds (or, with an empty function, unbinds) the walk-entry event; unbinding waits for a
    // delivery in progress.
    void SetWalkEntryHandler(WalkEntryHandler handler) { walkEntry_.Bind(std::move(handler)); }

    // Walks `root` (given with or without its final "/"). Files pass when the extension set of
    // `extensionList` holds their extension or "*"; entries with any of `excludedAttributes`
    // (hidden 0x2, directory 0x10, link 0x400) are ignored altogether. Returns the number of
    // collected paths, also after a stopped walk; 0 without change for an empty root.
    int32_t Walk(std::u16string_view root, std::u16string_view extensionList, int32_t recurse,
                 int32_t excludedAttributes);

    // The collected path at `index`, a file as folder + name, a folder with a final "/";
    // empty when index is out of range.
    std::u16string GetPath(int32_t index) const;
    int32_t GetPathCount() const { return static_cast<int32_t>(paths_.size()); }
    const std::u16string& GetRootPath() const { return rootPath_; }

    // Calls the bound handler; 0 when none is bound.
    int32_t RaiseWalkEntry(std::u16string_view folderPath, std::u16string_view name,
                           int32_t isDirectory);

    // Lists `folderPath` (ending in "/"): its files first, then, when recurse is set, its
    // folders, each followed by its own walk. 0 when the folder was done, -1 when the walk was
    // stopped.
    int32_t WalkDirectory(std::u16string_view folderPath, const ExtensionSet& extensions,
                          int32_t recurse);

    // Empties the collected paths and the root, clears the recurse and stop flags.
    void Reset();

  private:
    std::vector<std::u16string> paths_;
    std::u16string rootPath_;
    int32_t recurse_ = 0;
    int32_t stop_ = 0;
    int32_t excludedAttributes_ = 0;
    dev_t rootDevice_ = 0;
    EventSlot<std::u16string_view, std::u16string_view, int32_t> walkEntry_;
};

}  // namespace tolvane
