/*
 * Builds the search window's styled menu bar and carries out its commands. BuildMenuBar stores
 * each item's numeric id in its QAction's data and forwards triggered ids to a callback.
 * OnMenuCommand switches on those ids. The settings command keeps at most one settings window
 * through the shared QPointer in MenuContext. The association command reads the captured source
 * program, pre-fills an InputBox with its current association and saves the new text only when the
 * box ends with OK.
 */
#include "app/ui/menu_bar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/core/search_settings.h"
#include "app/core/settings.h"
#include "app/results/source_process.h"
#include "app/ui/input_box.h"
#include "app/ui/notification_popup.h"
#include "app/ui/process_association.h"
#include "app/ui/window_settings.h"
#include "platform/message_box.h"
#include "uikit/layout.h"
#include "uikit/kit_text.h"
#include "uikit/window_state.h"

namespace tolvane {
namespace {

// The menus' look, colours as 0xAARRGGBB.
constexpr uint32_t kFrame = 0xFFC0C0C0;          // the menu's one-pixel frame
constexpr uint32_t kBody = 0xFEFFFFFF;           // inside the frame
constexpr uint32_t kSelected = 0x64C0C0C0;       // behind the item under the mouse
constexpr uint32_t kText = 0xC8000000;
constexpr uint32_t kDisabledText = 0xC8808080;
constexpr uint32_t kSeparator = 0x64808080;
constexpr uint32_t kBarButtonActive = 0xFFC0C0C0;  // a menu-bar button while it is open
constexpr int kItemHeight = 25;
constexpr int kTextLeft = 30;

// Turns 0xAARRGGBB into a style-sheet colour with the alpha as a 0–255 integer; e.g. kSelected
// 0x64C0C0C0 gives "rgba(192, 192, 192, 100)".
QString Rgba(uint32_t argb) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg((argb >> 16) & 0xFF)
        .arg((argb >> 8) & 0xFF)
        .arg(argb & 0xFF)
        .arg(argb >> 24);
}

// The nine placeholders are filled in order by one arg call; kTextLeft becomes the items' left
// padding, leaving the 30-pixel strip before each caption empty.
QString MenuStyle() {
    return QStringLiteral(
               "QMenuBar::item { background: transparent; padding: 3px 10px; }"
               "QMenuBar::item:selected, QMenuBar::item:pressed { background: %1; }"
               "QMenu { background: %2; border: 1px solid %3; padding: 0px; }"
               "QMenu::item { min-height: %4px; padding: 0px 15px 0px %5px; color: %6;"
               " background: transparent; }"
               "QMenu::item:selected { background: %7; }"
               "QMenu::item:disabled { color: %8; }"
               "QMenu::separator { height: 1px; background: %9; }")
        .arg(Rgba(kBarButtonActive), Rgba(kBody), Rgba(kFrame), QString::number(kItemHeight),
             QString::number(kTextLeft), Rgba(kText), Rgba(kSelected), Rgba(kDisabledText),
             Rgba(kSeparator));
}

void AddMenu(QMenuBar* bar, const QString& title,
             std::initializer_list<std::pair<int32_t, QString>> items) {
    QMenu* menu = bar->addMenu(title);
    // The id rides in the action's data; the bar's triggered handler reads it back, and actions
    // without data are ignored there.
    for (const auto& [id, caption] : items) menu->addAction(caption)->setData(id);
}

// Plain concatenation, so programFolder must end in a separator: "<folder>/" + "UI/设置窗口.xml".
std::u16string ProgramFile(const MenuContext& context, std::u16string_view relative) {
    return std::u16string(context.programFolder) + std::u16string(relative);
}

void ShowSettingsWindow(const MenuContext& context) {
    QPointer<QWidget>& settings = context.settingsWindow;
    // A settings window that is still shown is brought forward instead of being loaded a second
    // time.
    if (settings && settings->isVisible()) {
        ShowAndActivate(settings);
        return;
    }
    // A hidden window is replaced by a fresh one.
    delete settings.data();
    // Owned by the main window (deleted with it), yet a window of its own; closing it destroys
    // it, so the next command loads the layout again.
    QWidget* window = LoadLayout(ToQString(ProgramFile(context, u"UI/设置窗口.xml")), context.window);
    // If the layout cannot be loaded, nothing is shown and settingsWindow stays null, since any
    // old window was just deleted.
    if (window == nullptr) return;
    window->setWindowFlag(Qt::Window, true);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    settings = window;
    ShowAndActivate(window);
}

void EditProcessAssociation(const MenuContext& context) {
    const std::u16string name = CopySourceProcessName();
    // No middle-button press has captured a program yet, so there is nothing to associate; the
    // notice tells the user how to capture one.
    if (name.empty()) {
        ShowNotificationPopup(context.window, true, u"未选中进程",
                              u"请关闭程序界面后,再您想关联的窗口里,单击中键!", 2, nullptr, u"",
                              true, true);
        return;
    }
    const std::u16string current = GetProcessAssociation(context.programFileTypes, name);
    const std::u16string prompt = u"修改 \"" + name +
                                  u"\" 搜索进程关联.在指定窗口上,双击鼠标中键!\r\n便会自动搜索以下内容:";
    InputBox box;
    box.layoutPath = ToQString(ProgramFile(context, InputBox::kLayout));
    std::u16string text;
    // Only OK (1) saves; text typed before Cancel or a close is handed out by Show but dropped
    // here.
    if (box.Show(context.window, u"修改搜索进程关联", prompt, current, &text) != 1) return;
    // The new text is written immediately; a false return means the settings file could not be
    // saved, and its path is shown in the warning.
    if (!SetProcessAssociation(name, text))  // saved at once
        ShowMessageBox(u"信息:", u"设置保存失败:" + SettingsPath, MessageIcon::Warning);
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, std::function<void(int32_t id)> onCommand) {
    if (bar == nullptr) return;
    // The sheet is set on the bar; the menus that addMenu creates are its children, so they take
    // the same QMenu rules.
    bar->setStyleSheet(MenuStyle());
    AddMenu(bar, QStringLiteral("通常"),
            {{kMenuSettings, QStringLiteral("设置")},
             {kMenuProcessAssociation, QStringLiteral("搜索进程关联")}});
    AddMenu(bar, QStringLiteral("插件"),
            {{kMenuPluginSettings, QStringLiteral("插件设置")},
             {kMenuPluginStore, QStringLiteral("插件商城")}});
    AddMenu(bar, QStringLiteral("帮助"), {{kMenuAbout, QStringLiteral("关于")}});
    // The callback is moved into the lambda so it lives as long as the connection; an empty
    // callback is never invoked.
    QObject::connect(bar, &QMenuBar::triggered, bar, [onCommand = std::move(onCommand)](QAction* action) {
        // Only the items made here carry an id; the "程序" menu of a desktop without a tray
        // has its own handler.
        if (action->data().isValid() && onCommand) onCommand(action->data().toInt());
    });
}

void OnMenuCommand(int32_t id, const MenuContext& context) {
    switch (id) {
        case kMenuSettings:
            ShowSettingsWindow(context);
            return;
        case kMenuProcessAssociation:
            EditProcessAssociation(context);
            return;
        case kMenuPluginSettings:
        // Both plug-in items share one "not yet available" message.
        case kMenuPluginStore:
            ShowMessageBox(u"信息:", u"暂时不可设置");
            return;
        case kMenuAbout:
            ShowMessageBox(u"信息:", AboutText());
            return;
        default:
            // Unknown ids, such as those of actions made elsewhere, are ignored.
            return;
    }
}

std::u16string AboutText() {
    const std::u16string orSeparator(1, SearchSettings.OrSeparator);
    // A blank separator would be invisible in the text, so it is spelled out as "空格"; e.g. with '
    // ' and '|' the line reads "空格 分隔的词… | 分隔的几组词…".
    const std::u16string andSeparator =
        SearchSettings.AndSeparator == u' ' ? u"空格" : std::u16string(1, SearchSettings.AndSeparator);
    return u"快速定位:\r\n   在搜索框输入\"*.txt\" 按下回车,会自动定位到经常打开的项目!\r\n\r\n"
           u"搜索语法:\r\n   " +
           andSeparator + u" 分隔的词必须同时出现, " + orSeparator +
           u" 分隔的几组词出现一组即可;\r\n"
           u"   * 代表任意多个字符, ? 代表一个字符;\r\n"
           u"   中文名称可以用拼音首字母或全拼找到.\r\n\r\n"
           u"右键单击结果可以打开, 定位, 复制, 剪切或删除文件.\r\n\r\n"
           u"Tolvane";
}

}  // namespace tolvane
