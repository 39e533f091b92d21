#include "plugins/procops/procops_actions.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "plugins/procops/procops_services.h"

namespace tolvane::procops {

int32_t OnProcOpsExecute(ProcOpsHost& host, const std::u16string& mark,
                         const std::u16string& key) {
    if (mark != kProcOpsMark) return 0;
    if (key == kKeepOnTopKey) {
        ToggleTopmost(host);
    } else if (key == kTerminateKey) {
        TerminateSourceProcess(host);
    } else if (key == kRevealKey) {
        RevealSourceExecutable(host);
    } else if (key == kRetitleKey) {
        RenameSourceWindow(host);
    }
    return 0;
}

void ToggleTopmost(ProcOpsHost& host) {
    const uint64_t window = host.SourceWindow();
    if (window == 0) return;
    const std::shared_ptr<ProcOpsServices> services = CurrentProcOpsServices();
    services->SetKeepAbove(window, !services->IsKeptAbove(window));
}

void TerminateSourceProcess(ProcOpsHost& host) {
    // The process is taken before the question: while it is open the search window may be called
    // up from another program, and the answer is about the program the question names. Its
    // start time tells it from a process that gets its id after it ended.
    const std::shared_ptr<ProcOpsServices> services = CurrentProcOpsServices();
    const std::u16string name = host.SourceProcessName();
    const int64_t processId = host.SourceProcessId();
    const uint64_t startTime = processId > 0 ? services->ProcessStartTime(processId) : 0;
    const std::u16string program = host.SourceProcessPath();
    if (processId <= 0) {
        // The host names no process of this machine for the window (a program shown from another
        // machine, a sandbox's own numbering, one that ended): there is nothing to ask about.
        host.ShowNotification(kTerminateFailed, kOwnerUnknown);
        return;
    }
    const MessageAnswer answer =
        ShowMessageBox(u"关闭进程:", u"是否要关闭 \"" + name + u"\" 进程?", MessageIcon::Question,
                       MessageButtons::YesNo);
    // Only a clear Yes ends a process: a box that could not be shown is no consent.
    if (answer != MessageAnswer::Yes) return;
    if (!services->TerminateProgram(processId, startTime, program))
        host.ShowNotification(kTerminateFailed, u"终止进程失败,可能是权限不足!");
}

void RevealSourceExecutable(ProcOpsHost& host) {
    const std::u16string path = host.SourceProcessPath();
    if (path.empty()) {
        host.ShowNotification(u"定位目录失败", u"获取程序路径失败!!");
        return;
    }
    if (PathExists(Utf16ToUtf8(path)) && CurrentProcOpsServices()->ShowInFolder(path)) return;
    host.ShowNotification(u"定位目录失败", u"可能是文件已经被删除!");
}

void RenameSourceWindow(ProcOpsHost& host) {
    const uint64_t window = host.SourceWindow();
    const std::shared_ptr<ProcOpsServices> services = CurrentProcOpsServices();
    const std::u16string title = services->WindowTitle(window);
    std::u16string entered;
    if (host.PromptInput(u"修改窗口标题", u"请输入要修改的标题内容!", title, entered))
        services->SetWindowTitle(window, entered);
}

}  // namespace tolvane::procops
