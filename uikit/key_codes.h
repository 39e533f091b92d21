// The key numbers the program's handlers compare with (13 Enter, 38 up arrow, 65 the A key,
// 229 input-method composition...), from Qt key events. Thread-safe (no state).
#pragma once

#include <cstdint>

class QKeyEvent;

namespace tolvane {

inline constexpr int32_t kKeyEnter = 13;
inline constexpr int32_t kKeyEscape = 27;
inline constexpr int32_t kKeyUp = 38;
inline constexpr int32_t kKeyDown = 40;
inline constexpr int32_t kKeyA = 65;
// Text is being composed by an input method.
inline constexpr int32_t kKeyInputMethod = 229;

// The key number of a key event; 0 for keys without one.
int32_t KitKeyCode(const QKeyEvent& event);

}  // namespace tolvane
