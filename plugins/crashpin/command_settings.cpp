/*
 * Builds the crash-locating command's InstrumentSettings: a fixed guard variable name, removal
 * marker and crash-message template, with the caller's position mode.
 */
#include "plugins/crashpin/command_settings.h"

namespace tolvane::crashpin {

InstrumentSettings CrashLocateSettings(int32_t positionMode) {
    InstrumentSettings settings;
    settings.guardName = u"__异常捕获__";
    settings.removalMarker = u"<异常捕获.待删除>";
    // Braced names such as {变量名称} are placeholders within the template text.
    settings.crashMessageTemplate =
        u"@ MessageBox (NULL, @<{变量名称}> == 0 ? "
        u"L\"可能在变量初始化的时候崩溃!当前类名:{当前类名},当前方法名:{当前方法名}\" : "
        u"@an<CVolString> ((const TCHAR*)@<{变量名称}>).GetText(), L\"出错拉\", MB_ICONSTOP);";
    settings.positionMode = positionMode;
    return settings;
}

}  // namespace tolvane::crashpin
