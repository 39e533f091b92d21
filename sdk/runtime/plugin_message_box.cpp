// Message boxes of a plug-in. Each plug-in library has its own copy of the message-box service
// (platform/message_box.h), whose default only writes to standard error. This file, part of every
// plug-in, installs a service when the library loads that shows the boxes in the host's window:
// directly on the host's UI thread, and from other threads through the host's own UI-thread call
// (host function 503), which the host refuses once its loop has ended, so a plug-in thread never
// waits for a loop that will not run again.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <memory>

#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "sdk/host_calls.h"
#include "platform/plain_text.h"

namespace tolvane {
namespace {

MessageAnswer ShowOnUiThread(const MessageBoxRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    SetUpMessageBox(box, request);
    return MessageBoxAnswer(box.exec(), request.buttons);
}

struct UiCall {
    const MessageBoxRequest* request;
    MessageAnswer answer;
};

extern "C" intptr_t ShowFromHostCall(intptr_t argument) {
    auto* call = reinterpret_cast<UiCall*>(argument);
    call->answer = ShowOnUiThread(*call->request);
    return 1;
}

class HostWindowMessageBox final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app != nullptr && QThread::currentThread() == app->thread()) {
            return ShowOnUiThread(request);
        }
        if (app != nullptr) {
            UiCall call{&request, DefaultAnswer(request.buttons)};
            if (host::CallOnUiThread(ShowFromHostCall, reinterpret_cast<intptr_t>(&call)) == 1) {
                return call.answer;
            }
        }
        const std::string line =
            Utf16ToUtf8(request.caption) + " " + Utf16ToUtf8(request.text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return DefaultAnswer(request.buttons);
    }
};

const bool g_installed = [] {
    SetMessageBoxService(std::make_shared<HostWindowMessageBox>());
    return true;
}();

}  // namespace
}  // namespace tolvane
