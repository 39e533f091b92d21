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

// The largest settings file that is read; a larger one is refused like an untrusted one. A real
// one holds a few hundred bytes; a huge one would keep the start, every save and the end busy.
inline constexpr int64_t kMaxSettingsFileBytes = 1 << 20;

// Set by LoadSettings when this run leaves the settings file as it is, to why and what follows for
// the user ("<path>: <reason>. <what this run does>"); empty when saves may write it. Saves
// (SaveSettings, app/ui/window_settings.h) write nothing while it is set: the settings of this run
// live in memory only. The file is left alone when it was refused (someone else could have
// written it, no regular file, larger than kMaxSettingsFileBytes: the defaults stand in), when
// it is there but cannot be read (the defaults stand in), and when its text holds what the
// document cannot write back as it was (bytes that are no text in the file's encoding, a number
// beyond the range of a double), which any save would lose for good.
extern std::u16string SettingsFileKept;

// Loads the settings file into SettingsDocument and fills SearchSettings from its section
// "搜索设置". A missing or empty file is replaced by the built-in text, which is also written to
// `path` (a failed write is ignored); a refused or unreadable one by the built-in text in memory
// only (SettingsFileKept, said on the error output). A file that does not parse is reported
// ("配置文件加载失败:" and the path) and ends the process with exit code 0.
// Returns 1 when it returns.
int32_t LoadSettings(std::u16string_view path);

}  // namespace tolvane
