/*
 * Holds one process-wide message-box service behind a mutex, gives the default answers of each
 * button set, and provides the recorder that tests swap in. ShowMessageBox fetches the current
 * service under the lock and calls it outside the lock. When no service is installed, or null was
 * installed, a service writing to standard error is made on first use. MessageBoxRecorder installs
 * its own service when built and puts the previous one back when destroyed.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <optional>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

class StderrMessageBox final : public MessageBoxService {
  public:
    // Writes caption and text, converted to UTF-8, as one line and answers at once, so nothing
    // waits for input.
    MessageAnswer Show(const MessageBoxRequest& request) override {
        const std::string line =
            Utf16ToUtf8(request.caption) + " " + Utf16ToUtf8(request.text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return DefaultAnswer(request);
    }
};

std::mutex g_serviceLock;
std::shared_ptr<MessageBoxService> g_service;

// A copy of the shared pointer is returned, so the service stays alive through Show even if
// another thread replaces it meanwhile.
std::shared_ptr<MessageBoxService> CurrentService() {
    std::lock_guard lock(g_serviceLock);
    if (!g_service) g_service = std::make_shared<StderrMessageBox>();
    return g_service;
}

}  // namespace

// For example YesNoCancel gives Yes and OkCancel gives Ok.
MessageAnswer DefaultAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Yes;
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            break;
    }
    return MessageAnswer::Ok;
}

MessageAnswer DefaultAnswer(const MessageBoxRequest& request) {
    // Unprompted boxes get the answer that does nothing: No for YesNo, Cancel for OkCancel and
    // YesNoCancel, Ok for Ok.
    if (!request.unprompted) return DefaultAnswer(request.buttons);
    switch (request.buttons) {
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::Ok:
            break;
    }
    return MessageAnswer::Ok;
}

std::shared_ptr<MessageBoxService> SetMessageBoxService(
    std::shared_ptr<MessageBoxService> service) {
    std::lock_guard lock(g_serviceLock);
    // previous is null when nothing was installed and no box has been shown yet, since the
    // standard-error service is made only on first use.
    auto previous = std::move(g_service);
    g_service = std::move(service);
    return previous;
}

MessageAnswer ShowMessageBox(std::u16string caption, std::u16string text, MessageIcon icon,
                             MessageButtons buttons) {
    return ShowMessageBox(MessageBoxRequest{std::move(caption), std::move(text), icon, buttons});
}

MessageAnswer ShowMessageBox(MessageBoxRequest request) {
    // Called without the registry lock held: a dialog may run for as long as the user likes.
    return CurrentService()->Show(request);
}

class MessageBoxRecorder::Service final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        // The recorder's accessors take the same mutex, so requests from other threads and reads
        // from the test never overlap.
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return answer.value_or(DefaultAnswer(request));
    }
    mutable std::mutex mutex;
    std::vector<MessageBoxRequest> requests;
    std::optional<MessageAnswer> answer;
};

MessageBoxRecorder::MessageBoxRecorder() : service_(std::make_shared<Service>()) {
    // Recorders nest: each keeps the service it replaced, so they must be destroyed in the reverse
    // order of their construction for each to restore the one before it.
    previous_ = SetMessageBoxService(service_);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxService(std::move(previous_));
}

void MessageBoxRecorder::SetAnswer(MessageAnswer answer) {
    std::lock_guard lock(service_->mutex);
    service_->answer = answer;
}

std::vector<MessageBoxRequest> MessageBoxRecorder::Requests() const {
    std::lock_guard lock(service_->mutex);
    // Returns a copy taken under the lock.
    return service_->requests;
}

size_t MessageBoxRecorder::Count() const {
    std::lock_guard lock(service_->mutex);
    return service_->requests.size();
}

void MessageBoxRecorder::Clear() {
    std::lock_guard lock(service_->mutex);
    service_->requests.clear();
}

}  // namespace tolvane
