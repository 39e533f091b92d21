// A ClipboardWatch on QClipboard, for displays other than X11 (the offscreen platform of the
// tests, a session without X): it hears of changes through QClipboard and reads the content
// there, so its handlers run on the UI thread, and an owner that is slow to answer holds that
// thread up as long as Qt waits for it. On X11 the program uses the X11 watch
// (platform/x11/clipboard_watch.h), which never does.
//
// Start, Stop and destruction on the thread of the QGuiApplication. Not copyable.
#pragma once

#include <memory>

#include "platform/x11/clipboard_watch.h"

class QClipboard;
class QObject;

namespace tolvane::clipboard {

// The application's clipboard; null without a QGuiApplication.
QClipboard* AppClipboard();

class QtClipboardWatch final : public ClipboardWatch {
  public:
    QtClipboardWatch();
    ~QtClipboardWatch() override;
    QtClipboardWatch(const QtClipboardWatch&) = delete;
    QtClipboardWatch& operator=(const QtClipboardWatch&) = delete;

    bool Start(Handlers handlers) override;
    void Stop() override;

  private:
    void OnChanged();
    std::unique_ptr<QObject> listener_;  // lives while changes are listened to
    Handlers handlers_;
    uint64_t changes_ = 0;
};

}  // namespace tolvane::clipboard
