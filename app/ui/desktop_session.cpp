#include "app/ui/desktop_session.h"

#include <mutex>

#include "platform/text_codec.h"
#include "platform/x11/process_image.h"
#include "platform/x11/x11_desktop.h"

namespace tolvane {
namespace {

std::mutex g_lock;
std::shared_ptr<DesktopSession> g_session;

class X11DesktopSession final : public DesktopSession {
  public:
    explicit X11DesktopSession(std::unique_ptr<X11Desktop> desktop)
        : desktop_(std::move(desktop)) {}

    intptr_t ForegroundWindow() override {
        return static_cast<intptr_t>(desktop_->ActiveWindow());
    }
    void RequestActivation(intptr_t window) override {
        desktop_->RequestActivation(static_cast<X11WindowId>(window));
    }
    bool SendPasteKeys() override { return desktop_->SendControlKey('v'); }
    bool CopyFocusedSelection(int32_t timeoutMs, std::u16string& text) override {
        return desktop_->CopySelection(timeoutMs, text);
    }
    int64_t WindowProcessId(intptr_t window) override {
        return desktop_->WindowProcessId(static_cast<X11WindowId>(window));
    }
    std::u16string ProcessImagePath(int64_t processId) override {
        return Utf8ToUtf16(tolvane::ProcessImagePath(processId));
    }

  private:
    std::unique_ptr<X11Desktop> desktop_;
};

}  // namespace

void InstallDesktopSession(std::shared_ptr<DesktopSession> session) {
    SetDesktopWindows(session);
    std::lock_guard<std::mutex> hold(g_lock);
    g_session = std::move(session);
}

std::shared_ptr<DesktopSession> CurrentDesktopSession() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_session;
}

std::shared_ptr<DesktopSession> OpenX11DesktopSession() {
    std::unique_ptr<X11Desktop> desktop = X11Desktop::Open();
    if (!desktop) return nullptr;
    return std::make_shared<X11DesktopSession>(std::move(desktop));
}

}  // namespace tolvane
