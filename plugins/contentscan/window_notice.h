// A transient notice shown inside a window: a small framed box near the window's top edge with
// a title, a text and a close button, which closes itself after a few seconds.
// UI thread only.
#pragma once

#include <string_view>

class QWidget;

namespace tolvane::contentscan {

// The notice's object name, by which tests and style sheets find it.
inline constexpr char kWindowNoticeName[] = "窗口通知";

// Shows the notice over `window`; a notice shown earlier and still open is replaced.
void ShowWindowNotice(QWidget* window, std::u16string_view title, std::u16string_view text);

}  // namespace tolvane::contentscan
