// The settings file "Config/设置.json" and the process-wide documents of the application:
// SettingsDocument (the parsed settings, guarded by its lock object) and CommandLineTable (the
// program's switches, filled once at start-up and only read afterwards).
//
// LoadSettings runs once on the UI thread at start-up, before the engine threads and plug-ins
// start, and copies the matching switches into SearchSettings, which everyone then reads without
// a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane {

extern KeyValueTable SettingsDocument;
extern KeyValueTable CommandLineTable;
// The file every save of the settings writes to; set by LoadSettings.
extern std::u16string SettingsPath;

// The text that stands in for a missing or empty settings file (CR LF between lines).
extern const std::u16string_view kDefaultSettingsText;

// Loads the settings file into SettingsDocument and fills SearchSettings from its section
// "搜索设置". A missing, unreadable or empty file is replaced by the built-in text, which is also
// written to `path` (a failed write is ignored). A file that does not parse is reported
// ("配置文件加载失败:" and the path) and ends the process with exit code 0.
// Returns 1 when it returns.
int32_t LoadSettings(std::u16string_view path);

}  // namespace tolvane
