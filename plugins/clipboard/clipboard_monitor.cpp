#include "plugins/clipboard/clipboard_monitor.h"

namespace tolvane::clipboard {

void ClipboardMonitor::Install(ClipboardBackend* backend, ClipSourceLookup* sources) {
    Uninstall();
    ExclusionFormatName = kExclusionFormatName;
    backend_ = backend;
    sources_ = sources;
    if (backend_ == nullptr) return;
    backend_->SetChangeHandler([this] { OnClipboardUpdate(); });
    listening_ = true;
}

void ClipboardMonitor::Uninstall() {
    if (listening_ && backend_ != nullptr) backend_->SetChangeHandler({});
    listening_ = false;
}

void ClipboardMonitor::OnClipboardUpdate() {
    if (!listening_ || backend_ == nullptr) return;
    const uint32_t sequence = backend_->SequenceNumber();
    if (sequence <= LastSequenceNumber) return;
    // The owner first: a program that serves only a few requests may be gone once the content
    // has been read.
    const ClipSource source = sources_ != nullptr ? sources_->CurrentSource() : ClipSource{};
    MimeContent content;
    if (!backend_->Read(content)) return;
    LastSequenceNumber = sequence;

    const ClipboardFormatList list = FormatListFromMime(content);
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
    const bool ran = host.RunOnUiThread([&] { written = backend_ != nullptr && backend_->Write(content); });
    return ran && written ? 1 : 0;
}

int32_t ClipboardMonitor::PasteToSourceWindow(const ClipboardFormatList& list,
                                              ClipboardHost& host) {
    ClipboardFormatList copy;
    copy.FromBinary(list.ToBinary());
    MarkClipboardExcluded(copy);
    if (WriteClipboardFormats(copy, host) == 0) return 0;
    return host.PasteIntoSource() == 1 ? 1 : -1;
}

}  // namespace tolvane::clipboard
