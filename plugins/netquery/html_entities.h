// Decoding of HTML character references in text: the named references of HTML 4.01 (plus
// &ohm; &mho; &Zcaron; &zcaron;), then numeric ones, each standing for one UTF-16 unit.
//
// The named references follow the page conventions this decoder was made for: names match in
// any letter case, so names that differ only in case share one value (mostly the small letter:
// "&Eacute;" gives é); "&nbsp;" gives a plain space; a reference needs its ";". Numeric
// references are "&#" with decimal digits (the low 16 bits of the number; 0 gives nothing) or
// "&#x" with exactly four hexadecimal digits, each with an optional ";".
//
// Thread-safe: the named references are registered once, on the first text holding "&", and
// only read afterwards.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "plugins/netquery/multi_replacer.h"

namespace tolvane {

// Named references first, then numeric ones over the result, through one decoder shared by the
// whole process. A text without "&" comes back unchanged at the cost of one scan.
std::u16string DecodeHtmlEntities(std::u16string_view text);

// Numeric references alone. A decoded unit never starts a new reference ("&#38;#65;" gives
// "&#65;").
std::u16string DecodeNumericCharRefs(std::u16string_view text);

// What DecodeHtmlEntities runs on; a separate instance only serves to watch its first use.
class HtmlEntityDecoder {
  public:
    HtmlEntityDecoder() = default;
    HtmlEntityDecoder(const HtmlEntityDecoder&) = delete;
    HtmlEntityDecoder& operator=(const HtmlEntityDecoder&) = delete;

    std::u16string Decode(std::u16string_view text);

  private:
    MultiReplacer replacer_;
    std::once_flag registered_;
};

}  // namespace tolvane
