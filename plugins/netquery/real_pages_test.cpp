// Real pages read by the web search's reader and by gumbo alone: the links (href and text) each
// finds must agree, page by page.
//
// Pages: the fixtures in testdata/pages, and the HTML files under the folders that
// TOLVANE_REAL_PAGES names (separated by ":"; /usr/share/doc when unset, the documentation that
// installed packages ship). Of those, pages over kRealPageBytes are left out and the others read
// up to kRealPagesBytes in all, in an order that mixes the folders (by a hash of the path), so
// that a run sees many kinds of page in a few seconds; TOLVANE_REAL_PAGES_ALL reads them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/htmlquery/html_query.h"
#include "platform/text_codec.h"
#include "plugins/netquery/result_page.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRealPagesBytes = size_t{1} << 20;
constexpr size_t kRealPageBytes = size_t{256} << 10;

struct Link {
    std::u16string href;
    std::u16string text;
    bool operator==(const Link&) const = default;
};

// A text with every run of white space (U+00A0 among it: "&nbsp;" reads as a plain space in
// the reader's texts) as one space, and none at the ends.
std::u16string Collapsed(std::u16string_view text) {
    std::u16string collapsed;
    bool space = false;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\u00A0') {
            space = !collapsed.empty();
            continue;
        }
        if (space) collapsed += u' ';
        space = false;
        collapsed += c;
    }
    return collapsed;
}

std::vector<Link> LinksOf(const std::string& html) {
    HtmlQueryDocument document;
    std::vector<Link> links;
    if (!document.Parse(html)) return links;
    const HtmlQuerySelection anchors = document.Find("a[href]");
    for (size_t i = 0; i < anchors.Count(); ++i) {
        const HtmlQueryNode a = anchors.At(i);
        links.push_back({a.Attribute("href"), Collapsed(a.Text())});
    }
    return links;
}

std::string Describe(const Link& link) {
    return "<" + Utf16ToUtf8(link.href) + "> \"" + Utf16ToUtf8(link.text.substr(0, 80)) + "\"";
}

// Differences allowed between the two readings, each with its reason.
// - An "a" element left open and closed by an outer end tag ("<li><a href=x>t</li><li>u"): an
//   HTML parser opens it again at the next text (a link with the same href, around text the
//   page never linked), the reader writes its end tag out and does not. Reopening is what lets
//   a hostile page nest formatting elements round after round; the reader's written end tags
//   are the guard against it. Gumbo's link then repeats the href of the link before it.
bool IsReopenedLink(const std::vector<Link>& gumbo, size_t j) {
    return j > 0 && gumbo[j].href == gumbo[j - 1].href;
}

// What the two readings differ in beyond the allowed differences, empty when nothing: the counts
// and the first link where they part.
std::string Difference(const std::vector<Link>& reader, const std::vector<Link>& gumbo) {
    size_t i = 0;
    size_t j = 0;
    while (i < reader.size() || j < gumbo.size()) {
        if (i < reader.size() && j < gumbo.size() && reader[i] == gumbo[j]) {
            ++i;
            ++j;
        } else if (j < gumbo.size() && IsReopenedLink(gumbo, j)) {
            ++j;
        } else {
            std::ostringstream text;
            text << reader.size() << " links read, gumbo " << gumbo.size() << "; link " << i
                 << ": " << (i < reader.size() ? Describe(reader[i]) : "none") << ", gumbo link "
                 << j << ": " << (j < gumbo.size() ? Describe(gumbo[j]) : "none");
            return text.str();
        }
    }
    return {};
}

// FNV-1a of the path: the same order on every machine that has the same files.
uint64_t PathHash(const fs::path& path) {
    uint64_t hash = 14695981039346656037u;
    for (const char c : path.string()) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return hash;
}

std::vector<fs::path> HtmlFilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                             error),
         end;
         !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::string extension = path.extension().string();
        if ((extension == ".html" || extension == ".htm") && it->is_regular_file(error))
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<fs::path> PagesToRead() {
    std::vector<fs::path> pages = HtmlFilesUnder(NETQUERY_PAGES_DIR);
    const char* folders = std::getenv("TOLVANE_REAL_PAGES");
    const bool all = std::getenv("TOLVANE_REAL_PAGES_ALL") != nullptr;
    std::stringstream list(folders != nullptr ? folders : "/usr/share/doc");
    size_t bytes = 0;
    for (std::string folder; std::getline(list, folder, ':');) {
        if (folder.empty()) continue;
        std::vector<fs::path> found = HtmlFilesUnder(folder);
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return PathHash(a) < PathHash(b);
        });
        for (const fs::path& page : found) {
            std::error_code error;
            const size_t size = fs::file_size(page, error);
            if (error || (!all && (size > kRealPageBytes || bytes + size > kRealPagesBytes)))
                continue;
            bytes += size;
            pages.push_back(page);
        }
    }
    return pages;
}

TEST(RealPages, TheReaderFindsTheLinksGumboFindsInTheOriginalPage) {
    const std::vector<fs::path> pages = PagesToRead();
    ASSERT_FALSE(pages.empty());
    std::vector<std::string> differences;
    size_t linksCompared = 0;
    for (const fs::path& path : pages) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The page as the reader gets it, cut where the reader cuts it.
        const std::u16string page = Utf8ToUtf16(bytes).substr(0, kMaxQueryPageUnits);
        const std::vector<Link> read = LinksOf(Utf16ToUtf8(NormalizeForQuery(page)));
        const std::vector<Link> original = LinksOf(Utf16ToUtf8(page));
        linksCompared += original.size();
        const std::string difference = Difference(read, original);
        if (!difference.empty()) differences.push_back(path.string() + ": " + difference);
    }
    std::ostringstream report;
    for (const std::string& difference : differences) report << difference << "\n";
    EXPECT_TRUE(differences.empty()) << differences.size() << " of " << pages.size()
                                     << " pages differ:\n" << report.str();
    std::printf("%zu pages, %zu links compared\n", pages.size(), linksCompared);
}

}  // namespace
}  // namespace tolvane
