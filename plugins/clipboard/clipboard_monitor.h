// ClipboardMonitor: the clipboard history's only contact with the desktop's clipboard. Installed
// on the host's UI thread, it reads every change of the clipboard's content once, turns it into a
// ClipboardFormatList, tells what kind of content it is and fires exactly one of its six events.
// The other way, it puts a stored list back on the clipboard, marked so that the change is not
// recorded again, and has the host press Ctrl+V in the source window.
//
// Events (handler(object, monitor, tag, sequence, source, ...)), fired on the UI thread; the
// list and the payloads are valid during the call only:
//   excludedCopied (list)  htmlCopied (list)  bitmapCopied (BMP file, list)  textCopied (text,
//   list)  filesCopied (is-copy 1/0, paths, list)  otherCopied (list)
//
// Install, Uninstall and OnClipboardUpdate run on the UI thread; PasteToSourceWindow and
// WriteClipboardFormats on any other thread (they reach the clipboard through the host's UI-thread
// call). Not copyable.
#pragma once

#include <cstdint>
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
    // UI thread. Stops listening; writing back still works.
    void Uninstall();
    bool IsInstalled() const { return listening_; }

    // UI thread: one change. Reads the content unless its sequence number is not above the last
    // one read; a content that cannot be read is dropped and the number kept, so the next change
    // is read normally.
    void OnClipboardUpdate();

    // Any thread but the UI thread: puts a copy of the list, with the exclusion marker, on the
    // clipboard and has the host press Ctrl+V in the source window. 1 pasted; 0 the clipboard
    // could not be written (nothing pressed; the caller may try again); -1 written, but the
    // source window was not confirmed in front, so no key was pressed.
    int32_t PasteToSourceWindow(const ClipboardFormatList& list, ClipboardHost& host);
    // Writes the list's formats that carry data through the host's UI thread: 1 written, 0 not.
    int32_t WriteClipboardFormats(const ClipboardFormatList& list, ClipboardHost& host);

    // The name of the format that marks content to skip; empty until installed.
    std::u16string ExclusionFormatName;
    // The sequence number of the last change read (UI thread only).
    uint32_t LastSequenceNumber = 0;

    ListEvent excludedCopied{this};
    ListEvent htmlCopied{this};
    BitmapEvent bitmapCopied{this};
    TextEvent textCopied{this};
    FilesEvent filesCopied{this};
    ListEvent otherCopied{this};

  private:
    ClipboardBackend* backend_ = nullptr;
    ClipSourceLookup* sources_ = nullptr;
    bool listening_ = false;
};

}  // namespace tolvane::clipboard
