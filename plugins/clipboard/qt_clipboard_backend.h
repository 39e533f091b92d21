// The clipboard backend on QClipboard (the desktop's CLIPBOARD selection). Reading asks the owner
// for each of its types once; what Qt offers under several names comes once: any text as UTF-8
// "text/plain;charset=utf-8", any image as one "image/bmp". The X11 bookkeeping targets and the
// legacy names of text and images are left out.
//
// Create, use and destroy it on the thread of the QGuiApplication (the host's UI thread).
// Not copyable.
#pragma once

#include <memory>

#include "plugins/clipboard/clipboard_backend.h"

class QObject;

namespace tolvane::clipboard {

class QtClipboardBackend final : public ClipboardBackend {
  public:
    QtClipboardBackend();
    ~QtClipboardBackend() override;
    QtClipboardBackend(const QtClipboardBackend&) = delete;
    QtClipboardBackend& operator=(const QtClipboardBackend&) = delete;

    void SetChangeHandler(std::function<void()> changed) override;
    uint32_t SequenceNumber() override { return sequence_; }
    bool Read(MimeContent& content) override;
    bool Write(const MimeContent& content) override;

  private:
    std::unique_ptr<QObject> listener_;  // lives while changes are listened to
    std::function<void()> changed_;
    uint32_t sequence_ = 0;
};

}  // namespace tolvane::clipboard
