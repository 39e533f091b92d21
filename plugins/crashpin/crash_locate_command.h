// The command behind the plug-in's two process rows: take the source text the host copied from
// the source window's selection, instrument every method in it, put the result on the clipboard
// and have the host paste it back over the selection.
//
// Runs on the host's UI thread (the thread that raises row-opened events) and keeps it for the
// whole run, the host's paste included. Each run is self-contained; nothing survives it.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/crashpin/crashpin_host.h"

namespace tolvane::crashpin {

// The plug-in's unique mark: rows bearing it are the plug-in's own.
inline constexpr char16_t kCrashPinMark[] = u"32E3E839-CD79-D8CA-B622-D8C156A8B182";

// Handles an opened row, reaching the host through `host`. Rows of other marks are ignored; for
// the plug-in's own rows the key "0" or "1" selects the kind of position mark. Always 0.
int32_t OnCrashLocateExecute(CrashPinHost& host, const std::u16string& mark,
                             const std::u16string& key);

// Puts a text on the clipboard (on the UI thread, through the host's UI-thread call from any
// other) and reads it back: false when there is no GUI application or the clipboard did not take
// the text.
bool WriteClipboardText(CrashPinHost& host, const std::u16string& text);

// Replaces the clipboard writer the command uses (tests make it fail); returns the previous one.
using ClipboardWriter = bool (*)(CrashPinHost& host, const std::u16string& text);
ClipboardWriter SetClipboardWriterForTesting(ClipboardWriter writer);

}  // namespace tolvane::crashpin
