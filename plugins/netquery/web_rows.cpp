/*
 * Builds the data text each row carries and the search URL for a query, as pure functions with no
 * state.
 */
#include "plugins/netquery/web_rows.h"

#include "util/key_value_document.h"
#include "util/url_coding.h"

namespace tolvane {

std::u16string WebRowData(std::u16string_view url, std::optional<int32_t> page) {
    KeyValueTable data;
    data.SetText(u"url", url);
    if (page) data.SetInt(u"当前页数", *page);
    return data.ToJson();
}

std::u16string SearchUrl(std::u16string_view baseUrl, std::u16string_view query) {
    return std::u16string(baseUrl) + u"/s?wd=" + UrlEncode(query, 1);
}

}  // namespace tolvane
