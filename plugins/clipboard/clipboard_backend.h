// The desktop's clipboard as the clipboard history sees it: a change notice, a number that grows
// with every change, and the content as MIME types with their bytes, read and written whole.
// QtClipboardBackend (qt_clipboard_backend.h) is the real one; tests use an in-memory fake.
//
// Every call, and the change handler, belong to the host's UI thread; other threads reach the
// backend through the host's UI-thread call.
#pragma once

#include <cstdint>
#include <functional>

#include "plugins/clipboard/clip_formats.h"

namespace tolvane::clipboard {

class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;

    // Calls `changed` after each change of the content from now on; an empty function stops.
    virtual void SetChangeHandler(std::function<void()> changed) = 0;
    // Grows by at least one with every change of the content; 0 before the first.
    virtual uint32_t SequenceNumber() = 0;
    // The content, in the order its owner offers it. False when it cannot be read now.
    virtual bool Read(MimeContent& content) = 0;
    // Replaces the content. False when it cannot be written now.
    virtual bool Write(const MimeContent& content) = 0;
};

}  // namespace tolvane::clipboard
