#include "plugins/netquery/url.h"

#include <algorithm>
#include <vector>

#include "util/text_helpers.h"

namespace tolvane {
namespace {

constexpr std::u16string_view kHttp = u"http://";
constexpr std::u16string_view kHttps = u"https://";

bool StartsWithHttpScheme(std::u16string_view text) {
    return MatchWordAtIgnoreCase(text, 0, kHttp) || MatchWordAtIgnoreCase(text, 0, kHttps);
}

bool IsLowerLetterOrDigit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

}  // namespace

void Url::Clear() {
    scheme.clear();
    host.clear();
    path.clear();
    rawQuery.clear();
}

bool Url::IsValidHost(std::u16string_view text) {
    if (text.size() <= 3) return false;
    int dots = 0;
    int colons = 0;
    for (const char16_t c : text) {
        if (c == u'.') {
            ++dots;
        } else if (c == u':') {
            ++colons;
        } else if (!IsLowerLetterOrDigit(c) && c != u'-' && c != u'_') {
            return false;
        }
    }
    const char16_t first = text.front();
    return (IsLowerLetterOrDigit(first) || first == u'-' || first == u'_') &&
           IsLowerLetterOrDigit(text.back()) && dots >= 1 && colons <= 1;
}

bool Url::Parse(std::u16string_view text) {
    Clear();
    if (text.empty()) return false;
    std::u16string_view rest = text;
    scheme = kHttp;
    if (MatchWordAtIgnoreCase(rest, 0, kHttp)) {
        rest.remove_prefix(kHttp.size());
    } else if (MatchWordAtIgnoreCase(rest, 0, kHttps)) {
        scheme = kHttps;
        rest.remove_prefix(kHttps.size());
    } else if (rest.starts_with(u"//")) {
        rest.remove_prefix(2);
    }
    if (rest.empty()) {
        Clear();
        return false;
    }

    // The host ends at the first "/" or "?", whichever comes first; a "?" at the very start
    // with no "/" anywhere leaves the whole rest as the host (which then fails the test).
    constexpr size_t npos = std::u16string_view::npos;
    const size_t slash = rest.find(u'/');
    const size_t question = rest.find(u'?');
    size_t hostLength = rest.size();
    if (slash != npos && (question == npos || question >= slash)) {
        hostLength = slash;
    } else if (question != npos && (slash != npos || question > 0)) {
        hostLength = question;
    }
    host.assign(rest.substr(0, hostLength));
    std::transform(host.begin(), host.end(), host.begin(), FoldAsciiCase);
    rest.remove_prefix(hostLength);
    if (!IsValidHost(host)) {
        Clear();
        return false;
    }

    const size_t queryStart = rest.find(u'?');
    path.assign(rest.substr(0, queryStart));
    rest = queryStart == npos ? std::u16string_view() : rest.substr(queryStart + 1);
    if (path.empty() || path.front() != u'/') path.insert(0, 1, u'/');
    rawQuery.assign(rest);
    query.ParseQueryString(rawQuery);
    queryEncoding = 1;
    return true;
}

std::u16string Url::ComposeText() const {
    if (scheme.empty()) return {};
    std::u16string text = scheme + host + path;
    // Every entry writes at least its "=", so an empty query string means an empty table.
    const std::u16string queryText = query.ToQueryString(queryEncoding);
    if (!queryText.empty()) text += u'?' + queryText;
    return text;
}

std::u16string Url::Resolve(std::u16string_view link) const {
    if (link.empty()) return ComposeText();
    if (link.starts_with(u"//")) {
        return std::u16string(scheme == kHttps ? u"https:" : u"http:") + std::u16string(link);
    }
    if (StartsWithHttpScheme(link)) return std::u16string(link);
    if (link.front() == u'/') return scheme + host + std::u16string(link);

    // Relative to the base's directory: its path segments without the document name.
    KeyValueList directory;
    int32_t directoryDepth = directory.SplitText(path, u"/");
    if (!path.ends_with(u'/') && directoryDepth > 0) --directoryDepth;
    KeyValueList linkSegments;
    linkSegments.SplitText(link, u"/");
    // Each ".." takes one level off the base directory wherever it stands in the link; it
    // never cancels a segment of the link itself. "." segments simply go.
    std::vector<std::u16string> kept;
    for (int32_t i = 0; i < linkSegments.Count(); ++i) {
        std::u16string segment = linkSegments.GetText(i);
        if (segment == u"..") {
            directoryDepth = std::max(directoryDepth - 1, 0);
        } else if (segment != u".") {
            kept.push_back(std::move(segment));
        }
    }
    std::u16string result = scheme + host + u'/';
    for (int32_t i = 0; i < directoryDepth; ++i)
        result += directory.GetText(i) + u'/';
    for (const std::u16string& segment : kept)
        result += segment + u'/';
    if (!kept.empty()) result.pop_back();
    return result;
}

}  // namespace tolvane
