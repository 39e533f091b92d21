#include "plugins/procops/procops_actions.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "plugins/procops/procops_services.h"
#include "sdk/host_calls.h"
#include "sdk/sdk_calls.h"

namespace tolvane::procops {

namespace {

void Notify(const char16_t* title, const char16_t* content) {
    ShowNotification(title, content, u"");
}

uint64_t SourceWindow() {
    return static_cast<uint64_t>(host::GetSourceWindow());
}

}  // namespace

int32_t OnProcOpsExecute(int32_t, int32_t, const std::u16string& mark, const std::u16string& key,
                         const std::u16string&, const std::u16string&, void*) {
    if (mark != kProcOpsMark) return 0;
    if (key == kKeepOnTopKey) {
        ToggleTopmost();
    } else if (key == kTerminateKey) {
        TerminateSourceProcess();
    } else if (key == kRevealKey) {
        RevealSourceExecutable();
    } else if (key == kRetitleKey) {
        RenameSourceWindow();
    }
    return 0;
}

void ToggleTopmost() {
    const uint64_t window = SourceWindow();
    if (window == 0) return;
    const std::shared_ptr<ProcOpsServices> services = CurrentProcOpsServices();
    services->SetKeepAbove(window, !services->IsKeptAbove(window));
}

void TerminateSourceProcess() {
    // The process is taken before the question: while it is open the search window may be called
    // up from another program, and the answer is about the program the question names.
    const std::u16string name = host::GetSourceProcessName();
    const int64_t processId = host::GetSourceProcessId();
    const std::u16string program = host::GetSourceProcessPath();
    const MessageAnswer answer =
        ShowMessageBox(u"关闭进程:", u"是否要关闭 \"" + name + u"\" 进程?", MessageIcon::Question,
                       MessageButtons::YesNo);
    // Only a clear Yes ends a process: a box that could not be shown is no consent.
    if (answer != MessageAnswer::Yes) return;
    if (!CurrentProcOpsServices()->TerminateProgram(processId, program))
        Notify(u"终止进程失败", u"终止进程失败,可能是权限不足!");
}

void RevealSourceExecutable() {
    const std::u16string path = host::GetSourceProcessPath();
    if (path.empty()) {
        Notify(u"定位目录失败", u"获取程序路径失败!!");
        return;
    }
    if (PathExists(Utf16ToUtf8(path)) && CurrentProcOpsServices()->ShowInFolder(path)) return;
    Notify(u"定位目录失败", u"可能是文件已经被删除!");
}

void RenameSourceWindow() {
    const uint64_t window = SourceWindow();
    const std::shared_ptr<ProcOpsServices> services = CurrentProcOpsServices();
    const std::u16string title = services->WindowTitle(window);
    std::u16string entered;
    if (PromptInput(u"修改窗口标题", u"请输入要修改的标题内容!", title.c_str(), entered))
        services->SetWindowTitle(window, entered);
}

}  // namespace tolvane::procops
