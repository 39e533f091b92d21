// WindowNoticeReceiver: the window's end of the notice channel (app/core/notice_channel.h).
// Receive may be called on any thread; it queues the notice, with its payload, to the UI thread,
// where the handler gets both; notices received together reach the handler within one event of
// the UI thread, so nothing is drawn between them. Notices queued when the receiver is detached or destroyed are
// dropped with their payloads.
//
// Construct, detach and destroy on the UI thread; Receive is thread-safe. Not copyable.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/core/notice_channel.h"

class QObject;

namespace tolvane {

class WindowNoticeReceiver final : public NoticeReceiver {
  public:
    using Handler = std::function<void(NoticeKind kind, std::unique_ptr<KeyValueTable> payload)>;

    explicit WindowNoticeReceiver(Handler handler);
    ~WindowNoticeReceiver() override;
    WindowNoticeReceiver(const WindowNoticeReceiver&) = delete;
    WindowNoticeReceiver& operator=(const WindowNoticeReceiver&) = delete;

    void Receive(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) override;
    void ReceiveTogether(std::vector<PostedNotice> notices) override;

    // Drops every later notice and those still queued.
    void Detach();

  private:
    class Target;

    std::mutex lock_;
    std::unique_ptr<Target> target_;  // lives on the UI thread; null once detached
};

}  // namespace tolvane
