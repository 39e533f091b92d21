/*
 * Turns the backend's clipboard changes into typed events. Install hands the backend two handlers:
 * the reading one notes the owner's source before the owner is asked, and the change one filters
 * by sequence number and outcome, classifies the format list and fires the event of its kind.
 * Writes and pastes go back through the backend on the host's UI thread.
 */
#include "plugins/clipboard/clipboard_monitor.h"

#include <cstdio>

namespace tolvane::clipboard {

void ClipboardMonitor::Install(ClipboardBackend* backend, ClipSourceLookup* sources) {
    // This stops the previous backend's handlers first, so two backends never feed the same
    // monitor.
    Uninstall();
    ExclusionFormatName = kExclusionFormatName;
    backend_ = backend;
    sources_ = sources;
    if (backend_ == nullptr) return;
    // This is set before SetHandlers, so a change delivered at once is not dropped by the
    // listening_ check.
    listening_ = true;
    ClipboardBackend::Handlers handlers;
    handlers.reading = [this](uint32_t sequence, intptr_t owner) {
        OnClipboardReading(sequence, owner);
    };
    handlers.changed = [this](const ClipboardChange& change) { OnClipboardChange(change); };
    backend_->SetHandlers(std::move(handlers));
}

void ClipboardMonitor::Uninstall() {
    // The exchange lets only the first caller stop the handlers; a second Uninstall, such as one
    // from both the window's destruction and the unload, does nothing.
    if (listening_.exchange(false) && backend_ != nullptr) backend_->SetHandlers({});
}

void ClipboardMonitor::OnClipboardReading(uint32_t sequence, intptr_t owner) {
    readingSequence_ = sequence;
    // This is kept until the change of the same number arrives. Without a lookup, the default
    // source (window 0, unknown program) is used.
    readingSource_ = sources_ != nullptr ? sources_->SourceOf(owner) : ClipSource{};
}

void ClipboardMonitor::OnClipboardChange(const ClipboardChange& change) {
    // This drops stale or repeated numbers: with LastSequenceNumber at 12, a change numbered 12 or
    // 10 is ignored.
    if (!listening_.load() || change.sequence <= LastSequenceNumber) return;
    const uint32_t sequence = change.sequence;
    if (change.outcome == ClipboardChange::Outcome::Unreadable) {
        std::string type = change.failedType.substr(0, 200);
        for (char& c : type) {
            if (c < 0x20 || c > 0x7E) c = '?';  // the owner names it: no terminal controls
        }
        std::fprintf(stderr, "clipboard: the owner did not give \"%s\" in time; not recorded\n",
                     type.c_str());
        return;
    }
    // An unreadable change has returned above without moving this, so it does not count as seen.
    LastSequenceNumber = sequence;
    if (change.outcome == ClipboardChange::Outcome::TooLarge) {
        if (leftOut) leftOut(sequence);
        return;
    }
    // Coalescing can skip numbers, so the noted source is used only when it was taken for this
    // very change: reading 8 followed by change 8 keeps it, while a noted 7 with change 8 falls
    // back to the default.
    const ClipSource source = readingSequence_ == sequence ? readingSource_ : ClipSource{};

    const ClipboardFormatList list = FormatListFromMime(change.content);
    const ClipClassification clip = ClassifyFormats(list, ExclusionFormatName);
    switch (clip.kind) {
        case ClipKind::Excluded: excludedCopied.Fire(sequence, source, list); break;
        case ClipKind::Html: htmlCopied.Fire(sequence, source, list); break;
        case ClipKind::Files:
            filesCopied.Fire(sequence, source, clip.isCopy, clip.files, list);
            break;
        case ClipKind::NoReport: break;
        case ClipKind::Bitmap: bitmapCopied.Fire(sequence, source, clip.bmp, list); break;
        case ClipKind::Text: textCopied.Fire(sequence, source, clip.text, list); break;
        case ClipKind::Other: otherCopied.Fire(sequence, source, list); break;
    }
}

int32_t ClipboardMonitor::WriteClipboardFormats(const ClipboardFormatList& list,
                                                ClipboardHost& host) {
    const MimeContent content = MimeFromFormatList(list);
    bool written = false;
    // The conversion happens on the calling thread and only Write runs on the UI thread; a refused
    // call leaves `written` false.
    const bool ran = host.RunOnUiThread([&] { written = backend_ != nullptr && backend_->Write(content); });
    return ran && written ? 1 : 0;
}

int32_t ClipboardMonitor::PasteToSourceWindow(const ClipboardFormatList& list,
                                              ClipboardHost& host) {
    ClipboardFormatList copy;
    // The copy goes through the binary form, so marking it excluded leaves the caller's list
    // untouched. The mark makes the monitor classify this write as excluded, and the app binds no
    // handler to that.
    copy.FromBinary(list.ToBinary());
    MarkClipboardExcluded(copy);
    if (WriteClipboardFormats(copy, host) == 0) return 0;
    // 0 means nothing was written; -1 means the content was written but the keys were not sent.
    return host.PasteIntoSource() == 1 ? 1 : -1;
}

}  // namespace tolvane::clipboard
