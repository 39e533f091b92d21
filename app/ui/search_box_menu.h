// The search box's context menu: 粘贴 (12, disabled while the clipboard holds no text), 复制 (10),
// 剪切 (11), 全选 (13) and 删除 (14), acting on the selected text, or on the whole text when
// nothing was selected as the menu opened.
//
// UI thread only.
#pragma once

#include <cstdint>

class QLineEdit;

namespace tolvane {


inline constexpr int32_t kSearchBoxCopy = 10;
inline constexpr int32_t kSearchBoxCut = 11;
inline constexpr int32_t kSearchBoxPaste = 12;
inline constexpr int32_t kSearchBoxSelectAll = 13;
inline constexpr int32_t kSearchBoxDelete = 14;

// The right button was released over the search box `box` (nothing for null); a chosen item
// runs RunSearchBoxCommand.
void ShowSearchBoxMenu(QLineEdit* box);

// On X11, the box's own paste keys (Ctrl+V, Shift+Insert) paste as the menu's 粘贴 does: the
// text is read off the UI thread and inserted when it came. Elsewhere the box pastes itself.
void TakeSearchBoxPasteKeys(QLineEdit* box);

// Runs a command of that menu on `box` (null: none runs); false for an id that is none of them.
// A change of the text starts a search for the new text.
bool RunSearchBoxCommand(QLineEdit* box, int32_t id);

}  // namespace tolvane
