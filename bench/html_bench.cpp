// HTML tokenizer and tree builder benchmarks on 1 MB pages of four shapes: result blocks as a
// search page has them ("page"), 40,000 nested elements ("deep"), a long run of start tags that
// are never closed ("unclosed"), the worst case of a tree built by per-node searches, and titles
// without their end tags ("unclosed_title"), whose end tag must not be searched for each time.
//
// Peers in the same run, printed as ratios at the end:
//   - gumbo's HTML5 parser on the same result page (a well-kept parser doing a similar job);
//   - the deep and unclosed pages against the result page (depth and unpaired tags must not
//     change the cost per byte);
//   - the tree links built rule by rule with per-node searches, on 32 KB pages;
//   - the whole reading of pages shaped as the largest documentation pages that packages ship (an
//     API reference with highlighted code, a nested table of contents, an index of links, a
//     reference of long paragraphs and tables, a change log of list items without end tags),
//     2 MB each, against gumbo's parse of the same page alone: each within 1.5 times;
//   - the whole reading of hostile 8 MB pages (one element with distinct attributes, or one
//     attribute whose name holds them parted by line feeds, a million tags behind "<!-->" or
//     "</style >", formatting elements reopened round after round) and of a 64 MB one against
//     a result page of the same size: each must stay well within 2 s.
//
//   tolvane_html_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/text_codec.h"
#include "plugins/netquery/html_document.h"
#include "plugins/netquery/html_test_support.h"
#include "plugins/netquery/result_page.h"

