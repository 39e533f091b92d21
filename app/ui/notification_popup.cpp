/*
 * Builds notification popups inside the main window. The message type picks one of four embedded
 * SVG icons, which is rendered at 16×16 and passed with the texts and flags to NotifyPopup::Show.
 * With no window, or outside one, a message box is shown instead and no popup is created. For
 * clicks, Attach puts a ClickData child object on the popup holding the callback pointer and user
 * text in a KeyValueTable, and wires the popup's onClick to OnClick. OnClick finds that child by
 * object name and calls the callback with a copy of the text. Because the data is a child of the
 * popup, Qt deletes it together with the popup.
 */
#include "app/ui/notification_popup.h"

#include <QVariant>

#include "platform/message_box.h"
#include "uikit/kit_text.h"
#include "uikit/notify_popup.h"
#include "uikit/svg_image.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

// Each icon: a circle of the whole 1024 view box in the type's colour, with its sign cut out of
// it (even-odd fill) or drawn over it.
constexpr char kSuccessSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 1024 1024" width="200" height="200">)"
    R"(<path fill="#52C41A" fill-rule="evenodd" d="M512 0a512 512 0 1 0 0 1024A512 512 0 1 0 512 0z)"
    R"(M745 335l-301 301-165-165-60 60 225 225 361-361z"/></svg>)";
// The warning icon draws its sign as white shapes over the circle instead of cutting it out.
constexpr char kWarningSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 1024 1024" width="200" height="200">)"
    R"(<circle cx="512" cy="512" r="512" fill="#F9D65D"/>)"
    R"(<rect x="462" y="200" width="100" height="420" rx="50" fill="#FFFFFF"/>)"
    R"(<circle cx="512" cy="760" r="58" fill="#FFFFFF"/></svg>)";
constexpr char kInformationSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 1024 1024" width="200" height="200">)"
    R"(<path fill="#8a8a8a" fill-rule="evenodd" d="M512 0a512 512 0 1 0 0 1024A512 512 0 1 0 512 0z)"
    R"(M512 206a58 58 0 1 0 0 116a58 58 0 1 0 0-116z)"
    R"(M462 430a50 50 0 0 1 100 0v340a50 50 0 0 1-100 0z"/></svg>)";
constexpr char kErrorSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 1024 1024" width="200" height="200">)"
    R"(<path fill="#F5222D" fill-rule="evenodd" d="M512 0a512 512 0 1 0 0 1024A512 512 0 1 0 512 0z)"
    R"(M338 290l-48 48 174 174-174 174 48 48 174-174 174 174 48-48-174-174 174-174-48-48-174 174z"/></svg>)";

// The object name that Attach gives the click data and that OnClick searches for; the two must
// agree.
const char kClickData[] = "通知点击数据";

}  // namespace

QByteArray NotificationIconSvg(int32_t messageType) {
    switch (messageType) {
        case 2:
            return QByteArray(kWarningSvg);
        case 3:
            return QByteArray(kInformationSvg);
        case 4:
            return QByteArray(kErrorSvg);
        default:
            // Type 1, 0 and any other value not listed get the success icon.
            return QByteArray(kSuccessSvg);
    }
}

QWidget* ShowNotificationPopup(QWidget* mainWindow, bool inWindow, std::u16string_view title,
                               std::u16string_view content, int32_t messageType,
                               NotifyCallback callback, std::u16string_view userText,
                               bool closeButton, bool autoClose) {
    // Checked before anything is built, so no popup exists and no callback is stored.
    if (!inWindow || mainWindow == nullptr) {
        ShowMessageBox(u"信息:", u"暂时不支持弹出到窗口外面!");
        return nullptr;
    }
    NotifyPopup::Options options;
    options.title = ToQString(title);
    options.content = ToQString(content);
    options.icon = RenderSvgImage(NotificationIconSvg(messageType), QSize(16, 16));
    // The message type is passed on as the popup's skin, unchanged.
    options.skin = messageType;
    options.closeButton = closeButton;
    options.autoClose = autoClose;
    NotifyPopup* popup = NotifyPopup::Show(mainWindow, options);
    // When Show returns null, no click data is attached.
    if (popup == nullptr) return nullptr;
    NotifyHandler::Attach(popup, callback, userText);
    return popup;
}

// The click data lives in a child object of the popup, so it goes when the popup goes.
namespace {
class ClickData final : public QObject {
  public:
    ClickData(QObject* owner, NotifyCallback callback, std::u16string_view userText)
        : QObject(owner) {
        setObjectName(QString::fromUtf8(kClickData));
        // The function pointer is stored as an integer and converted back in OnClick; a null
        // callback is stored as 0.
        table.SetPointer(u"回调函数", reinterpret_cast<intptr_t>(callback));
        table.SetText(u"用户数据", userText);
    }
    KeyValueTable table;
};
}  // namespace

void NotifyHandler::Attach(QWidget* popup, NotifyCallback callback, std::u16string_view userText) {
    if (popup == nullptr) return;
    // Created with the popup as parent, so the popup owns it and no delete is needed here.
    new ClickData(popup, callback, userText);
    // Only a NotifyPopup gets a click hook; any other widget gets the data but no hook.
    if (auto* notify = qobject_cast<NotifyPopup*>(popup)) {
        notify->onClick = [popup] { OnClick(popup); };
    }
}

void NotifyHandler::OnClick(QWidget* popup) {
    // Looks among direct children only, by the shared object name.
    auto* data = popup != nullptr ? popup->findChild<QObject*>(QString::fromUtf8(kClickData),
                                                               Qt::FindDirectChildrenOnly)
                                  : nullptr;
    // An object with that name that is not a ClickData is ignored.
    auto* click = dynamic_cast<ClickData*>(data);
    if (click == nullptr) return;
    const auto callback = reinterpret_cast<NotifyCallback>(click->table.GetPointer(u"回调函数"));
    // A local copy, so the pointer passed to the callback stays valid for the whole call.
    const std::u16string text = click->table.GetText(u"用户数据");
    // A popup shown without a callback does nothing on a click.
    if (callback != nullptr) callback(text.c_str());
}

}  // namespace tolvane
