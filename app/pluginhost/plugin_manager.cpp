#include "app/pluginhost/plugin_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "app/core/path_helpers.h"
#include "app/pluginhost/host_api.h"
#include "app/pluginhost/subscriptions.h"
#include "platform/file_trust.h"
#include "platform/fatal_signal_note.h"
#include "platform/folder_files.h"
#include "platform/library_file.h"
#include "platform/text_codec.h"
#include "sdk/plugin_protocol.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

std::mutex g_loadingLock;
std::u16string g_loading;  // guarded by g_loadingLock

void SetFileBeingLoaded(std::u16string_view path) {
    std::lock_guard hold(g_loadingLock);
    g_loading = path;
}

// The libraries of the folder: its files (and links) named "*.so", in any letter case, sorted.
// Subfolders are not entered.
std::vector<std::u16string> PluginFiles(std::u16string_view folder) {
    if (folder.empty()) return {};
    std::u16string prefix(folder);
    if (prefix.back() != u'/') prefix += u'/';
    std::vector<std::string> names;
    ListFolderFiles(Utf16ToUtf8(prefix), names);
    std::vector<std::u16string> paths;
    for (const std::string& name : names) {
        const std::u16string name16 = Utf8ToUtf16Lossless(name);
        if (GetExtension(name16, 1) == u"so") paths.push_back(prefix + name16);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void WriteInfo(KeyValueTable& table, const PluginInfo& info) {
    table.SetDouble(u"SDK版本", info.SDK版本);
    table.SetText(u"插件名称", TextOrEmpty(info.插件名称));
    table.SetText(u"简介", TextOrEmpty(info.简介));
    table.SetText(u"插件唯一标记", TextOrEmpty(info.插件唯一标记));
    ByteBuffer icon;
    if (info.图标大小 > 0) {
        icon.assign(static_cast<size_t>(info.图标大小), 0);
        if (info.图标 != nullptr) std::memcpy(icon.data(), info.图标, icon.size());
    }
    table.SetBytes(u"图标", icon);
}

}  // namespace

void PluginManager::LoadPlugins(std::u16string_view folder, uid_t user) {
    std::u16string folderPath(folder);
    while (folderPath.size() > 1 && folderPath.back() == u'/') folderPath.pop_back();
    const std::u16string folderReason = UntrustedFolderReason(folderPath, user);
    // A plug-in that takes the process down while it loads, or in its first call, is named on
    // the error output, so that the user knows which file to remove.
    FatalSignalNote crashNote("loading plug-ins");
    for (const std::u16string& path : PluginFiles(folder)) {
        KeyValueTable info = infos_.AppendTable();
        PluginLibrary library;
        // Loading runs the library's code as ours: only from a file no one else could write,
        // and only a whole library for this machine (the loader maps a file cut short, and
        // the first touch of a missing page ends the process).
        // The file is opened once: the tests of its owner, mode and contents and the loader all
        // see that one file, whatever is put under its name meanwhile.
        std::u16string reason = folderReason;
        if (reason.empty()) reason = UntrustedFileReason(path, folderPath, user);
        // A file refused by its name's tests is not opened at all.
        std::optional<CheckedLibraryFile> file;
        if (reason.empty()) {
            file.emplace(path);
            reason = file->Reason();
        }
        if (reason.empty()) reason = UntrustedOpenFileReason(file->Fd(), user);
        crashNote.Rename("loading the plug-in " + Utf16ToUtf8(path));
        bool loaded = false;
        if (reason.empty()) {
            SetFileBeingLoaded(path);
            // Loaded by its path, so that the library finds what it ships beside it ("$ORIGIN"
            // in its search paths names its folder); the object the loader mapped must then be
            // the file tested, not one that took the name since.
            loaded = library.Load(path);
            if (!loaded) {
                reason = u"无法加载: " + Utf8ToUtf16(library.loadError());
            } else if (reason = file->LoadedReason(library.module()); !reason.empty()) {
                library.Unload();
                loaded = false;
            }
        } else {
            library.Skip(path);
        }
        const auto getInfo =
            loaded ? reinterpret_cast<GetPlugInfoFunction>(library.GetFunction(u"GetPlugInfo"))
                   : nullptr;
        // Every file not loaded is named, with the reason. A library without GetPlugInfo is
        // kept quietly (an invalid entry): a plug-in may ship the libraries it uses beside it.
        if (!reason.empty()) {
            refused_.push_back({path, reason});
            NoteUntrustedFile(path, reason);
        }
        // A fault in its code later on (its own thread, while the program runs or ends) names
        // it too.
        if (getInfo != nullptr)
            NoteLibraryCode(reinterpret_cast<const void*>(getInfo), "the plug-in " + Utf16ToUtf8(path));
        if (getInfo != nullptr) {
            const PluginInfo* reported = getInfo(ResolveHostApi);
            if (reported != nullptr) {
                PluginInfo copy;
                std::memcpy(&copy, reported, sizeof copy);  // the record may change afterwards
                WriteInfo(info, copy);
                const std::u16string mark = TextOrEmpty(copy.插件唯一标记);
                if (!AnnounceMark(mark, LibraryHolding(reinterpret_cast<const void*>(getInfo)))) {
                    std::fprintf(stderr,
                                 "Tolvane: the plug-in %s announces the mark %s, which a plug-in "
                                 "loaded before it holds; it receives no event under that mark\n",
                                 Utf16ToUtf8(path).c_str(), Utf16ToUtf8(mark).c_str());
                }
            }
        } else {
            info.SetText(u"插件名称", kInvalidPluginName);
            info.SetText(u"简介", kInvalidPluginDescription);
        }
        SetFileBeingLoaded(u"");
        libraries_.push_back(std::move(library));
        marks_[info.GetText(u"插件唯一标记")] = static_cast<int32_t>(libraries_.size()) - 1;
    }
}

std::u16string PluginManager::FileBeingLoaded() {
    std::lock_guard hold(g_loadingLock);
    return g_loading;
}

void PluginManager::ReleasePlugins() {
    if (libraries_.empty()) return;
    CloseSubscriptions();
    for (PluginLibrary& library : libraries_) library.freeOnDestroy = false;
    libraries_.clear();
}

void PluginManager::UnloadPlugins() {
    if (libraries_.empty()) return;
    // Their callbacks are about to go away with their code.
    CloseSubscriptions();
    for (PluginLibrary& library : libraries_) library.Unload();
    libraries_.clear();
}

}  // namespace tolvane
