/*
 * Adapts the desktop's clipboard watch to the ClipboardBackend interface and writes through
 * QClipboard. SetHandlers restarts the watch with callbacks that pass each owner to the reading
 * handler and turn each read into a ClipboardChange for the changed handler. Write builds a
 * QMimeData from the MIME parts.
 */
#include "plugins/clipboard/desktop_clipboard_backend.h"

#include <cstdio>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "plugins/clipboard/qt_clipboard_watch.h"
#include "plugins/clipboard/selection_content.h"

namespace tolvane::clipboard {
namespace {

// Maps the watch's outcome: no answer in time becomes Unreadable and TooLarge stays TooLarge. A
// read whose parts MimeFromSelection cannot convert is also reported as TooLarge, with its content
// cleared.
ClipboardChange ChangeOf(SelectionContent&& read) {
    ClipboardChange change;
    // The watch counts changes in 64 bits; only the low 32 bits are kept.
    change.sequence = static_cast<uint32_t>(read.change);
    change.failedType = std::move(read.failedType);
    switch (read.outcome) {
        case SelectionContent::Outcome::Unanswered:
            change.outcome = ClipboardChange::Outcome::Unreadable;
            break;
        case SelectionContent::Outcome::TooLarge:
            change.outcome = ClipboardChange::Outcome::TooLarge;
            break;
        case SelectionContent::Outcome::Read:
            if (!MimeFromSelection(read.parts, change.content)) {
                change.outcome = ClipboardChange::Outcome::TooLarge;
                change.content.clear();
            }
            break;
    }
    return change;
}

}  // namespace

DesktopClipboardBackend::DesktopClipboardBackend(std::unique_ptr<ClipboardWatch> watch)
    : watch_(std::move(watch)) {}

// Empty handlers stop the watch, so its thread no longer calls the lambdas that capture this.
DesktopClipboardBackend::~DesktopClipboardBackend() { SetHandlers({}); }

void DesktopClipboardBackend::SetHandlers(Handlers handlers) {
    if (watch_ == nullptr) return;
    // Stopped before handlers_ is replaced, because the watch's thread reads handlers_ while it
    // runs.
    watch_->Stop();
    handlers_ = std::move(handlers);
    // Without a changed handler the watch stays stopped.
    if (!handlers_.changed) return;
    ClipboardWatch::Handlers watching;
    watching.reading = [this](uint64_t change, uint64_t owner) {
        // The reading handler is optional; a missing one simply skips the owner.
        if (handlers_.reading) {
            handlers_.reading(static_cast<uint32_t>(change), static_cast<intptr_t>(owner));
        }
    };
    watching.choose = ChooseClipboardTypes;
    watching.read = [this](SelectionContent&& read) {
        handlers_.changed(ChangeOf(std::move(read)));
    };
    // Without the watch (no XFixes, no thread) the history records nothing: said once.
    if (!watch_->Start(std::move(watching)))
        std::fprintf(stderr, "Tolvane: the clipboard history cannot watch the clipboard\n");
}

// Text parts are set as text. BMP parts are decoded and set as image data, or dropped if they do
// not decode. Any other part is kept as raw bytes under its type. Only a missing clipboard makes
// it return false.
bool DesktopClipboardBackend::Write(const MimeContent& content) {
    QClipboard* clipboard = AppClipboard();
    if (clipboard == nullptr) return false;
    auto data = std::make_unique<QMimeData>();
    for (const MimePart& part : content) {
        const QByteArray bytes(reinterpret_cast<const char*>(part.bytes.data()),
                               static_cast<qsizetype>(part.bytes.size()));
        if (part.type == kWriteTextType) {
            data->setText(QString::fromUtf8(bytes));
        } else if (part.type == kBmpType) {
            const QImage image = QImage::fromData(bytes, "BMP");
            if (!image.isNull()) data->setImageData(image);
        } else {
            data->setData(QString::fromStdString(part.type), bytes);
        }
    }
    // QClipboard takes ownership of the QMimeData.
    clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    return true;
}

}  // namespace tolvane::clipboard
