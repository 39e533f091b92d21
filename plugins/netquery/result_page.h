// Reading a fetched result page of the web search service: its results (title, description,
// link, shown domain) and the link to the next page, by the service's result-page markup.
//
// The page is first normalised with the plug-in's own HTML model (read as an HTML tokenizer reads
// it, character references decoded as HTML decodes them, texts written back escaped so decoded
// text never turns into markup; only its tags and texts written, balanced, nesting deeper than
// kMaxQueryNesting flattened, so that the query engine's parser reads the same structure), then
// searched with the HTML query engine. A page whose tree the engine refuses gives no results.
//
// Thread-safe: calls on different threads are independent (each has its own documents).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugins/netquery/html_document.h"
#include "util/key_value_document.h"

namespace tolvane {

// The parse of one page. Not copyable (the list owns its items).
struct SearchJob {
    SearchJob() = default;
    SearchJob(const SearchJob&) = delete;
    SearchJob& operator=(const SearchJob&) = delete;

    // One table per result with the text keys 标题, 描述, 链接 and 域名; a key is set only when
    // the page had that part for the result (its value may be empty).
    KeyValueList results;
    // The href of the page's next-page link as written; empty when there is none.
    std::u16string nextPageHref;
};

// Elements nested deeper than this are flattened before the query engine sees the page: its
// parse time grows with the square of the depth, and real pages stay far below it.
inline constexpr int32_t kMaxQueryNesting = 256;

// The most attributes of one element the query engine sees (the first ones): its parser compares
// each attribute with all earlier ones of the element, and real elements have a few dozen at most.
inline constexpr size_t kMaxQueryAttributes = 64;

// The longest page read, in UTF-16 units: a result page is a few hundred KB, and reading one
// costs about 0.1 s per MB and up to 0.2 s for the worst pages measured (bench/html_bench.cpp);
// a longer page is read up to there, so that any page is read within a second or so.
inline constexpr size_t kMaxQueryPageUnits = size_t{4} << 20;

// The most results taken from one page: a real result page holds ten to fifty, and every result
// becomes a row of the window's list; a page holding more is read up to this many.
inline constexpr int32_t kMaxResultsPerPage = 100;

// Replaces the job's results (at most kMaxResultsPerPage, the first ones) and next-page href with
// what the page's first kMaxQueryPageUnits units hold; result links are resolved against
// `baseUrl`. True when at least one result was found; false also for a page the query engine
// refuses (too deep, or too large a parse).
bool ParseResultPage(SearchJob& job, std::u16string_view page, std::u16string_view baseUrl);

// The page's normalised HTML as the query engine gets it (UTF-16): texts decoded and escaped,
// then written by WriteForQuery.
std::u16string NormalizeForQuery(std::u16string_view page);

// The node list (texts already escaped) as HTML that an HTML5 parser reads as exactly these
// tags and texts, so that its tree is no deeper than the list's nesting, whatever the page:
// - only start tags, end tags and texts are written: comments, declarations, and script, style
//   and other raw bodies are left out, and so are the svg and math tags (what they hold stays,
//   read as HTML);
// - nesting is read the simple way: a non-void start tag opens an element; an end tag closes the
//   innermost open element of its name and everything opened after it, each with an end tag of
//   its own written innermost first; an end tag with nothing of its name open is left out;
//   before a start tag, the end tags an HTML parser implies there are written the same way (an
//   li closes the li before it, a div an open p, a td the cell before it, and the like);
// - start tags that would open an element more than `depthLimit` levels deep are left out with
//   their end tags, what they held stays;
// - a start tag keeps its first `attributeLimit` attributes, each value decoded as an attribute
//   value and written in double quotes (a bare attribute's empty) with its '&', '"' and '<' as
//   character references; a second html or body tag keeps none.
std::u16string WriteForQuery(const std::vector<HtmlNode>& nodes, int32_t depthLimit,
                             size_t attributeLimit);

// WriteForQuery a node at a time, for nodes that are not kept (HtmlDocument::Tokenize). Not
// copyable.
class QueryHtmlWriter {
  public:
    QueryHtmlWriter(int32_t depthLimit, size_t attributeLimit);
    QueryHtmlWriter(const QueryHtmlWriter&) = delete;
    QueryHtmlWriter& operator=(const QueryHtmlWriter&) = delete;

    void Add(const HtmlNode& node);
    // The HTML written so far; the writer is spent.
    std::u16string Take();

  private:
    struct OpenElement {
        std::u16string name;
        bool kept;
    };
    void CloseDownTo(size_t position);
    void CloseImplied(std::u16string_view name);

    int32_t depthLimit_;
    size_t attributeLimit_;
    std::vector<OpenElement> open_;
    // Per name, the positions in `open_` of the elements of that name, innermost last.
    std::unordered_map<std::u16string, std::vector<size_t>> openByName_;
    std::unordered_set<std::u16string> rootsSeen_;
    int32_t keptDepth_ = 0;
    std::u16string name_;  // an end tag's name, looked up
    std::u16string html_;
};

}  // namespace tolvane
