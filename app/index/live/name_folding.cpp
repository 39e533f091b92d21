/*
 * Folds names to one letter case for comparing them, flips the case of ASCII letters, and tells
 * whether a looked-up path is spelled as its folder lists it. SpelledSo probes a folder by a stat
 * of the name with its ASCII case flipped, lists the folder only if that finds an entry, and
 * caches the listing or its absence in folders_, so each folder is listed at most once per
 * ListedSpellings.
 */
#include "app/index/live/name_folding.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/folder_stream.h"
#include "platform/long_path.h"
#include "platform/text_codec.h"

namespace tolvane {

std::u16string FoldedName(std::string_view name) {
    std::u16string folded = Utf8ToUtf16Lossless(name);
    for (char16_t& c : folded) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
            (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
            // For example 'A' (0x41) becomes 'a' (0x61).
            c = static_cast<char16_t>(c + 0x20);
        } else if (c >= 0x400 && c <= 0x40F) {
            // For example U+0401 becomes U+0451.
            c = static_cast<char16_t>(c + 0x50);
        } else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 &&
                   c != 0x149 && c != 0x17F) {
            // Pairs: even capital, odd small, but for the run from U+0139 to U+0148 and from
            // U+0179 to U+017E, where the capital is odd.
            const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            // U+0100 is even outside the odd runs, so it becomes U+0101, while U+0101 stays. In
            // the odd run U+0139 becomes U+013A.
            if ((c % 2 == 1) == oddCapitals) c = static_cast<char16_t>(c + 1);
        } else if (c == 0x178) {
            c = 0xFF;
        }
    }
    return folded;
}

std::string OtherLetterCase(std::string_view name) {
    std::string other(name);
    for (char& c : other) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return other;
}

bool ListedSpellings::SpelledSo(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path without a slash has no folder to list.
    if (slash == std::string::npos) return true;
    const std::string folder = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        const std::string other = OtherLetterCase(name);
        if (other == name) return true;  // this name tells nothing of the folder
        std::optional<std::unordered_set<std::string>> listed;
        struct stat st {};
        // A hit on the flipped spelling means lookups here may ignore letter case.
        if (StatAnyLength(folder + other, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::unordered_set<std::string> names;
            FolderStream stream(folder, false);
            while (const dirent* d = stream.Next())
                names.insert(d->d_name);
            // A failed or cut-short listing leaves no set, so every name in that folder counts as
            // spelled so.
            if (stream.IsOpen() && stream.Error() == 0) listed = std::move(names);
        }
        it = folders_.emplace(folder, std::move(listed)).first;
    }
    return !it->second || it->second->contains(name);
}

}  // namespace tolvane
