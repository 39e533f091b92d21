// ClipboardMonitor: the clipboard history's only contact with the desktop's clipboard. Installed
// on the host's UI thread, it takes each change of the clipboard's content that its backend read
// (on the backend's own thread, never the UI thread), turns it into a ClipboardFormatList, tells
// what kind of content it is and fires exactly one of its six events. A change over the size cap
// fires none and is named to `leftOut`.
// The other way, it puts a stored list back on the clipboard, marked so that the change is not
// recorded again, and has the host press Ctrl+V in the source window.
//
// Events (handler(object, monitor, tag, sequence, source, ...)), fired on the backend's thread;
// the list and the payloads are valid during the call only:
//   excludedCopied (list)  htmlCopied (list)  bitmapCopied (BMP file, list)  textCopied (text,
//   list)  filesCopied (is-copy 1/0, paths, list)  otherCopied (list)
//
// Install and Uninstall run on the UI thread, OnClipboardReading and OnClipboardChange on the
// backend's; PasteToSourceWindow and WriteClipboardFormats on any other thread (they reach the
// clipboard through the host's UI-thread call). Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/clipboard/clip_formats.h"
#include "plugins/clipboard/clip_source.h"
#include "plugins/clipboard/clipboard_backend.h"
#include "plugins/clipboard/clipboard_host.h"
#include "sdk/plugin_events.h"

namespace tolvane::clipboard {

class ClipboardMonitor {
  public:
    ClipboardMonitor() = default;
    ~ClipboardMonitor() = default;
    ClipboardMonitor(const ClipboardMonitor&) = delete;
    ClipboardMonitor& operator=(const ClipboardMonitor&) = delete;

    using ListEvent = PluginEventEntry<uint32_t, const ClipSource&, const ClipboardFormatList&>;
    using BitmapEvent = PluginEventEntry<uint32_t, const ClipSource&, const ByteBuffer&,
                                         const ClipboardFormatList&>;
    using TextEvent = PluginEventEntry<uint32_t, const ClipSource&, const std::u16string&,
                                       const ClipboardFormatList&>;
    using FilesEvent = PluginEventEntry<uint32_t, const ClipSource&, int32_t,
                                        const std::vector<std::u16string>&,
                                        const ClipboardFormatList&>;

    // UI thread. Listens to the backend's changes from now on; the monitor uses `backend` (also
    // for writing) and `sources` until it is installed again or destroyed.
    void Install(ClipboardBackend* backend, ClipSourceLookup* sources);
    // UI thread. Stops listening (waiting for a change being handled); writing back still works.
    void Uninstall();
    bool IsInstalled() const { return listening_.load(); }

    // The backend's thread: the owner of the change about to be read; its source is looked up
    // now, while the owner is surely there.
    void OnClipboardReading(uint32_t sequence, intptr_t owner);
    // The backend's thread: one change read. Ignored unless its sequence number is above the last
    // one taken. A content the owner did not give in time is dropped and the number kept, so the
    // next change is taken normally; one over the size cap is named to `leftOut`.
    void OnClipboardChange(const ClipboardChange& change);

    // Any thread but the UI thread: puts a copy of the list, with the exclusion marker, on the
    // clipboard and has the host press Ctrl+V in the source window. 1 pasted; 0 the clipboard
    // could not be written (nothing pressed; the caller may try again); -1 written, but the
    // source window was not confirmed in front, so no key was pressed.
    int32_t PasteToSourceWindow(const ClipboardFormatList& list, ClipboardHost& host);
    // Writes the list's formats that carry data through the host's UI thread: 1 written, 0 not.
    int32_t WriteClipboardFormats(const ClipboardFormatList& list, ClipboardHost& host);

    // The name of the format that marks content to skip; empty until installed.
    std::u16string ExclusionFormatName;
    // The sequence number of the last change taken (the backend's thread).
    uint32_t LastSequenceNumber = 0;
    // Told of each change left out for its size (the backend's thread); may be empty.
    std::function<void(uint32_t sequence)> leftOut;

    ListEvent excludedCopied{this};
    ListEvent htmlCopied{this};
    BitmapEvent bitmapCopied{this};
    TextEvent textCopied{this};
    FilesEvent filesCopied{this};
    ListEvent otherCopied{this};

  private:
    ClipboardBackend* backend_ = nullptr;
    ClipSourceLookup* sources_ = nullptr;
    std::atomic<bool> listening_{false};
    uint32_t readingSequence_ = 0;  // the backend's thread: the change whose source is below
    ClipSource readingSource_;
};

}  // namespace tolvane::clipboard
