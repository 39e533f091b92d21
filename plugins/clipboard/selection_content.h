// What the clipboard history asks of a clipboard owner and keeps of its answers. Of the types an
// owner lists, the bookkeeping targets are left out; one text is asked for (the first offered of
// "text/plain;charset=utf-8", UTF8_STRING, "text/plain", STRING), one image ("image/bmp", else
// "image/png", else the first other image type), and at most 16 further types. The answers come
// out as the history's content: the text as UTF-8 "text/plain;charset=utf-8", the image as one
// "image/bmp", the other types as they are, in the order the owner listed them.
//
// Pure functions; thread-safe (images are decoded with QImage, which needs no UI thread).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/x11/clipboard_watch.h"
#include "plugins/clipboard/clip_formats.h"

namespace tolvane::clipboard {

// The most of one copy the history takes: all its types together, and the bitmap an image
// becomes. A larger copy is left out whole.
inline constexpr size_t kMaxClipBytes = size_t{32} << 20;

// The types to ask for, in order, out of those offered.
std::vector<std::string> ChooseClipboardTypes(const std::vector<std::string>& offered);

// The content the answers make; false when the bitmap of an image would be over `maxBytes`
// (nothing is decoded then). An image that cannot be decoded is left out.
bool MimeFromSelection(std::vector<SelectionPart>& parts, MimeContent& content,
                       size_t maxBytes = kMaxClipBytes);

}  // namespace tolvane::clipboard
