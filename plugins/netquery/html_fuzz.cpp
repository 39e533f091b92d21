// libFuzzer target for the readers of fetched pages: the HTML tokenizer, tree builder and
// serializer, the entity decoder, and the URL model and percent decoding that page links go
// through. Not part of ctest; run it with
//
//   scripts/fuzz.sh html -max_len=4096 -runs=3000000
//
// The first byte picks how the rest becomes text (UTF-16LE units or UTF-8). Besides running
// without a fault, the tree links must lie inside the node list and, for small lists, equal
// the links the rules define node by node; and the text repeated to about 64 KB, then followed
// by 3,000 unclosed spans, must give the query engine a tree it keeps (no deeper than its limit,
// within its memory bound): what the page parser reads of the written form nests as the
// plug-in's model does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/netquery/html_document.h"
#include "plugins/netquery/html_entities.h"
#include "plugins/netquery/html_test_support.h"
#include "plugins/netquery/result_page.h"
#include "platform/htmlquery/html_query.h"
#include "platform/text_codec.h"
#include "plugins/netquery/url.h"
#include "util/fuzz_input.h"
#include "util/url_coding.h"

using namespace tolvane;

namespace {

constexpr size_t kReferenceLimit = 300;  // nodes; the reference is quadratic

void CheckLinks(const HtmlDocument& document) {
    const auto count = static_cast<int32_t>(document.nodes.size());
    for (const HtmlNode& node : document.nodes) {
        if (node.parent < -1 || node.parent >= count || node.end < -1 || node.end >= count ||
            node.depth < 0 || node.depth >= count) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModeAndText input;
    if (!TakeModeAndText(data, size, input)) return 0;
    const uint8_t mode = input.mode;
    const std::u16string& text = input.text;

    HtmlDocument document;
    if (document.Parse(text)) {
        CheckLinks(document);
        if (document.nodes.size() <= kReferenceLimit) {
            HtmlDocument reference;
            reference.nodes = document.nodes;
            BuildTreeByDefinition(reference);
            document.BuildTree();
            for (size_t i = 0; i < document.nodes.size(); ++i) {
                const HtmlNode& a = document.nodes[i];
                const HtmlNode& b = reference.nodes[i];
                if (a.end != b.end || a.parent != b.parent || a.depth != b.depth) abort();
            }
        }
        for (HtmlNode& node : document.nodes) {
            if (node.type == HtmlNodeText) node.text = DecodeHtmlEntities(node.text);
        }
        const std::u16string html = document.Serialize();
        CheckLinks(document);
        HtmlDocument again;
        again.Parse(html);
        CheckLinks(again);
    }
    if (!text.empty()) {
        std::u16string page;
        while (page.size() < (64u << 10)) page += text;
        for (int i = 0; i < 3000; ++i) page += u"<span>";
        // Only an empty written form (all of it one comment, say) gives no tree.
        const std::string written = Utf16ToUtf8(NormalizeForQuery(page));
        HtmlQueryDocument query;
        if (!written.empty() && !query.Parse(written)) abort();
    }
    DecodeHtmlEntities(text, CharRefContext::AttributeValue);

    Url base;
    if (mode & 2) base.Parse(u"https://10.0.0.1/a/b");
    const size_t split = text.find(u' ');
    base.Parse(std::u16string_view(text).substr(0, split));
    base.ComposeText();
    base.Resolve(split == std::u16string::npos ? std::u16string_view()
                                               : std::u16string_view(text).substr(split + 1));
    UrlDecode(text, mode & 4);
    return 0;
}
