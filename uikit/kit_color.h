// Colours as the program's code writes them, converted to Qt colours. Only the kit layer calls
// these: code above it keeps the program's forms.
//   0xAABBGGRR: alpha in the top byte, then blue, green, red.
//   a 24-bit 0xBBGGRR colour handed to the kit is made opaque first.
#pragma once

#include <QColor>
#include <cstdint>

namespace tolvane {

inline QColor KitColor(uint32_t abgr) {
    return QColor(static_cast<int>(abgr & 0xFF), static_cast<int>((abgr >> 8) & 0xFF),
                  static_cast<int>((abgr >> 16) & 0xFF), static_cast<int>(abgr >> 24));
}

inline QColor OpaqueKitColor(uint32_t bgr) {
    return KitColor((bgr & 0xFFFFFFu) | 0xFF000000u);
}

}  // namespace tolvane
