/*
 * Keeps the single desktop session the program uses, behind a mutex, and builds the X11 one.
 * X11DesktopSession owns an X11Desktop and forwards each window request to it, turning the
 * intptr_t handles into X11 window ids. Installing also hands the session to SetDesktopWindows, so
 * the plug-in host reaches the same object. A paste whose keys read PRIMARY first copies the
 * clipboard text there on the UI thread.
 */
#include "app/ui/desktop_session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <mutex>

#include "platform/text_codec.h"
#include "platform/x11/process_image.h"
#include "platform/x11/x11_desktop.h"
#include "uikit/ui_thread.h"

namespace tolvane {
namespace {

// Guards g_session only; readers get a shared_ptr copy, so a session removed by
// InstallDesktopSession(nullptr) lives on while any caller still holds it.
std::mutex g_lock;
std::shared_ptr<DesktopSession> g_session;

// Puts the clipboard's text into the PRIMARY selection (owned by this program, on the UI thread);
// false when the clipboard holds no text or the UI loop has ended.
bool CopyClipboardTextToPrimary() {
    // Stays false unless the lambda runs to its end: no selection support, an empty clipboard or a
    // lambda that never runs all give false.
    bool copied = false;
    RunOnUiThread([&copied] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Without selection support there is no PRIMARY to fill, so the paste is refused rather
        // than sending keys that would paste whatever PRIMARY held before.
        if (clipboard == nullptr || !clipboard->supportsSelection()) return;
        const QString text = clipboard->text(QClipboard::Clipboard);
        if (text.isEmpty()) return;
        clipboard->setText(text, QClipboard::Selection);
        copied = true;
    });
    return copied;
}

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
    bool SendPasteKeys(intptr_t window) override {
        const PasteChord keys = desktop_->PasteChordOf(static_cast<X11WindowId>(window));
        // Those keys paste the PRIMARY selection: it gets the clipboard's text first.
        if (keys == PasteChord::ShiftInsert && !CopyClipboardTextToPrimary()) return false;
        return desktop_->SendPasteChord(keys);
    }
    bool CopyFocusedSelection(intptr_t window, int32_t timeoutMs, std::u16string& text) override {
        // The copy keys come from the same paste keys the window takes, so a terminal copies with
        // Ctrl+Shift+C and never gets a Ctrl+C that would interrupt its program.
        const PasteChord keys = desktop_->PasteChordOf(static_cast<X11WindowId>(window));
        return desktop_->CopySelection(CopyChordFor(keys), timeoutMs, text);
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
    // The plug-in host is handed the session outside g_lock; only the stored pointer is under the
    // lock.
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
    // With no reachable display this gives null, which InstallMiddleButtonWatch reports as a
    // failure to start.
    if (!desktop) return nullptr;
    return std::make_shared<X11DesktopSession>(std::move(desktop));
}

}  // namespace tolvane
