/*
 * Keeps one process-wide notice receiver and posts typed notices with key-value payloads to it.
 * SetNoticeReceiver swaps the installed receiver under a mutex; every post copies the shared
 * pointer under that mutex and delivers outside it, so a receiver replaced meanwhile still lives
 * until its delivery ends. Notices that replace the list go as a ClearList and ResultsReady pair
 * through ReceiveTogether, while continuations and icons go singly. NoticeRecorder installs a
 * recording receiver for as long as it lives and lets callers read or wait for what arrived.
 */
#include "app/core/notice_channel.h"

#include <algorithm>
#include <chrono>

namespace tolvane {

namespace {

std::mutex receiverLock;
std::shared_ptr<NoticeReceiver> installedReceiver;

}  // namespace

// Returns the receiver that was installed before, so a caller can put it back; passing null leaves
// no receiver, and later posts are dropped.
std::shared_ptr<NoticeReceiver> SetNoticeReceiver(std::shared_ptr<NoticeReceiver> receiver) {
    std::lock_guard hold(receiverLock);
    std::swap(installedReceiver, receiver);
    return receiver;
}

// By default the batch is handed to Receive one by one, in order, moving each payload out.
void NoticeReceiver::ReceiveTogether(std::vector<PostedNotice> notices) {
    for (PostedNotice& notice : notices) Receive(notice.kind, std::move(notice.payload));
}

namespace {

std::shared_ptr<NoticeReceiver> InstalledReceiver() {
    std::lock_guard hold(receiverLock);
    return installedReceiver;
}

// ClearList and then ResultsReady, acted on together.
void PostListNotices(std::unique_ptr<KeyValueTable> results) {
    std::vector<PostedNotice> notices;
    notices.push_back({NoticeKind::ClearList, nullptr});
    notices.push_back({NoticeKind::ResultsReady, std::move(results)});
    // With no receiver installed, the notices and their payload are simply destroyed.
    if (const auto receiver = InstalledReceiver()) receiver->ReceiveTogether(std::move(notices));
}

}  // namespace

void PostNotice(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
    // Delivered outside the lock, so that a receiver may post or reinstall.
    if (const auto receiver = InstalledReceiver()) receiver->Receive(kind, std::move(payload));
}

void PostPopupNotice(std::u16string_view title, std::u16string_view content, int32_t messageType,
                     PopupClosing closing) {
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetText(u"标题", title);
    payload->SetText(u"内容", content);
    payload->SetInt(u"消息类型", messageType);
    payload->SetBool(u"自动关闭", closing == PopupClosing::ByItself);
    PostNotice(NoticeKind::Popup, std::move(payload));
}

namespace {

std::unique_ptr<KeyValueTable> ResultsPayload(int32_t count, int32_t scrollToTop,
                                              int64_t elapsedMs, int32_t serial) {
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetInt(u"成员数", count);
    // Any nonzero scrollToTop reads as true.
    payload->SetBool(u"回到顶部", scrollToTop != 0);
    payload->SetInt64(u"搜索耗时", elapsedMs);
    payload->SetInt64(u"搜索指纹", serial);
    return payload;
}

}  // namespace

void PostResultsNotice(int32_t count, int32_t scrollToTop, int64_t elapsedMs, int32_t serial) {
    PostListNotices(ResultsPayload(count, scrollToTop, elapsedMs, serial));
}

void PostFirstResultsNotice(int32_t count, int64_t elapsedMs, int32_t serial) {
    auto payload = ResultsPayload(count, 1, elapsedMs, serial);
    payload->SetBool(u"首屏", true);
    PostListNotices(std::move(payload));
}

// Posted alone, without ClearList, so the rows already shown stay and the new count follows them.
void PostMoreResultsNotice(int32_t count, int64_t elapsedMs, int32_t serial) {
    auto payload = ResultsPayload(count, 0, elapsedMs, serial);
    payload->SetBool(u"续接", true);
    PostNotice(NoticeKind::ResultsReady, std::move(payload));
}

void PostIconNotice(const ByteBuffer& icon, int32_t row, int32_t serial, int32_t id) {
    auto payload = std::make_unique<KeyValueTable>();
    payload->SetBytes(u"图标", icon);
    payload->SetInt(u"表项索引", row);
    payload->SetInt(u"搜索指纹", serial);
    payload->SetInt(u"记录索引", id);
    PostNotice(NoticeKind::RowIconReady, std::move(payload));
}

class NoticeRecorder::Receiver final : public NoticeReceiver {
  public:
    void Receive(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) override {
        std::lock_guard hold(lock);
        // Payloads become shared so that Notices() can hand out copies of the list while the
        // recorder keeps its own.
        notices.push_back({kind, std::shared_ptr<KeyValueTable>(std::move(payload))});
        arrived.notify_all();
    }

    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<Notice> notices;
};

NoticeRecorder::NoticeRecorder() : receiver_(std::make_shared<Receiver>()) {
    // The previous receiver is kept and put back by the destructor, so recorders restore correctly
    // only when they end in reverse order of their making.
    previous_ = SetNoticeReceiver(receiver_);
}

NoticeRecorder::~NoticeRecorder() {
    SetNoticeReceiver(std::move(previous_));
}

std::vector<NoticeRecorder::Notice> NoticeRecorder::Notices() const {
    std::lock_guard hold(receiver_->lock);
    return receiver_->notices;
}

size_t NoticeRecorder::Count(NoticeKind kind) const {
    std::lock_guard hold(receiver_->lock);
    return static_cast<size_t>(std::count_if(receiver_->notices.begin(), receiver_->notices.end(),
                                             [kind](const Notice& n) { return n.kind == kind; }));
}

bool NoticeRecorder::WaitFor(NoticeKind kind, size_t count, int timeoutMs) const {
    std::unique_lock hold(receiver_->lock);
    // Returns true as soon as at least count notices of the kind have arrived, false on timeout; a
    // count of zero is met at once.
    return receiver_->arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(
                   std::count_if(receiver_->notices.begin(), receiver_->notices.end(),
                                 [kind](const Notice& n) { return n.kind == kind; })) >= count;
    });
}

}  // namespace tolvane
