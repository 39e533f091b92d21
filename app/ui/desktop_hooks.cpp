#include "app/ui/desktop_hooks.h"

namespace tolvane {

// The middle-button activation and the per-program associations wire themselves in here.

void DesktopHooks::BuildProgramFileTypes(Application&) {}

bool DesktopHooks::InstallMiddleButtonWatch(Application&) {
    return true;  // nothing to install yet, so nothing failed
}

void DesktopHooks::RemoveMiddleButtonWatch(Application&) {}

void DesktopHooks::AddMatchingProcessRows(std::u16string_view) {}

int32_t DesktopHooks::AddProcessAssociationRow(std::u16string_view, const ExtraRow&) {
    return 0;  // no association rows are kept yet
}

}  // namespace tolvane
