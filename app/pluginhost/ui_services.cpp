/*
 * Implements the host functions that reach the window, and the host's byte buffers. The window
 * functions fetch the current HostWindow with CurrentHostWindow and do their work in a lambda
 * passed to OnHostWindow. The lambda writes its result into locals captured by reference, and
 * these are read after OnHostWindow returns. A buffer from GetFileIconPng belongs to the plug-in:
 * GetBufferSize and CopyBufferBytes read it, and ReleaseObject deletes it, so it must be the last
 * call made on that buffer.
 */
#include "app/pluginhost/ui_services.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/icons/desktop_icons.h"
#include "app/pluginhost/host_window.h"
#include "uikit/ui_thread.h"
#include "util/text_helpers.h"

namespace tolvane {

extern "C" {

intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle) {
    // Parts outside 1 to 6 give 0 before any window is looked up.
    if (part < 1 || part > 6) return 0;
    const std::shared_ptr<HostWindow> window = CurrentHostWindow();
    // The shared_ptr keeps the window alive for the call; without a window the result is 0.
    return window ? window->GetUiHandle(part, wantKitHandle) : 0;
}

int32_t AddContextMenuItem(void* menu, MenuItemCallback callback, int32_t parentId,
                           const char16_t* caption, int32_t flags, const uint8_t* icon,
                           int32_t iconSize) {
    // A null icon or a size of 0 or less leaves the span empty; an iconSize of 10 spans 10 bytes
    // from icon.
    std::span<const uint8_t> bytes;
    if (icon != nullptr && iconSize > 0) bytes = {icon, static_cast<size_t>(iconSize)};
    // Stays 0 when the lambda does not run, so a refused call reports no item.
    int32_t id = 0;
    OnHostWindow(CurrentHostWindow(), [&](HostWindow& window) {
        id = window.ResultMenuAddItem(menu, callback, parentId, TextOrEmpty(caption), flags, bytes);
    });
    return id;
}

void PostNotification(int32_t inWindow, const char16_t* title, const char16_t* content,
                      int32_t messageType, NotificationClickCallback onClick,
                      const char16_t* userText, int32_t closeButton, int32_t autoClose) {
    // The texts are copied before the call crosses threads: the caller's may be temporaries.
    const std::u16string titleText(TextOrEmpty(title));
    const std::u16string contentText(TextOrEmpty(content));
    const std::u16string user(TextOrEmpty(userText));
    OnHostWindow(CurrentHostWindow(), [&](HostWindow& window) {
        window.ShowNotificationPopup(inWindow != 0, titleText, contentText, messageType, onClick,
                                     user, closeButton != 0, autoClose != 0);
    });
}

int32_t ShowInputDialog(const char16_t* title, const char16_t* prompt, const char16_t* initialText,
                        char16_t* buffer, int32_t length) {
    // Stays false when the call is refused, so the function returns 0 and writes nothing.
    bool confirmed = false;
    std::u16string entry;
    OnHostWindow(CurrentHostWindow(), [&](HostWindow& window) {
        confirmed = window.ShowInputBox(TextOrEmpty(title), TextOrEmpty(prompt), TextOrEmpty(initialText), entry);
    });
    if (!confirmed) return 0;
    // The buffer holds length + 1 units, as the protocol says: the text, cut to length units,
    // always ends with its NUL.
    if (buffer != nullptr && length >= 0) {
        // With length 3 and the entry "abcdef", count is 3: the buffer gets "abc" and a NUL at
        // index 3, four units in all. A length of 0 writes only the NUL.
        const size_t count = std::min(static_cast<size_t>(length), entry.size());
        entry.copy(buffer, count);
        buffer[count] = u'\0';
    }
    return 1;
}

intptr_t ShowMainWindow(int32_t showCommand) {
    OnHostWindow(CurrentHostWindow(),
                 [&](HostWindow& window) { window.ShowMainWindow(showCommand); });
    return 0;
}

intptr_t CallOnUiThread(UiThreadCall function, intptr_t argument) {
    if (function == nullptr) return 0;
    // A null function is refused here; otherwise XC_CallUiThread's result is returned as it is.
    return XC_CallUiThread(function, argument);
}

intptr_t SubmitSearchText(const char16_t* text) {
    // The text is copied before OnHostWindow runs the lambda, so the lambda never reads the
    // caller's pointer.
    const std::u16string copy(TextOrEmpty(text));
    OnHostWindow(CurrentHostWindow(), [&](HostWindow& window) { window.SetSearchText(copy); });
    return 0;
}

int32_t GetBufferSize(void* hostBuffer) {
    if (hostBuffer == nullptr) return 0;
    return static_cast<int32_t>(static_cast<const HostBuffer*>(hostBuffer)->bytes.size());
}

int32_t CopyBufferBytes(void* hostBuffer, uint8_t* destination, int32_t length) {
    if (hostBuffer == nullptr || destination == nullptr || length <= 0) return 0;
    const std::vector<uint8_t>& bytes = static_cast<const HostBuffer*>(hostBuffer)->bytes;
    if (bytes.empty()) return 0;
    // The whole length is zeroed first: with length 8 and 5 bytes, bytes 5 to 7 read 0 and 5 is
    // returned.
    std::memset(destination, 0, static_cast<size_t>(length));
    const size_t count = std::min(static_cast<size_t>(length), bytes.size());
    std::memcpy(destination, bytes.data(), count);
    return static_cast<int32_t>(count);
}

int32_t ReleaseObject(void* hostBuffer) {
    if (hostBuffer == nullptr) return 0;
    // The unique_ptr deletes the buffer when the function returns; the pointer must have come from
    // GetFileIconPng and must not be used again.
    std::unique_ptr<HostBuffer> owned(static_cast<HostBuffer*>(hostBuffer));
    return 1;
}

void* GetFileIconPng(const char16_t* path) {
    if (path == nullptr) return nullptr;
    // Owned by a unique_ptr until release, so the buffer is freed if 取文件图标 throws.
    auto buffer = std::make_unique<HostBuffer>();
    buffer->bytes = 取文件图标(std::u16string_view(path));
    return buffer.release();  // the plug-in owns it until ReleaseObject
}

}  // extern "C"

}  // namespace tolvane
