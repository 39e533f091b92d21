#include "app/index/build/directory_walker.h"

#include "app/core/file_info.h"
#include "app/core/path_helpers.h"
#include "app/index/build/folder_listing.h"
#include "platform/text_codec.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

int32_t AttributesOf(const ListedEntry& e) {
    int32_t a = 0;
    if (!e.name.empty() && e.name[0] == '.') a |= kFileAttributeHidden;
    if (e.isDirectory) a |= kFileAttributeDirectory;
    if (e.isLink) a |= kFileAttributeSymlink;
    return a;
}


}  // namespace

ExtensionSet ParseExtensionList(std::u16string_view list) {
    ExtensionSet set;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(u"|,", start);
        if (end == std::u16string_view::npos) end = list.size();
        std::u16string part(TrimControlUnits(list.substr(start, end - start)));
        FoldAsciiCaseInPlace(part);
        if (!part.empty()) set.insert(std::move(part));
        start = end + 1;
    }
    return set;
}

DirectoryWalker::DirectoryWalker(const DirectoryWalker& other)
    : paths_(other.paths_),
      rootPath_(other.rootPath_),
      recurse_(other.recurse_),
      stop_(other.stop_),
      excludedAttributes_(other.excludedAttributes_),
      rootDevice_(other.rootDevice_) {}

DirectoryWalker& DirectoryWalker::operator=(const DirectoryWalker& other) {
    if (this != &other) {
        paths_ = other.paths_;
        rootPath_ = other.rootPath_;
        recurse_ = other.recurse_;
        stop_ = other.stop_;
        excludedAttributes_ = other.excludedAttributes_;
        rootDevice_ = other.rootDevice_;
    }
    return *this;
}

int32_t DirectoryWalker::Walk(std::u16string_view root, std::u16string_view extensionList,
                              int32_t recurse, int32_t excludedAttributes) {
    if (root.empty()) return 0;
    rootPath_ = root;
    if (rootPath_.back() != u'/') rootPath_ += u'/';
    paths_.clear();
    recurse_ = recurse;
    excludedAttributes_ = excludedAttributes;
    stop_ = 0;
    // The file system of the root bounds the walk; a root that cannot be looked up lists
    // nothing anyway.
    ListedEntry rootEntry;
    rootDevice_ = LookUpEntry(Utf16ToUtf8(rootPath_), rootEntry) ? rootEntry.device : 0;
    const ExtensionSet extensions = ParseExtensionList(extensionList);
    WalkDirectory(rootPath_, extensions, recurse);
    return GetPathCount();
}

std::u16string DirectoryWalker::GetPath(int32_t index) const {
    if (index < 0 || index >= GetPathCount()) return {};
    return paths_[static_cast<size_t>(index)];
}

int32_t DirectoryWalker::RaiseWalkEntry(std::u16string_view folderPath, std::u16string_view name,
                                        int32_t isDirectory) {
    return walkEntry_.Raise(folderPath, name, isDirectory);
}

void DirectoryWalker::Reset() {
    paths_.clear();
    rootPath_.clear();
    recurse_ = 0;
    stop_ = 0;
}

int32_t DirectoryWalker::WalkDirectory(std::u16string_view folderPath,
                                       const ExtensionSet& extensions, int32_t recurse) {
    if (stop_ != 0) return -1;
    std::vector<ListedEntry> entries;
    // The root may be given through a link; every folder below it is entered only as itself. A
    // listing cut short by an error still gives what it read (ListFolder says it on the error
    // output); one that could not be opened gives nothing.
    ListFolder(Utf16ToUtf8(folderPath), folderPath == rootPath_, entries);
    const bool allFiles = extensions.contains(u"*");

    // One listing serves both passes: the files in listing order, then the folders.
    for (const ListedEntry& e : entries) {
        if (e.isDirectory || (AttributesOf(e) & excludedAttributes_) != 0) continue;
        const std::u16string name = Utf8ToUtf16Lossless(e.name);
        if (!allFiles && !extensions.contains(GetExtension(name, 1))) continue;
        const int32_t r = RaiseWalkEntry(folderPath, name, 0);
        if (r == 0) {
            paths_.push_back(std::u16string(folderPath) + name);
        } else if (r == -1) {
            stop_ = 1;
            return -1;
        }
    }
    if (recurse == 0) return 0;

    for (const ListedEntry& e : entries) {
        if (!e.isDirectory || (AttributesOf(e) & excludedAttributes_) != 0) continue;
        if (stop_ != 0) return -1;
        const std::u16string name = Utf8ToUtf16Lossless(e.name);
        const int32_t r = RaiseWalkEntry(folderPath, name, 1);
        std::u16string sub = std::u16string(folderPath) + name + u'/';
        if (r == 0) {
            paths_.push_back(sub);
        } else if (r == -1) {
            stop_ = 1;
            return -1;
        }
        // A folder of another file system is a mount point: reported, never entered.
        if (r != 2 && e.device == rootDevice_ && WalkDirectory(sub, extensions, recurse) == -1)
            return -1;
    }
    return 0;
}

}  // namespace tolvane
