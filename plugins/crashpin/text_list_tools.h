// Small text and list operations the instrumenter needs beyond the key-value module: escaping a
// text for use inside a quoted source text, a whole-text wildcard match, and three operations on
// a KeyValueList (insert a text at a position, read an item's kind, append deep copies of another
// list's items).
//
// Not thread-safe: a list or text is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane::crashpin {

// A copy of `text` in which TAB, LF, CR, double quote and backslash are written as the
// two-unit sequences \t \n \r \" \\; every other unit is copied unchanged.
std::u16string EscapeText(std::u16string_view text);

// Whether the whole text matches the whole pattern: "*" stands for any run of units (the empty
// run included), "?" for exactly one unit, every other unit for itself (case-sensitive, no
// escape for a literal "*" or "?").
bool WildcardMatch(std::u16string_view text, std::u16string_view pattern);

// Inserts a text item before item `index` (index equal to the item count appends). False, with
// the list unchanged, for an index below 0 or above the item count, or when memory runs out.
bool InsertText(KeyValueList& list, int32_t index, std::u16string_view text);

// The tag of item `index` (kTagText, kTagList, kTagBool, ...); kTagNone when there is no such
// item.
uint8_t TypeAt(const KeyValueList& list, int32_t index);

// Appends deep copies of all items of `source`, in order, to `list`; without `keep` the list is
// emptied first. False when the copy could not be decoded; `source` is never changed.
bool CopyFrom(KeyValueList& list, const KeyValueList& source, bool keep);

}  // namespace tolvane::crashpin
