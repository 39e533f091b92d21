// The images of the clipboard history: the plug-in's icon (also the summary row's), the back
// row's and the record rows' by CopyType, taken from the desktop's icon theme and rendered as
// 48 x 48 PNG. An image the theme does not have is empty (its row shows no icon).
// Thread-safe.
#pragma once

#include "plugins/clipboard/record_rows.h"

namespace tolvane::clipboard {

ByteBuffer PluginIconPng();
ByteBuffer BackRowPng();
RecordRowIcons LoadRecordRowIcons();

}  // namespace tolvane::clipboard
