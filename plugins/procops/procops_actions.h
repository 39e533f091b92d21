// The four actions on the source program (the one the search window was called up from, which
// the host records): keep its window on top or release it, end its process after a question,
// show its executable in its folder, give its window a new title. Each asks the host (a
// ProcOpsHost) afresh for the source window, name, path or id, acts through ProcOpsServices, and
// reports failures as notifications in the host's window.
//
// Run on the host's UI thread (row openings); the question and the input box are modal.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/procops/procops_host.h"

namespace tolvane::procops {

inline constexpr char16_t kProcOpsMark[] = u"83886432-E43D-5E0B-5082-7380CD601F14";

// The keys of the four rows.
inline constexpr char16_t kKeepOnTopKey[] = u"置顶";
inline constexpr char16_t kTerminateKey[] = u"关闭";
inline constexpr char16_t kRevealKey[] = u"定位目录";
inline constexpr char16_t kRetitleKey[] = u"修改标题";

// Runs the action of the row's key when the row carries this plug-in's mark; other rows and
// other keys are left alone. 0.
int32_t OnProcOpsExecute(ProcOpsHost& host, const std::u16string& mark,
                         const std::u16string& key);

// Keeps the source window above the others when it is not, else releases it. Nothing is told.
void ToggleTopmost(ProcOpsHost& host);
// The notification of an ending that failed, and its text when the host names no process for the
// source window (its owner could not be known, or the process has ended).
inline constexpr char16_t kTerminateFailed[] = u"终止进程失败";
inline constexpr char16_t kOwnerUnknown[] =
    u"无法确认来源窗口属于本机的哪个进程(进程已结束,或窗口来自远程、沙盒),未终止任何进程!";

// Asks "是否要关闭 "name" 进程?" when the host names the source process; only Yes ends the
// process, and only while it still is the process asked about (same id and start time, same
// program); otherwise the notification "终止进程失败".
void TerminateSourceProcess(ProcOpsHost& host);
// Shows the source executable in its folder; notifications when the path is unknown or the
// file is gone.
void RevealSourceExecutable(ProcOpsHost& host);
// Offers the window's title in the input box and sets what the user confirms.
void RenameSourceWindow(ProcOpsHost& host);

}  // namespace tolvane::procops
