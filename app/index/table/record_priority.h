// The starting priority of a file record: folders the user works in (desktop, application
// menus, documents, autostart) and file kinds the user opens (shortcuts, programs, documents,
// archives, media) rank higher in the priority column.
//
// The prefix list and the extension weights are built once, on first use (thread-safe); after
// that ComputeRecordPriority only reads them and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A folder path ending in "/", with the weight of something below a subfolder of it (deep) and
// of something directly inside it (direct).
struct PriorityPrefix {
    std::u16string path;
    int32_t deep = 0;
    int32_t direct = 0;
};

// The folders the prefix list is made of; empty ones are left out of the list.
struct PriorityFolders {
    std::u16string commonStartMenu;  // the system's application menu entries
    std::u16string desktop;
    std::u16string startMenu;  // the user's application menu entries
    std::u16string documents;
    std::u16string programs;
    std::u16string startup;  // the user's autostart entries
};

// The folders of the running session: /usr/share/applications, the XDG desktop and documents
// folders, ~/.local/share/applications (start menu and programs) and ~/.config/autostart.
PriorityFolders SessionPriorityFolders();

// The prefix list in matching order, "/" appended to each folder that lacks one.
std::vector<PriorityPrefix> BuildPriorityPrefixes(const PriorityFolders& folders);

// The weight of a lower-case extension without its dot; 0 for one that is not listed.
int32_t ExtensionWeight(std::u16string_view lowerExtension);

// The priority of a record: the weight of the first prefix that fullPath begins with (deep or
// direct) plus 1 for a folder, or plus the weight of the name's extension for a file.
int32_t ComputeRecordPriority(std::u16string_view fullPath, std::u16string_view name,
                              bool isDirectory);

// The same against a given prefix list (the one above uses the session's, built once).
int32_t ComputeRecordPriority(const std::vector<PriorityPrefix>& prefixes,
                              std::u16string_view fullPath, std::u16string_view name,
                              bool isDirectory);

}  // namespace tolvane
