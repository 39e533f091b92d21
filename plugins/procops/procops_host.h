// What the source-program operations ask of the host program: the source program it recorded
// (window, executable name and path, process id), in-window notifications and its input box.
// SdkProcOpsHost (sdk_procops_host.h) speaks the host protocol through the SDK; tests may hand
// in a fake. What they ask of the desktop and the system is ProcOpsServices
// (procops_services.h).
//
// Implementations are safe to call from any thread (the host's functions are).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::procops {

class ProcOpsHost {
  public:
    virtual ~ProcOpsHost() = default;

    // The source window (X11 client window id); 0 before the host recorded one.
    virtual uint64_t SourceWindow() = 0;
    // The source program's executable name and path; empty when unknown.
    virtual std::u16string SourceProcessName() = 0;
    virtual std::u16string SourceProcessPath() = 0;
    // The source process id; 0 when unknown.
    virtual int64_t SourceProcessId() = 0;
    // An in-window notification that closes itself.
    virtual void ShowNotification(std::u16string_view title, std::u16string_view content) = 0;
    // The host's modal input box showing `initialText`: true and `text` set to the entry when the
    // user confirms; false, `text` unchanged, otherwise (also when the host has no input box).
    virtual bool PromptInput(std::u16string_view title, std::u16string_view prompt,
                             std::u16string_view initialText, std::u16string& text) = 0;
};

}  // namespace tolvane::procops
