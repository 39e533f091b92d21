#include "app/ui/notice_receiver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace tolvane {
namespace {

const QEvent::Type kNoticeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Queued notices, handled in one go; the payloads go with the event and are released with it.
class NoticeEvent final : public QEvent {
  public:
    explicit NoticeEvent(std::vector<PostedNotice> notices)
        : QEvent(kNoticeEvent), notices(std::move(notices)) {}

    std::vector<PostedNotice> notices;
};

}  // namespace

class WindowNoticeReceiver::Target final : public QObject {
  public:
    explicit Target(Handler handler) : handler_(std::move(handler)) {}

    bool event(QEvent* event) override {
        if (event->type() != kNoticeEvent) return QObject::event(event);
        if (!handler_) return true;
        for (PostedNotice& notice : static_cast<NoticeEvent*>(event)->notices)
            handler_(notice.kind, std::move(notice.payload));
        return true;
    }

  private:
    Handler handler_;
};

WindowNoticeReceiver::WindowNoticeReceiver(Handler handler)
    : target_(std::make_unique<Target>(std::move(handler))) {}

WindowNoticeReceiver::~WindowNoticeReceiver() {
    Detach();
}

void WindowNoticeReceiver::Receive(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
    std::vector<PostedNotice> notices;
    notices.push_back({kind, std::move(payload)});
    ReceiveTogether(std::move(notices));
}

void WindowNoticeReceiver::ReceiveTogether(std::vector<PostedNotice> notices) {
    std::lock_guard hold(lock_);
    if (!target_) return;  // the payloads are released here
    // One event: the UI thread acts on all of them before it draws anything.
    QCoreApplication::postEvent(target_.get(), new NoticeEvent(std::move(notices)));
}

void WindowNoticeReceiver::Detach() {
    std::unique_ptr<Target> target;
    {
        std::lock_guard hold(lock_);
        target = std::move(target_);
    }
    // Deleting the target drops the events still queued to it, and their payloads.
}

}  // namespace tolvane
