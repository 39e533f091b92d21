// The clipboard's owner on X11: the window holding the CLIPBOARD selection, its client's process
// (the X-Resource extension's client id, else the window's _NET_WM_PID) and that process's
// executable name (the file name of /proc/<pid>/exe). The program is "无" when there is no owner
// or no process can be told; the empty text when a process was named but its executable cannot
// be read (it has ended).
//
// Keeps a display connection of its own, opened at the first lookup. Use it on one thread (the
// clipboard backend's). Not copyable.
#pragma once

#include "platform/x11/display_loss.h"
#include "plugins/clipboard/clip_source.h"

namespace tolvane::clipboard {

class X11ClipSourceLookup final : public ClipSourceLookup {
  public:
    X11ClipSourceLookup() = default;
    ~X11ClipSourceLookup() override;
    X11ClipSourceLookup(const X11ClipSourceLookup&) = delete;
    X11ClipSourceLookup& operator=(const X11ClipSourceLookup&) = delete;

    ClipSource SourceOf(intptr_t owner) override;

  private:
    void* display_ = nullptr;  // Display*
    HelperDisplay helper_{"the clipboard's source lookup"};  // a broken one ends the lookup only
    bool tried_ = false;
};

// The file name of a process's executable ("" when it cannot be read).
std::u16string ExecutableNameOf(int64_t pid);

}  // namespace tolvane::clipboard
