// The desktop's clipboard as the clipboard history sees it: each change read on the backend's
// own thread and handed over as MIME types with their bytes (a number that grows with every
// change names it), and the content replaced whole. DesktopClipboardBackend
// (desktop_clipboard_backend.h) is the real one; tests use an in-memory fake.
//
// SetHandlers: one thread at a time (the host's UI thread); the handlers run on the backend's
// thread, one at a time, never after SetHandlers({}) returned. Write: the host's UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugins/clipboard/clip_formats.h"

namespace tolvane::clipboard {

struct ClipboardChange {
    enum class Outcome {
        Read,        // `content` is what the owner offers
        Unreadable,  // the owner did not answer in time; `failedType` names the request
        TooLarge,    // over the size cap; nothing of it is kept
    };
    uint32_t sequence = 0;
    Outcome outcome = Outcome::Read;
    MimeContent content;
    std::string failedType;
};

class ClipboardBackend {
  public:
    struct Handlers {
        // A change is about to be read: its number and the owner's window, before the owner is
        // asked anything.
        std::function<void(uint32_t sequence, intptr_t owner)> reading;
        // Its content. Changes that come while one is read are coalesced: only the newest is
        // read, so sequence numbers may be skipped.
        std::function<void(const ClipboardChange& change)> changed;
    };

    virtual ~ClipboardBackend() = default;

    // Hands every change from now on to `handlers`; empty handlers stop (and wait for a handler
    // that is running).
    virtual void SetHandlers(Handlers handlers) = 0;
    // Replaces the content. False when it cannot be written now.
    virtual bool Write(const MimeContent& content) = 0;
};

}  // namespace tolvane::clipboard
