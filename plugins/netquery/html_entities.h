// Decoding of HTML character references, as an HTML tokenizer decodes them in text and in
// attribute values:
// - named references by the full table of HTML (html_entity_table.inc), names compared with
//   their letter case, the longest name that matches winning; the legacy names that HTML reads
//   without ";" are read so too, except in an attribute value where the name is followed by "="
//   or a letter or digit ("?a=1&copy=2" stays as written);
// - numeric references with any number of decimal or hexadecimal digits, a code point past
//   U+FFFF as its surrogate pair; 0, a surrogate and anything past U+10FFFF give U+FFFD, and
//   0x80-0x9F give the characters windows-1252 has there;
// - a ";" after a reference is part of it; an "&" that starts no reference stays as it is.
// One exception: in text "&nbsp;" gives a plain space (U+0020), as the result rows show it.
//
// Thread-safe: the table is constant.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Where a text stands on its page: the last rule for legacy names holds only in attribute values.
enum class CharRefContext { Text, AttributeValue };

// The text with every character reference decoded, in one pass (a decoded "&" starts nothing).
// A text without "&" comes back unchanged at the cost of one scan.
std::u16string DecodeHtmlEntities(std::u16string_view text,
                                  CharRefContext context = CharRefContext::Text);

}  // namespace tolvane
