/*
 * Turns a Qt key event into the key number the program's handlers compare with, using only the
 * event's key(). Letters and digits pass through unchanged, F1 to F24 are offset from 112, a fixed
 * set of named keys is matched one by one in the switch, and every other key gives 0. Nothing is
 * kept between calls, so the same key always gives the same number.
 */
#include "uikit/key_codes.h"

#include <QKeyEvent>

namespace tolvane {

int32_t KitKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    // Letters and digits have the same numbers in Qt.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    // Qt numbers F1 to F24 in one run, so a single subtraction covers all of them: F1 gives 112,
    // F5 gives 112 + 4 = 116, F24 gives 135.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        // The main Return key and the keypad Enter both give kKeyEnter, so a handler tests one
        // number for either.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kKeyEnter;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Escape:
            return kKeyEscape;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return kKeyUp;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return kKeyDown;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        default:
            return 0;
    }
}

}  // namespace tolvane
