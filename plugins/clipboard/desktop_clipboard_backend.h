// The clipboard backend of the desktop: changes are read by a ClipboardWatch (on the X11
// display, platform/x11/clipboard_watch.h) on its own thread, with the types chosen and the
// answers turned into content as selection_content.h says; writing goes through QClipboard (the
// desktop's CLIPBOARD selection), which serves the content from the host's UI thread.
//
// Create and destroy it, and write, on the thread of the QGuiApplication (the host's UI thread).
// Not copyable.
#pragma once

#include <memory>

#include "platform/x11/clipboard_watch.h"
#include "plugins/clipboard/clipboard_backend.h"

namespace tolvane::clipboard {

class DesktopClipboardBackend final : public ClipboardBackend {
  public:
    // `watch` may be null (no display to watch): no change is ever handed over.
    explicit DesktopClipboardBackend(std::unique_ptr<ClipboardWatch> watch);
    ~DesktopClipboardBackend() override;
    DesktopClipboardBackend(const DesktopClipboardBackend&) = delete;
    DesktopClipboardBackend& operator=(const DesktopClipboardBackend&) = delete;

    void SetHandlers(Handlers handlers) override;
    bool Write(const MimeContent& content) override;

  private:
    std::unique_ptr<ClipboardWatch> watch_;
    Handlers handlers_;  // the watch's thread while it runs
};

}  // namespace tolvane::clipboard