namespace tolvane {
namespace {

constexpr size_t kPageBytes = 1 << 20;
constexpr size_t kSmallBytes = 32 << 10;

std::string MakePage(const std::string& shape, size_t bytes) {
    std::string html;
    if (shape == "deep") {
        const std::string open = "<div class='c'>";
        const size_t depth = bytes / (open.size() + 6);
        for (size_t i = 0; i < depth; ++i)
            html += open;
        html += "x";
        for (size_t i = 0; i < depth; ++i)
            html += "</div>";
    } else if (shape == "unclosed") {
        while (html.size() < bytes)
            html += "<p class='c'>item ";
    } else if (shape == "unclosed_title") {
        while (html.size() < bytes)
            html += "<title>item ";
    } else if (shape == "attributes") {
        // One element with distinct attributes, each of which an HTML5 parser compares with all
        // earlier ones.
        html = "<div class=c-container><h3 class=t><a href=/1>One</a></h3></div><div";
        for (size_t i = 0; html.size() < bytes; ++i) html += " a" + std::to_string(i);
        html += ">";
    } else if (shape == "attribute_lines") {
        // One attribute to the plug-in's tokenizer, whose name holds distinct names parted by
        // line feeds: each a new attribute to an HTML5 tokenizer.
        html = "<div class=c-container><h3 class=t><a href=/1>One</a></h3></div><div a";
        for (size_t i = 0; html.size() < bytes; ++i) html += "\na" + std::to_string(i);
        html += "=x>";
    } else if (shape == "comment_spans" || shape == "style_spans") {
        // Tags the plug-in's own tokenizer reads as a comment or a style body, and an HTML5
        // tokenizer as a million levels of nesting.
        html = "<div class=c-container><h3 class=t><a href=/1>One</a></h3></div>";
        html += shape == "comment_spans" ? "<!-->" : "<style></style >";
        while (html.size() < bytes) html += "<span>";
    } else if (shape == "deep_siblings") {
        // Siblings at the deepest level kept, each of whose start tags makes an HTML5 parser look
        // through every open element.
        for (int i = 0; i < 255; ++i) html += "<div>";
        while (html.size() < bytes) html += "<div>x</div>";
    } else if (shape == "reopened_by_div") {
        // Formatting elements that a div's start tag closes with the paragraph around them: an
        // HTML5 parser opens all of them again in every later div.
        html = "<div class=c-container><h3 class=t><a href=/1>One</a></h3></div><p>";
        for (int k = 0; k < 250; ++k) html += "<b class=r" + std::to_string(k) + ">";
        while (html.size() < bytes) html += "<div>x</div>";
    } else if (shape == "reopened") {
        // Formatting elements closed by an outer end tag, which an HTML5 parser opens again at
        // the next tag: without end tags of their own, each round nests all earlier ones again.
        html = "<div class=c-container><h3 class=t><a href=/1>One</a></h3></div>";
        for (size_t i = 0; html.size() < bytes; ++i) {
            html += "<div>";
            for (int k = 0; k < 100; ++k) html += "<b class=r" + std::to_string(i * 100 + k) + ">";
            html += "</div>";
        }
    } else if (shape == "api_doc") {
        html = "<!doctype html><html><head><title>Buffer | API</title><script>const t = `it's`; "
               "// doesn't\nif (a < b) x = /'/g;</script></head><body><ul>";
        for (int i = 0; i < 200; ++i)
            html += "<li><a href=\"#m" + std::to_string(i) + "\">buf.method" + std::to_string(i) +
                    "(<code>offset</code>)</a></li>";
        html += "</ul>";
        for (size_t i = 0; html.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            html += "<h3><code>buf.method" + n + "(offset)</code><span><a class=\"mark\" href=\"#m" + n +
                    "\" id=\"m" + n + "\">#</a></span></h3><ul><li><code>offset</code> <a href=\"https://"
                    "example.org/Number\" class=\"type\">&#x3C;integer></a> Where to start. "
                    "<strong>Default:</strong> <code>0</code>.</li></ul><p>Reads a value at the "
                    "given &quot;offset&quot; and returns it as a <a href=\"#buffer\"><code>"
                    "Buffer</code></a>.</p><pre><code class=\"language-js\"><span class=\"hljs-keyword\">"
                    "const</span> buf = <span class=\"hljs-title class_\">Buffer</span>.<span class="
                    "\"hljs-title function_\">from</span>([<span class=\"hljs-number\">1</span>, "
                    "<span class=\"hljs-number\">2</span>]);\n<span class=\"hljs-variable "
                    "language_\">console</span>.<span class=\"hljs-title function_\">log</span>(buf."
                    "<span class=\"hljs-title function_\">method" + n + "</span>(<span class=\"hljs-"
                    "number\">0</span>));</code></pre>\n";
        }
        html += "</body></html>";
    } else if (shape == "toc") {
        html = "<!DOCTYPE html><html><head><title>Contents</title></head><body><div class=\"toctree-"
               "wrapper compound\"><ul>";
        for (size_t i = 0; html.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            html += "<li class=\"toctree-l1\"><a class=\"reference internal\" href=\"library/m" + n +
                    ".html\">Module " + n + "</a><ul>\n";
            for (int k = 0; k < 6; ++k) {
                html += "<li class=\"toctree-l2\"><a class=\"reference internal\" href=\"library/m" + n +
                        ".html#s" + std::to_string(k) + "\">" + std::to_string(k) +
                        ". Section &amp; <code class=\"docutils literal notranslate\"><span class="
                        "\"pre\">name</span></code></a></li>\n";
            }
            html += "</ul>\n</li>\n";
        }
        html += "</ul></div></body></html>";
    } else if (shape == "index") {
        html = "<!DOCTYPE html><html><head><title>Index</title></head><body><table class=\"indextable"
               " genindextable\"><tr><td><dl>";
        for (size_t i = 0; html.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            html += "<dt><a href=\"library/m.html#m.f" + n + "\">f" + n + "() (in module m)</a>\n"
                    "<dd><dl><dt><a href=\"library/c.html#c.f" + n + "\">(c.C method)</a>\n</dl>\n";
        }
        html += "</dl></td></tr></table></body></html>";
    } else if (shape == "reference") {
        html = "<html><head><title>Requirements</title><style>p.r{margin:0}</style></head><body>";
        for (size_t i = 0; html.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            html += "<a name=\"r" + n + "\"></a><p class=\"r\"><b>R-" + n + ":</b> The statement "
                    "shall read each row of the table in turn, and where the expression holds for "
                    "the row it shall be returned; a row for which it does not hold is not "
                    "returned and the next one is read.</p><table border=0><tr><td>input<td>"
                    "<a href=\"lang_select.html#r" + n + "\">output</a></table>\n";
        }
        html += "</body></html>";
    } else if (shape == "changelog") {
        html = "<html><head><title>Change log</title></head><body><h1>Changes</h1><ul>";
        for (size_t i = 0; html.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            html += "<li>amend the resource handling when a font is missing (report by A. User, "
                    "<a href=\"https://bugs.example.org/" + n + "\">#" + n + "</a>).\n<li>use "
                    "&ldquo;printf&rdquo; format checks in the <code>Makefile</code>.\n";
        }
        html += "</ul></body></html>";
    } else {
        html = "<!DOCTYPE html><html><head><title>results</title></head><body>";
        while (html.size() < bytes) {
            html += "<div class='c-container'><h3 class='t'><a href='/s?wd=x&amp;pn=10'>Title "
                    "&amp; more</a></h3><div class='c-abstract'>A description of the "
                    "result<br>with a line</div></div>\n";
        }
        html += "</body></html>";
    }
    return html;
}

const std::u16string& Page(const std::string& shape, size_t bytes) {
    static std::map<std::pair<std::string, size_t>, std::u16string> pages;
    auto& page = pages[{shape, bytes}];
    if (page.empty()) page = Utf8ToUtf16(MakePage(shape, bytes));
    return page;
}

void BM_Parse(benchmark::State& state, std::string shape, size_t bytes) {
    const std::u16string& page = Page(shape, bytes);
    size_t nodes = 0;
    for (auto _ : state) {
        HtmlDocument document;
        document.Parse(page);
        nodes = document.nodes.size();
        benchmark::DoNotOptimize(document.nodes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size() * 2));
    state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_ParseAndSerialize(benchmark::State& state, std::string shape) {
    const std::u16string& page = Page(shape, kPageBytes);
    for (auto _ : state) {
        HtmlDocument document;
        document.Parse(page);
        const std::u16string html = document.Serialize();
        benchmark::DoNotOptimize(html.data());
    }
}

void BM_GumboParse(benchmark::State& state, std::string shape, size_t bytes) {
    const std::string page = Utf16ToUtf8(Page(shape, bytes));
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(),
                                                       page.size());
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
}

// The whole reading of a result page as the web search does it: the plug-in's model, the query
// engine's parse, the searches.
void BM_ReadResultPage(benchmark::State& state, std::string shape, size_t bytes) {
    const std::u16string& page = Page(shape, bytes);
    int64_t results = 0;
    for (auto _ : state) {
        SearchJob job;
        ParseResultPage(job, page, u"https://www.baidu.com");
        results = job.results.Count();
    }
    state.counters["results"] = static_cast<double>(results);
}

void BM_BuildTree(benchmark::State& state, std::string shape, bool byRules) {
    HtmlDocument parsed;
    parsed.Parse(Page(shape, kSmallBytes));
    for (auto _ : state) {
        state.PauseTiming();
        HtmlDocument document;
        document.nodes = parsed.nodes;
        state.ResumeTiming();
        if (byRules) {
            BuildTreeByDefinition(document);
        } else {
            document.BuildTree();
        }
        benchmark::DoNotOptimize(document.nodes.data());
    }
}

BENCHMARK_CAPTURE(BM_Parse, page, "page", kPageBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, deep, "deep", kPageBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, unclosed, "unclosed", kPageBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, unclosed_title, "unclosed_title", kPageBytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAndSerialize, deep, "deep")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GumboParse, page, "page", kPageBytes)->Unit(benchmark::kMillisecond);
// Hostile pages beside a result page of the same size, and the largest page a response may be.
constexpr size_t kHostileBytes = 8 << 20;
constexpr size_t kCapBytes = 64 << 20;
// The shapes read as BM_ReadResultPage/<shape> at 8 MB: hostile pages beside a result page.
constexpr const char* kHostileShapes[] = {"attributes", "attribute_lines", "comment_spans", "style_spans", "reopened",
                                          "deep", "unclosed", "deep_siblings", "reopened_by_div"};

// The shapes of large documentation pages, read as BM_ReadResultPage/<shape> beside
// BM_GumboParse/<shape> at 2 MB (below the reader's cut, so both read the whole page).
constexpr size_t kDocBytes = 2 << 20;
constexpr const char* kDocShapes[] = {"api_doc", "toc", "index", "reference", "changelog"};

// BM_ReadResultPage/page and the hostile shapes at 8 MB, and the result page and the attributes
// at the largest size a response may have (64 MB) as <shape>_64mb; the documentation shapes
// beside gumbo alone.
void RegisterPageReads() {
    const auto add = [](const std::string& name, const std::string& shape, size_t bytes, int runs) {
        benchmark::RegisterBenchmark(("BM_ReadResultPage/" + name).c_str(), BM_ReadResultPage,
                                     shape, bytes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs);
    };
    add("page", "page", kHostileBytes, 3);
    for (const char* shape : kHostileShapes) add(shape, shape, kHostileBytes, 3);
    add("page_64mb", "page", kCapBytes, 1);
    add("attributes_64mb", "attributes", kCapBytes, 1);
    for (const char* shape : kDocShapes) {
        add(shape, shape, kDocBytes, 5);
        benchmark::RegisterBenchmark((std::string("BM_GumboParse/") + shape).c_str(), BM_GumboParse,
                                     shape, kDocBytes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
}

BENCHMARK_CAPTURE(BM_BuildTree, deep, "deep", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTree, deep_by_rules, "deep", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTree, unclosed, "unclosed", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTree, unclosed_by_rules, "unclosed", true)
    ->Unit(benchmark::kMicrosecond);


}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::RegisterPageReads();
    tolvane::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (below 1: ours is faster)\n");
    reporter.PrintRatio("result page, ours / gumbo", "BM_Parse/page", "BM_GumboParse/page");
    reporter.PrintRatio("deep page / result page", "BM_Parse/deep", "BM_Parse/page");
    reporter.PrintRatio("unclosed page / result page", "BM_Parse/unclosed", "BM_Parse/page");
    reporter.PrintRatio("unclosed titles / result page", "BM_Parse/unclosed_title",
                        "BM_Parse/page");
    for (const char* shape : tolvane::kHostileShapes) {
        const std::string label = std::string("8 MB page read, ") + shape + " / result page";
        reporter.PrintRatio(label.c_str(),
                            std::string("BM_ReadResultPage/") + shape + "/iterations:3",
                            "BM_ReadResultPage/page/iterations:3");
    }
    for (const char* shape : tolvane::kDocShapes) {
        const std::string label = std::string("2 MB ") + shape + " page read / gumbo alone";
        reporter.PrintRatio(label.c_str(), std::string("BM_ReadResultPage/") + shape + "/iterations:5",
                            std::string("BM_GumboParse/") + shape + "/iterations:5");
    }
    reporter.PrintRatio("64 MB page read, attributes / result page",
                        "BM_ReadResultPage/attributes_64mb/iterations:1",
                        "BM_ReadResultPage/page_64mb/iterations:1");
    reporter.PrintRatio("tree, deep 32 KB, linear / by rules", "BM_BuildTree/deep",
                        "BM_BuildTree/deep_by_rules");
    reporter.PrintRatio("tree, unclosed 32 KB, linear / by rules", "BM_BuildTree/unclosed",
                        "BM_BuildTree/unclosed_by_rules");
    benchmark::Shutdown();
    return 0;
}
