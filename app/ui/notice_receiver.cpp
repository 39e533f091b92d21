#include "app/ui/notice_receiver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace tolvane {
namespace {

const QEvent::Type kNoticeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One queued notice; the payload goes with the event and is released with it.
class NoticeEvent final : public QEvent {
  public:
    NoticeEvent(NoticeKind kind, std::unique_ptr<KeyValueTable> payload)
        : QEvent(kNoticeEvent), kind(kind), payload(std::move(payload)) {}

    NoticeKind kind;
    std::unique_ptr<KeyValueTable> payload;
};

}  // namespace

class WindowNoticeReceiver::Target final : public QObject {
  public:
    explicit Target(Handler handler) : handler_(std::move(handler)) {}

    bool event(QEvent* event) override {
        if (event->type() != kNoticeEvent) return QObject::event(event);
        auto* notice = static_cast<NoticeEvent*>(event);
        if (handler_) handler_(notice->kind, std::move(notice->payload));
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
    std::lock_guard hold(lock_);
    if (!target_) return;  // the payload is released here
    QCoreApplication::postEvent(target_.get(), new NoticeEvent(kind, std::move(payload)));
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
