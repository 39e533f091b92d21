// libFuzzer target for the web search's address handling: the percent coding of query texts,
// the URL model (parse, compose, resolve a link against it) and the replacer of many patterns
// that entity decoding runs on. Not part of ctest; run it with
//
//   scripts/fuzz.sh url -max_len=1024
//
// The first byte picks how the rest becomes text (UTF-16LE units or UTF-8). Besides running
// without a fault:
//  - a text without a NUL comes back from its percent encoding (UTF-8, and GBK when GBK holds it);
//  - a composed URL parses again and composes to the same text;
//  - the replacer gives what a plain longest-match scan of its patterns gives.
// For the replacer the text splits at U+0001 into the subject, then patterns and replacements.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "plugins/netquery/multi_replacer.h"
#include "plugins/netquery/url.h"
#include "util/fuzz_input.h"
#include "util/text_helpers.h"
#include "util/url_coding.h"

using namespace tolvane;

namespace {

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), FoldAsciiCase);
    return out;
}

void CheckCoding(const std::u16string& text) {
    UrlDecode(text, 1);
    UrlDecode(text, 0);
    if (text.find(u'\0') != std::u16string::npos) return;
    if (Utf8ToUtf16(Utf16ToUtf8(text)) == text && UrlDecode(UrlEncode(text, 1), 1) != text) abort();
    if (GbkToUtf16(Utf16ToGbk(text)) == text && UrlDecode(UrlEncode(text, 0), 0) != text) abort();
}

void CheckUrl(const std::u16string& text, bool withBase) {
    Url base;
    if (withBase) base.Parse(u"https://10.0.0.1/a/b?x=1");
    const size_t split = text.find(u' ');
    const std::u16string_view address = std::u16string_view(text).substr(0, split);
    const bool parsed = base.Parse(address);
    const std::u16string composed = base.ComposeText();
    if (parsed) {
        if (composed.empty()) abort();
        Url again;
        if (!again.Parse(composed) || again.ComposeText() != composed) abort();
    }
    const std::u16string resolved = base.Resolve(
        split == std::u16string::npos ? std::u16string_view() : std::u16string_view(text).substr(split + 1));
    Url target;
    target.Parse(resolved);
}

void CheckReplacer(const std::u16string& text) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\x01') {
            parts.push_back(std::u16string_view(text).substr(start, i - start));
            start = i + 1;
        }
    }
    MultiReplacer replacer;
    std::map<std::u16string, std::u16string> patterns;  // folded -> replacement
    size_t longest = 0;
    for (size_t i = 1; i + 1 < parts.size(); i += 2) {
        if (replacer.AddPattern(parts[i], parts[i + 1]) != !parts[i].empty()) abort();
        if (parts[i].empty()) continue;
        patterns[Folded(parts[i])] = std::u16string(parts[i + 1]);
        longest = std::max(longest, parts[i].size());
    }
    const std::u16string_view subject = parts[0];
    std::u16string expected;
    for (size_t i = 0; i < subject.size();) {
        bool matched = false;
        for (size_t m = std::min(longest, subject.size() - i); m > 0 && !matched; --m) {
            const auto found = patterns.find(Folded(subject.substr(i, m)));
            if (found == patterns.end()) continue;
            expected += found->second;
            i += m;
            matched = true;
        }
        if (!matched) expected.push_back(subject[i++]);
    }
    if (replacer.ReplaceAll(subject) != expected) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModeAndText input;
    if (!TakeModeAndText(data, size, input)) return 0;
    const uint8_t mode = input.mode;
    const std::u16string& text = input.text;
    switch ((mode >> 1) % 3) {
        case 0:
            CheckCoding(text);
            break;
        case 1:
            CheckUrl(text, mode & 8);
            break;
        default:
            CheckReplacer(text);
            break;
    }
    return 0;
}
