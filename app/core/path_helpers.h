// Small, stateless path texts: joining a folder and a name, the parent folder and its name, the
// last path part, the extension, and the size column's text.
//
// Paths are UTF-16 texts with "/" between their parts. A backslash is an ordinary character of a
// Linux file name and separates nothing. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// True when the text is an absolute path (begins with "/").
bool IsAbsolutePath(std::u16string_view path);

// True when the text is a full path that can stand on a line of its own: absolute, and without
// a line break or NUL (characters a Linux name may hold, but which would split or cut the
// one-path-per-line texts that copies and path lists are made of).
bool IsValidFullPath(std::u16string_view path);

// folder + "/" + name, never doubling the separator: "/" and "etc" give "/etc". A folder that is
// not absolute (the empty one included) is taken relative to the program's folder. Separators in
// the name that would follow another separator are dropped ("b//c" adds "b/c"). An empty name
// gives the empty text.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// The parent folder, ending in "/": "/a/b.txt" and "/a/b/" give "/a/", "/a" gives "/".
// Empty for the root "/" and for a text without "/".
std::u16string GetParentPath(std::u16string_view path);

// The name of the containing folder: "/a/b/c.txt" and "/a/b/" give "b". Empty when the path has
// fewer than two "/" ("/c.txt", "/").
std::u16string GetParentName(std::u16string_view path);

// The characters after the last "/". The whole path when it holds no "/" or ends with one.
std::u16string GetFileNamePart(std::u16string_view path);

// The characters after the last "." of the name, provided no "/" follows it; characters up to
// U+0020 are trimmed from both ends; ASCII capitals become small letters when `lower` is not 0.
// Empty when there is no such dot.
std::u16string GetExtension(std::u16string_view name, int32_t lower);

// The size column's text: the size in the largest unit (Byte, KB, MB, GB, TB, PB) in which it is
// below 1024, rounded half up to two decimals, as "1.5 KB". "MaxSize" from 1024 PB on.
std::u16string FormatSizeText(int64_t size);

}  // namespace tolvane
