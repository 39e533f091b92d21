#include "app/ui/search_box_menu.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>

#include "uikit/popup_menu.h"

namespace tolvane {
namespace {

bool ClipboardHoldsText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

}  // namespace

void ShowSearchBoxMenu(QLineEdit* box) {
    if (box == nullptr) return;
    const QPoint at = QCursor::pos();
    if (!box->hasSelectedText()) {
        box->selectAll();
        box->update();
    }
    const int32_t pasteFlags = ClipboardHoldsText() ? 0 : kMenuItemDisabled;
    PopupMenu(box->window(), at,
              {{kSearchBoxPaste, QStringLiteral("粘贴"), pasteFlags},
               {kSearchBoxCopy, QStringLiteral("复制"), 0},
               {kSearchBoxCut, QStringLiteral("剪切"), 0},
               {kSearchBoxSelectAll, QStringLiteral("全选"), 0},
               {kSearchBoxDelete, QStringLiteral("删除"), 0}},
              28, [target = QPointer<QLineEdit>(box)](int32_t id) {
                  RunSearchBoxCommand(target.data(), id);
              });
}

bool RunSearchBoxCommand(QLineEdit* box, int32_t id) {
    // Cut, paste and delete are edits of the user's: the box's edit signal starts the search.
    switch (id) {
        case kSearchBoxCopy:
            if (box != nullptr) box->copy();
            return true;
        case kSearchBoxCut:
            if (box != nullptr) box->cut();
            return true;
        case kSearchBoxPaste:
            if (box != nullptr) box->paste();
            return true;
        case kSearchBoxSelectAll:
            if (box != nullptr) {
                box->selectAll();
                box->update();
            }
            return true;
        case kSearchBoxDelete:
            if (box != nullptr && box->hasSelectedText()) {
                box->del();
                box->update();
            }
            return true;
        default:
            return false;
    }
}

}  // namespace tolvane
