// Url: an http or https address split into scheme, host (with its port), path and query, written
// back as text, and used as the base that the links of a fetched page are resolved against.
//
// The model is deliberately small: only "http://" and "https://" are schemes (a text without one
// is read as http), "#" has no meaning of its own, the query is rebuilt from its parsed table,
// and resolving does its path arithmetic on "/"-separated segments.
//
// Not thread-safe: a Url belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane {

class Url {
  public:
    Url() = default;
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    // Fills the fields from a URL text (starting with Clear). False, with the four texts empty,
    // for an empty text, a bare scheme, or a host that fails IsValidHost; `query` and
    // `queryEncoding` then keep what the last successful parse left.
    bool Parse(std::u16string_view text);
    // scheme + host + path, then "?" and the query table as a query string when it holds an
    // entry; empty when there is no scheme.
    std::u16string ComposeText() const;
    // The absolute form of a link read against this URL; never fails.
    std::u16string Resolve(std::u16string_view link) const;
    // Empties the four texts; `query` and `queryEncoding` stay.
    void Clear();
    // More than three units, only a-z 0-9 . - _ :, starting with a-z 0-9 - _, ending with a-z or
    // 0-9, at least one "." and at most one ":".
    static bool IsValidHost(std::u16string_view host);

    std::u16string scheme;    // "http://" or "https://" after a successful parse
    std::u16string host;      // lower-cased, port included
    std::u16string path;      // at least "/" after a successful parse
    std::u16string rawQuery;  // after the first "?" of the path, without it
    KeyValueTable query;      // rawQuery's pairs, percent-decoded as UTF-8
    int32_t queryEncoding = 0;  // 1 after a successful parse: ComposeText percent-encodes
};

}  // namespace tolvane
