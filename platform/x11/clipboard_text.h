// The clipboard's text for the window's own edits (the search box's menu and paste), asked of
// the owner on an X connection of its own with a time limit, so that an owner that is slow or
// never answers holds the caller up no longer than that limit.
//
// Thread-safe: each call opens a connection of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tolvane {

// Whether the clipboard's owner lists a text type; false when there is no owner or it does not
// answer within `limit`.
bool ClipboardOffersText(std::chrono::milliseconds limit);

// The clipboard's text as UTF-8 (UTF8_STRING, else STRING); false when there is none, the owner
// does not give it within `limit`, or it is longer than `maxBytes`.
bool ReadClipboardText(std::chrono::milliseconds limit, size_t maxBytes, std::string& utf8);

}  // namespace tolvane
