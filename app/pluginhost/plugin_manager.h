// PluginManager: the plug-in libraries of the program. LoadPlugins loads every "*.so" directly in
// one folder, in sorted name order, and calls each library's GetPlugInfo with the host's resolver
// once; it keeps per library a copy of the information the plug-in reported (or "无效插件" for a
// file that is no plug-in) and an index from plug-in mark to library. UnloadPlugins frees the
// libraries; the manager's destructor does it too.
//
// A library is loaded only when it, and the folder, could have been written by no one but the
// user the program runs as or root (platform/file_trust.h), and when it is a whole ELF library
// for this machine (platform/library_file.h). It is loaded by its path ("$ORIGIN" in its search
// paths names its folder), and kept only when the object the loader mapped is the file tested.
// A file not loaded (refused by a test, one the loader refused, with the loader's words, another
// file mapped than the one tested) is kept as an invalid entry, listed in refused() with the
// reason and noted for the program's one notice of files not used; a library without
// GetPlugInfo (one a plug-in ships beside it) is an invalid entry too, not noted. A
// fatal signal while a library loads or its GetPlugInfo runs names the file on the error output
// before the process ends (platform/fatal_signal_note.h); so does one in its code at any later
// time (NoteLibraryCode).
//
// The application owns one manager. Load and release run on the UI thread: loading before the UI
// loop runs, releasing after the loop ended and after the engine's threads stopped, so that
// nothing calls into a plug-in any more. The program releases its libraries rather than unload
// them: a plug-in's threads may run until the process ends (tests unload). A fault in a loaded
// plug-in's code names its file (NoteLibraryCode). Not thread-safe (but FileBeingLoaded); not
// copyable.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library_file.h"
#include "util/key_value_document.h"
#include "util/plugin_library.h"

namespace tolvane {

// The information texts of a file that is no plug-in.
inline constexpr std::u16string_view kInvalidPluginName = u"无效插件";
inline constexpr std::u16string_view kInvalidPluginDescription = u"无效的插件...";

class PluginManager {
  public:
    PluginManager() = default;
    ~PluginManager() { UnloadPlugins(); }
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // Loads every "*.so" directly inside `folder` (subfolders are not entered) in sorted name
    // order. A file that does not load or lacks GetPlugInfo is kept as an invalid entry; a
    // GetPlugInfo that returns null leaves the library loaded with an empty information table.
    // A file that fails the trust test for `user`, or the test of a whole library, is not loaded
    // (an invalid entry, listed in refused()), and neither is one the loader refuses or maps as
    // another file than the one tested. A library that announces a mark a library loaded before
    // it holds is loaded, but receives no event under that mark: said on the error output.
    void LoadPlugins(std::u16string_view folder, uid_t user = geteuid());

    // Frees every loaded library, in load order, and forgets them. The information, the marks and
    // the event subscriptions stay, but no event reaches a subscriber any more (the subscriptions
    // are closed first); no plug-in function is called.
    void UnloadPlugins();

    // Lets every library go at the program's end: the subscriptions are closed (no event reaches
    // a plug-in any more) and the records forgotten, but the code stays mapped until the process
    // ends, since a plug-in's own threads may still run it.
    void ReleasePlugins();

    // The file whose load or GetPlugInfo runs now (on any manager), empty when none: for an end
    // that comes meanwhile on any thread (a plug-in that calls exit()), to name it.
    static std::u16string FileBeingLoaded();

    // One entry per file found, failed ones included, in load order.
    const std::vector<PluginLibrary>& libraries() const { return libraries_; }
    // The files refused as untrusted or damaged, with the reason, in load order.
    struct Refusal {
        std::u16string path;
        std::u16string reason;
    };
    const std::vector<Refusal>& refused() const { return refused_; }
    // Plug-in mark -> library index: of two libraries with one mark, the later one (its events
    // stay with the first, which owns the mark: subscriptions.h).
    const std::map<std::u16string, int32_t>& marks() const { return marks_; }
    // One information table per library ("SDK版本", "插件名称", "简介", "插件唯一标记", "图标").
    KeyValueList& infos() { return infos_; }

  private:
    std::vector<PluginLibrary> libraries_;
    std::map<std::u16string, int32_t> marks_;
    KeyValueList infos_;
    std::vector<Refusal> refused_;
};

}  // namespace tolvane
