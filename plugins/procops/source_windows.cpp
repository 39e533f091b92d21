/*
 * Reads and changes the source window's keep-above state and title over XCB. Each exported
 * function builds its own Display, which connects to the default display, finds the root of the
 * default screen and disconnects when the function returns, so no connection or atom is shared
 * between calls. Id turns the 64-bit id into an X window id, giving 0 for any id that does not
 * fit, and every function treats 0 as no window. Requests that change state are sent checked and
 * awaited before the connection closes.
 */
#include "plugins/procops/source_windows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_codec.h"

namespace tolvane::procops::SourceWindows {

namespace {

// One connection to the display for one call; errors come back as replies, never as a handler
// that could end the process. Not copyable.
class Display {
  public:
    // xcb_connect returns a connection object even when connecting fails; the error is read from
    // that object, and root_ stays 0, so usable() reports false.
    Display() : connection_(xcb_connect(nullptr, &screenNumber_)) {
        if (xcb_connection_has_error(connection_) != 0) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // Steps to the screen that xcb_connect chose; for example, DISPLAY=:0.1 gives screen 1 and
        // one step. A screen number past the end leaves root_ at 0.
        for (int i = 0; i < screenNumber_ && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0) root_ = screens.data->root;
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool usable() const { return root_ != 0; }
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // Passing 0 for only_if_exists lets the server create a missing atom; a failed request gives
    // XCB_ATOM_NONE.
    xcb_atom_t Atom(const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr), &free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The window counts as existing when the server answers the attributes request; for a
    // destroyed window the reply is null.
    bool Exists(xcb_window_t window) {
        if (window == 0) return false;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> reply(
            xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr),
            &free);
        return reply != nullptr;
    }

    // The property's bytes when it has the type; empty otherwise.
    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        // Reads from offset 0, at most 1 << 20 32-bit units (4 MiB), without deleting the
        // property; a missing property or one of another type gives an empty string.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window, property, type, 0, 1 << 20), nullptr),
            &free);
        if (!reply || reply->type != type) return {};
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        // The length is in bytes and is clamped at 0 before it is converted to size_t.
        const int length = xcb_get_property_value_length(reply.get());
        return std::string(bytes, static_cast<size_t>(std::max(length, 0)));
    }

  private:
    int screenNumber_ = 0;
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// What the request concerns, as the window-manager standard's source indication: a direct
// action of the user.
constexpr uint32_t kUserAction = 2;

xcb_window_t Id(uint64_t window) {
    // X window ids are 32-bit, so a larger value maps to 0 instead of being truncated; for
    // example, 0x100000001 would otherwise become window 1.
    return window > UINT32_MAX ? 0 : static_cast<xcb_window_t>(window);
}

}  // namespace

bool IsKeptAbove(uint64_t window) {
    Display display;
    if (!display.usable() || Id(window) == 0) return false;
    const std::string states =
        display.Property(Id(window), display.Atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    const xcb_atom_t above = display.Atom("_NET_WM_STATE_ABOVE");
    // _NET_WM_STATE is a list of 32-bit atoms read one at a time; a trailing partial atom is
    // ignored, and a missing property yields an empty list and false.
    for (size_t i = 0; i + sizeof(xcb_atom_t) <= states.size(); i += sizeof(xcb_atom_t)) {
        xcb_atom_t state = 0;
        states.copy(reinterpret_cast<char*>(&state), sizeof state, i);
        if (state == above) return true;
    }
    return false;
}

bool SetKeepAbove(uint64_t window, bool above) {
    Display display;
    // The existence check comes first because the message goes to the root window, and that send
    // would succeed even for a window that is gone.
    if (!display.usable() || !display.Exists(Id(window))) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = Id(window);
    message.type = display.Atom("_NET_WM_STATE");
    message.data.data32[0] = above ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    message.data.data32[1] = display.Atom("_NET_WM_STATE_ABOVE");
    // data32[2] stays 0 because only one state changes.
    message.data.data32[3] = kUserAction;
    // Checked: waiting for the answer keeps the connection open until the server has passed the
    // request on; closed at once, the request could be dropped unseen.
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
        xcb_request_check(
            display.get(),
            xcb_send_event_checked(
                display.get(), 0, display.root(),
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&message))),
        &free);
    // Only an error from the send itself counts; whether the window manager acts on the request is
    // not checked.
    return error == nullptr;
}

std::u16string WindowTitle(uint64_t window) {
    Display display;
    if (!display.usable() || Id(window) == 0) return {};
    const xcb_atom_t utf8 = display.Atom("UTF8_STRING");
    // Tries _NET_WM_NAME as UTF-8, then a WM_NAME stored as UTF8_STRING, then the classic WM_NAME;
    // an empty value at one step falls through to the next.
    std::string title = display.Property(Id(window), display.Atom("_NET_WM_NAME"), utf8);
    if (!title.empty()) return Utf8ToUtf16(title);
    title = display.Property(Id(window), XCB_ATOM_WM_NAME, utf8);
    if (!title.empty()) return Utf8ToUtf16(title);
    // A plain WM_NAME is Latin-1.
    title = display.Property(Id(window), XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return std::u16string(title.begin(), title.end());
}

bool SetWindowTitle(uint64_t window, std::u16string_view title) {
    Display display;
    // There is no existence check here; a missing window shows up as an error from the checked
    // property change.
    if (!display.usable() || Id(window) == 0) return false;
    const std::string utf8 = Utf16ToUtf8(title);
    const xcb_atom_t type = display.Atom("UTF8_STRING");
    bool set = true;
    // Writes the same UTF-8 bytes (format 8, replacing the old value) to both name properties, so
    // readers of either one see the new title; an empty title writes a zero-length value.
    for (const xcb_atom_t property : {display.Atom("_NET_WM_NAME"), xcb_atom_t{XCB_ATOM_WM_NAME}}) {
        // Checked: the answer comes after the server made the change (or refused it).
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
            xcb_request_check(display.get(),
                              xcb_change_property_checked(display.get(), XCB_PROP_MODE_REPLACE,
                                                          Id(window), property, type, 8,
                                                          static_cast<uint32_t>(utf8.size()),
                                                          utf8.data())),
            &free);
        // Both writes are always attempted, and the result is true only when neither failed.
        set = set && error == nullptr;
    }
    return set;
}

}  // namespace tolvane::procops::SourceWindows
