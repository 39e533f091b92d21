// The clipboard's text for the window's own edits (the search box's menu and paste) and for the
// copy of a source window's selection (Ctrl+C, then the new owner's text), asked of
// the owner on X connections of this program's own, each with a thread that keeps it, so that
// an owner that is slow, hostile or never answers holds the caller up no longer than its limit,
// and an answer that comes too late is dropped without harm to the owner.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/x11/paste_keys.h"

namespace tolvane {

// Whether the clipboard's owner lists a text type; false when there is no owner or it does not
// say within `limit`. Returns by `limit`.
bool ClipboardOffersText(std::chrono::milliseconds limit);

// Starts reading the clipboard's text as UTF-8 (the best text type its owner lists) and returns.
// `done` runs once, on the reader's thread: true with the text when it was read within `limit`
// and is at most `maxBytes` long, else false. A newer call gives this one up at once (its `done`
// gets false): the latest read wins.
void ReadClipboardTextLater(std::chrono::milliseconds limit, size_t maxBytes,
                            std::function<void(bool read, std::string&& utf8)> done);

// Presses Ctrl+C or Ctrl+Shift+C (XTest), waits for the clipboard's new owner and reads its text
// as UTF-8, all within `limit`; for ReadPrimary presses nothing and reads the PRIMARY selection's
// text (what is selected now). False when any of it did not happen in time. Returns by `limit`.
bool CopyTextAfterKeys(std::chrono::milliseconds limit, CopyChord keys, std::string& utf8);

}  // namespace tolvane
