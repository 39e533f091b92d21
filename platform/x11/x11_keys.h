// Synthetic keys and the clipboard copy that follows Ctrl+C, on a given connection.
// Internal to platform/x11 (it names Xlib types); X11Desktop is the public face.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/x11/selection_transfer.h"
#include "platform/x11/x11_connection.h"

namespace tolvane::x11 {

// A text copied by hand is never this long; a longer answer is not taken.
inline constexpr size_t kMaxCopiedText = size_t{64} << 20;

// The modifiers down in order, the key down and up, the modifiers up in reverse order, through
// XTest; false without XTest or without a key for one of the symbols in the keyboard map.
bool SendKeyChord(X11Connection& x, std::initializer_list<KeySym> modifiers, KeySym key);

// Control and a letter (a-z): SendKeyChord(x, {Control_L}, letter).
bool SendControlChord(X11Connection& x, char letter);

// Watches the clipboard's owner (XFixes, on `helper`), sends Ctrl+C (Ctrl+Shift+C with
// `withShift`), waits within the bounds for a new owner and reads the clipboard as UTF-8 text into
// `helper` within what is left of the time (large texts arrive in increments). True and the text
// when both happened.
bool CopyClipboardAfterKeys(X11Connection& x, RequestorWindow& helper, const WaitBounds& bounds,
                            bool withShift, std::string& utf8);

}  // namespace tolvane::x11
