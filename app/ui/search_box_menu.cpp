#include "app/ui/search_box_menu.h"

#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <chrono>
#include <string>

#include "platform/x11/clipboard_text.h"
#include "uikit/popup_menu.h"

namespace tolvane {
namespace {

// On X11 the clipboard's owner is asked on a connection of our own, so that one that never
// answers holds the window up no longer than these limits (Qt would wait for it 5 s per request
// on this thread).
constexpr std::chrono::milliseconds kOfferWait{50};
constexpr std::chrono::milliseconds kPasteWait{3000};
constexpr size_t kMaxPastedText = size_t{16} << 20;

bool OnX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

bool ClipboardHoldsText() {
    // When the owner is this program, its answer would have to come from this very thread,
    // which waits: what it holds is known here.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (OnX11() && !clipboard->ownsClipboard()) return ClipboardOffersText(kOfferWait);
    const QMimeData* data = clipboard->mimeData();
    return data != nullptr && data->hasText();
}

// Reads the clipboard's text off the UI thread and inserts it into the box on the UI thread, if
// the box is still there. A newer paste gives an older one up.
void PasteInBackground(QLineEdit* box) {
    ReadClipboardTextLater(kPasteWait, kMaxPastedText,
                           [target = QPointer<QLineEdit>(box)](bool read, std::string&& utf8) {
                               QCoreApplication* app = QCoreApplication::instance();
                               if (!read || app == nullptr) return;  // none, or the end
                               QMetaObject::invokeMethod(
                                   app,
                                   [target, text = QString::fromStdString(utf8)] {
                                       if (target) target->insert(text);
                                   },
                                   Qt::QueuedConnection);
                           });
}

// Takes the paste keys of the box it is installed on.
class PasteKeys final : public QObject {
  public:
    explicit PasteKeys(QLineEdit* box) : QObject(box), box_(box) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress ||
            !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            return false;
        }
        if (!box_->isReadOnly()) PasteInBackground(box_);
        return true;
    }

  private:
    QLineEdit* box_;
};

}  // namespace

void TakeSearchBoxPasteKeys(QLineEdit* box) {
    if (box == nullptr || !OnX11()) return;
    box->installEventFilter(new PasteKeys(box));  // the box owns it
}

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
            if (box != nullptr && OnX11()) {
                PasteInBackground(box);
            } else if (box != nullptr) {
                box->paste();
            }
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
