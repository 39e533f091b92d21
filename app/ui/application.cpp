#include "app/ui/application.h"

#include <QCoreApplication>
#include <QCursor>
#include <QWidget>
#include <unistd.h>

#include <cstdio>

#include "app/icons/desktop_icons.h"
#include "app/index/table/file_table.h"
#include "app/pluginhost/search_subscription.h"
#include "app/ui/notice_receiver.h"
#include "app/ui/result_menu.h"
#include "app/ui/search_box_menu.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "uikit/popup_menu.h"
#include "uikit/window_state.h"
#include "util/number_text.h"

namespace tolvane {

void ApplicationServices::FillDefaults() {
    if (!exitProcess) exitProcess = [](int code) { _exit(code); };
    if (!createTray) createTray = [] { return CreateSystemTrayIcon(); };
    if (!setTopmost) setTopmost = [](QWidget* window, bool above) { SetKeepAbove(window, above); };
    if (!foregroundIsOwn) foregroundIsOwn = [] { return ForegroundIsOwnWindow(); };
    if (programFolder.empty()) programFolder = ProgramFolder();
    // The engine's own rule for ending the process is the program's, and so are its tests'.
    if (!engine.exitProcess) engine.exitProcess = exitProcess;
    if (!engine.iconProvider) engine.iconProvider = DesktopIconProvider();
}

Application::Application(ApplicationServices s)
    : services_([&] {
          s.FillDefaults();
          return std::move(s);
      }()),
      exitDeadline_([this](const std::string& stage) {
          // The UI thread did not come back to its loop (a plug-in's load that never returns, a
          // box of the window system's that never ends): the end runs from here instead.
          if (stage == kLoopStage) {
              std::fprintf(stderr, "tolvane: the end waited too long for %s\n", stage.c_str());
              EndFromAnyThread("the end goes on without the window's loop");
              return;
          }
          EndCutShort(stage, 0);
      }),
      engine_(services_.engine),
      window_(engine_, SearchWindowServices{
                           .setTopmost = services_.setTopmost,
                           .foregroundIsOwn = services_.foregroundIsOwn,
                           .exitRequested = [this] { return exitRequested_; },
                           .trayShown = [this] { return trayShown_; },
                           .programFolder = Utf8ToUtf16(services_.programFolder),
                       }) {
    notices_ = std::make_shared<WindowNoticeReceiver>(
        [this](NoticeKind kind, std::unique_ptr<KeyValueTable> payload) {
            window_.OnNotice(kind, std::move(payload));
        });
    BindEventTable();
}

Application::~Application() {
    // Workers waiting for the UI thread are released first, so that unbinding, which waits for
    // handlers still running, cannot wait for them in turn.
    uiChannel_.Close();
    engine_.RecordCount.Unbind();
    engine_.DriveIndexing.Unbind();
    engine_.IndexBuilt.Unbind();
    engine_.IndexIncomplete.Unbind();
    searches_.reset();
    notices_->Detach();
}

std::u16string Application::ProgramFile(std::u16string_view relative) const {
    return Utf8ToUtf16(services_.programFolder) + std::u16string(relative);
}

void Application::BindEventTable() {
    exitRequested_ = false;
    engine_.RecordCount.Bind([this](int32_t) {
        window_.OnSortButton(kPrioritySortButton);
        return 0;
    });
    engine_.DriveIndexing.Bind([this](std::u16string_view root) {
        OnDriveIndexing(root);
        return 0;
    });
    engine_.IndexBuilt.Bind([this](const Stopwatch& stopwatch) {
        OnIndexBuilt(stopwatch);
        return 0;
    });
    engine_.IndexIncomplete.Bind(
        [this](const Stopwatch& stopwatch, int64_t folders, std::u16string_view first) {
            OnIndexIncomplete(stopwatch, folders, first);
            return 0;
        });
    searches_ = std::make_unique<SearchSubscription>(engine_);
}

void Application::BuildMainWindow(const QString& layoutPath, const QString& rowTemplatePath) {
    window_.Build(layoutPath, rowTemplatePath);
}

void Application::OnDriveIndexing(std::u16string_view root) {
    // Roots are mount paths here ("/", "/home"); the title names the one being indexed.
    PostTitleNotice(u"正在枚举" + std::u16string(root) + u"盘");
}

void Application::OnIndexBuilt(const Stopwatch& stopwatch) {
    PostTitleNotice(u"磁盘枚举完成!" + stopwatch.ElapsedText(u"耗时:{耗时} {单位}") + u" 共计:" +
                    DecimalText(GetRecordCount()) + u"个对象!");
}

void Application::OnIndexIncomplete(const Stopwatch& stopwatch, int64_t folders,
                                    std::u16string_view first) {
    // Never the "done" title: what could not be read is missing, and the title says where.
    PostTitleNotice(u"磁盘枚举未完成!" + stopwatch.ElapsedText(u"耗时:{耗时} {单位}") +
                    u" 共计:" + DecimalText(GetRecordCount()) + u"个对象, " +
                    DecimalText(folders) + u"个文件夹读取失败 (" + std::u16string(first) + u")");
}

void Application::OnTrayIcon(TrayEvent event) {
    switch (event) {
        case TrayEvent::Click:
            // A tray that reports no double click (a StatusNotifierItem host) has its click
            // show the window; elsewhere a single click does nothing.
            if (tray_ && !tray_->DeliversDoubleClicks()) ShowAndActivate(window_.MainWindow());
            return;
        case TrayEvent::DoubleClick:
            ShowAndActivate(window_.MainWindow());
            return;
        case TrayEvent::ContextMenu:
            PopupMenu(window_.MainWindow(), QCursor::pos(),
                      {{kTrayCommandShow, QStringLiteral("打开主界面"), 0},
                       {kTrayCommandOptions, QStringLiteral("选项"), 0},
                       {kTrayCommandExit, QStringLiteral("退出程序"), 0}},
                      28, [this](int32_t id) { OnPopupCommand(id); });
            return;
        default:
            return;
    }
}

void Application::OnPopupCommand(int32_t id) {
    switch (id) {
        case kTrayCommandShow:
            ShowAndActivate(window_.MainWindow());
            return;
        case kTrayCommandOptions:
            ShowMessageBox(u"信息:", u"暂未编写");
            return;
        case kTrayCommandExit:
            ExitCommand();
            return;
        default:
            if (!RunSearchBoxCommand(window_.SearchBox(), id)) RunMenuItem(id);
            return;
    }
}

void Application::ExitCommand() {
    // Whatever the program is doing, the end request ends it within a bounded time.
    exitDeadline_.Arm(services_.endWaitLimit, kLoopStage);
    exitRequested_ = true;
    if (tray_) tray_->Remove();
    trayShown_ = false;
    if (QWidget* window = window_.MainWindow()) window->close();  // goes through now
    // Every loop that runs ends, a box's as well, so that one request ends the program whatever
    // is open, also while the window is still being built (its close is not bound yet); Start
    // runs no loop after it.
    QCoreApplication::exit(0);
}

}  // namespace tolvane
