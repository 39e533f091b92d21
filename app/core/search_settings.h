// The matching switches of the settings section "搜索设置", as plain process-wide values.
//
// They hold their start values from program start; the settings loader overwrites them once at
// start-up, before the engine threads and plug-ins start. The query compiler, every matcher and
// the engine read them without a lock; nothing else writes them while the program runs.
#pragma once

#include <cstdint>

namespace tolvane {

struct SearchSettingsValues {
    char16_t OrSeparator = u'|';   // "或": splits the query into OR groups
    char16_t AndSeparator = u' ';  // "且": splits a group into AND terms
    int32_t TrimQuery = 1;         // "删搜索词首尾空": remove blanks around each term
    int32_t MatchInitials = 1;    // "支持首拼": a letter may stand for a reading's first letter
    int32_t MatchFullPinyin = 1;  // "支持全拼": letters may spell a reading
    int32_t CaseSensitive = 0;    // "区分大小写": compare ASCII letters without folding
    int32_t StarWildcard = 1;     // "支持星号": a typed "*" stands for any text
    int32_t QuestionWildcard = 1;   // "支持问号": a typed "?" stands for one character
    int32_t CompletePinyin = 0;     // "拼音完整匹配": only whole readings count
    int32_t FileSearchEnabled = 1;  // "开启搜索文件": 0 = no file index
};

extern SearchSettingsValues SearchSettings;

}  // namespace tolvane
