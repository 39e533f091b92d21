// The web search's rows: the plug-in's mark, the four row keys its row-opened handler dispatches
// on, the data text every row carries, and the service it searches.
//
// Thread-safe: constants and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr char16_t kWebSearchMark[] = u"483EB9FC-13CC-A210-9551-3658BE3310EE";
inline constexpr char16_t kWebSearchName[] = u"netquery";
inline constexpr char16_t kWebSearchDescription[] = u"提供便捷的netquery引擎..";

// A start row (one per query) and the next-page row of a listed page: opening it fetches the
// page in its data.
inline constexpr char16_t kNextPageKey[] = u"<下一页>";
// One result: opening it opens the result's link.
inline constexpr char16_t kResultKey[] = u"<搜索结果>";
// The summary row of a listed page: opening it opens that page's URL.
inline constexpr char16_t kSummaryKey[] = u"<当前页数>";
// The row after the last page: opening it only says so.
inline constexpr char16_t kLastPageKey[] = u"<最后一页>";

// The search service's result-page endpoint: scheme and host, no path, no trailing "/".
inline constexpr char16_t kServiceBaseUrl[] = u"https://www.baidu.com";

// The data text of a row: the compact JSON of {"url": url, "当前页数": page}, without the page
// when there is none.
std::u16string WebRowData(std::u16string_view url, std::optional<int32_t> page);

// The result-page URL of a query: base + "/s?wd=" + the query percent-encoded as UTF-8.
std::u16string SearchUrl(std::u16string_view baseUrl, std::u16string_view query);

}  // namespace tolvane
