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

namespace tolvane {
namespace {

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

MessageAnswer ShowOnUiThread(const MessageBoxRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ToQString(request.caption));
    box.setText(ToQString(request.text));
    switch (request.icon) {
        case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MessageIcon::None: break;
    }
    switch (request.buttons) {
        case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MessageButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        default: break;
    }
    // Closing the box without a button answers the way its last button would.
    if (request.buttons == MessageButtons::YesNo) return MessageAnswer::No;
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return MessageAnswer::Cancel;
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
