// Where a clipboard change came from: the window that owns the new content and the program behind
// it, taken when the change is seen (by the time a record is made, the owner may have changed or
// gone). X11ClipSourceLookup (x11_clip_source.h) asks the X server; tests use a fake.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane::clipboard {

// The text recorded when the program is unknown.
inline constexpr char16_t kUnknownSource[] = u"无";

struct ClipSource {
    intptr_t window = 0;                   // the owner's window; 0 when there is none
    std::u16string program = kUnknownSource;  // the owner program's executable name
};

class ClipSourceLookup {
  public:
    virtual ~ClipSourceLookup() = default;
    // The source behind the clipboard's owner window (0: no owner). Called on the clipboard
    // backend's thread.
    virtual ClipSource SourceOf(intptr_t owner) = 0;
};

}  // namespace tolvane::clipboard
