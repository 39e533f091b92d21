#include "app/index/query/scan_matcher.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/search_settings.h"
#include "app/index/query/text_matchers.h"

namespace tolvane {
namespace {

constexpr size_t kMostRuns = 4;

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The subject mask bits without which FeatureMaskAdmits refuses a term: FeatureMaskAdmits(s, t,
// p) is (s & RequiredMaskBits(t, p)) == RequiredMaskBits(t, p).
int32_t RequiredMaskBits(int32_t termMask, int32_t pinyinOn) {
    int32_t required = termMask & (kMaskChinese | kMaskDigit);
    if ((termMask & kMaskAsciiLetter) != 0) {
        required |= termMask & kMaskLetterBits;
        if (pinyinOn == 0) required |= kMaskAsciiLetter;
    }
    return required;
}

}  // namespace

MatchSwitches CurrentMatchSwitches() {
    const SearchSettingsValues& s = SearchSettings;
    return {s.CaseSensitive, s.QuestionWildcard, s.StarWildcard,
            s.MatchInitials, s.MatchFullPinyin,  s.CompletePinyin};
}

ScanMatcher::ScanMatcher(const QueryPattern& pattern, const MatchSwitches& switches)
    : switches_(switches),
      pinyinOn_(switches.initials != 0 || switches.fullPinyin != 0 ? 1 : 0) {
    const bool fold = switches.caseSensitive == 0;
    for (int32_t g = 0; g < pattern.GetGroupCount(); ++g) {
        std::vector<Term>& group = groups_.emplace_back();
        for (const QueryTerm* queryTerm : pattern.GroupTermList(g)) {
            Term t;
            t.term = queryTerm;
            t.mask = queryTerm->mask;
            t.required = RequiredMaskBits(t.mask, pinyinOn_);
            t.wildcard = (t.mask & kMaskLetterOrWildcard) != 0;
            t.wrapped = t.wildcard && (t.mask & kMaskStar) == 0;
            t.question = (t.mask & kMaskQuestion) != 0;
            const std::string_view text(queryTerm->Bytes());
            // The substring of the plain tests: a wrapped term without its stars, else the term.
            const std::string_view plain =
                t.wrapped && text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
            if (!plain.empty()) t.plain = Needle(plain, fold);
            // The runs without wildcards of a term in plain ASCII (a byte of another text could
            // begin a character that takes a "*" or "?" with it), longest first, a few at most.
            bool ascii = true;
            for (const char c : text)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (t.wildcard && ascii) {
                const bool starIsWildcard = t.wrapped || switches.star != 0;
                std::vector<std::string_view> runs;
                for (size_t at = 0; at < text.size();) {
                    size_t end = at;
                    while (end < text.size() && !(text[end] == '*' && starIsWildcard) &&
                           !(text[end] == '?' && switches.questionMark != 0))
                        ++end;
                    if (end > at) runs.push_back(text.substr(at, end - at));
                    // A run at either end of the term is anchored there: the matcher matches
                    // the whole text.
                    if (end > at && at == 0) t.head = Needle(text.substr(0, end), fold);
                    if (end > at && end == text.size()) t.tail = Needle(text.substr(at), fold);
                    at = end + 1;
                }
                std::stable_sort(runs.begin(), runs.end(),
                                 [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
                if (runs.size() > kMostRuns) runs.resize(kMostRuns);
                for (const std::string_view run : runs) {
                    Run& r = t.runs.emplace_back();
                    r.needle = Needle(run, fold);
                    r.hasLetters = std::any_of(run.begin(), run.end(), [](char c) {
                        return IsAsciiLetter(static_cast<unsigned char>(c));
                    });
                }
            }
            group.push_back(std::move(t));
        }
    }
    // Numbered once the groups stand still, since the list points into them.
    for (std::vector<Term>& group : groups_) {
        int32_t required = 0;
        for (const Term& t : group)
            required |= t.required;
        groupRequired_.push_back(required);
        maskBitsAsked_ |= required;
        for (Term& t : group) {
            if (!t.plain.Empty()) {
                t.plainIndex = static_cast<int32_t>(needles_.size());
                needles_.push_back(&t.plain);
            }
            for (Run& run : t.runs) {
                // A wrapped term's run is often the whole term: one needle serves both.
                if (t.plainIndex >= 0 && run.needle.Bytes() == t.plain.Bytes()) {
                    run.index = t.plainIndex;
                } else {
                    run.index = static_cast<int32_t>(needles_.size());
                    needles_.push_back(&run.needle);
                }
            }
            const std::string_view text(t.term->Bytes());
            const bool ascii = std::all_of(text.begin(), text.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (t.wrapped && !t.question && ascii && t.plainIndex >= 0) {
                t.wildIndex = static_cast<int32_t>(wildTerms_.size());
                wildTerms_.push_back({t.plainIndex, t.plain.Size()});
                wildTermOf_.push_back(&t);
            }
            const auto bit = [](int32_t index) {
                return index >= 0 && index < 32 ? 1u << index : 0u;
            };
            TermNeeds& needs = termNeeds_.emplace_back();
            needs.plain = bit(t.plainIndex);
            needs.noPlain = t.plainIndex < 0;
            needs.plainFirst = t.wrapped && !t.question;
            needs.wildcard = t.wildcard;
            for (const Run& run : t.runs)
                (run.hasLetters ? needs.letterRuns : needs.runs) |= bit(run.index);
            needs.wild = bit(t.wildIndex);
        }
        groupEnds_.push_back(termNeeds_.size());
    }
}

uint64_t ScanMatcher::MayMatch64(const int32_t* masks) const {
    uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 4) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + i));
        __m128i pass = _mm_cmpeq_epi32(m, zero);
        for (const int32_t required : groupRequired_) {
            const __m128i r = _mm_set1_epi32(required);
            pass = _mm_or_si128(pass, _mm_cmpeq_epi32(_mm_and_si128(m, r), r));
        }
        bits |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(pass))) << i;
    }
#else
    for (int i = 0; i < 64; ++i) {
        if (masks[i] == 0 || MayMatch(masks[i])) bits |= uint64_t{1} << i;
    }
#endif
    return bits;
}

bool ScanMatcher::RefusesHolding(uint32_t held, bool high, uint32_t wildOpen) const {
    // Runs with letters fail for want of their needle unless a reading may stand for them.
    const uint32_t firm = high && pinyinOn_ != 0 ? 0 : ~0u;
    size_t at = 0;
    for (const size_t end : groupEnds_) {
        bool fails = false;
        for (; at < end && !fails; ++at) {
            const TermNeeds& t = termNeeds_[at];
            const bool plainMissing = t.plain != 0 && (held & t.plain) == 0;
            // The way of a mask with a Chinese character, or of none.
            const bool other = t.wildcard ? (t.runs & ~held) != 0 ||
                                                (t.letterRuns & firm & ~held) != 0 ||
                                                (t.wild & ~wildOpen) != 0
                                          : t.noPlain || plainMissing;
            fails = t.plainFirst ? plainMissing && other : other;
        }
        if (!fails) return false;
        at = end;
    }
    return true;
}

bool ScanMatcher::AcceptsHolding(uint32_t held, uint32_t wildMatched) const {
    if (groupEnds_.size() != 1) return false;
    return std::all_of(termNeeds_.begin(), termNeeds_.end(), [&](const TermNeeds& t) {
        const bool found = t.plain != 0 && (held & t.plain) != 0;
        // A wrapped term with a mask of Chinese characters, or of none, goes to its runs (its
        // plain text, in plain ASCII) and then to its wild term's verdict.
        return t.wildcard ? t.plainFirst && found && t.wild != 0 && (wildMatched & t.wild) != 0
                          : found;
    });
}

bool ScanMatcher::HeadAndTailFit(const Term& t, const char* text, int32_t mask) const {
    if (text == nullptr) return true;
    const bool literal = pinyinOn_ == 0 || (mask != 0 && (mask & kMaskChinese) == 0);
    if (!literal) return true;
    if (!t.head.Empty() && !t.head.StartsWith(text, 0)) return false;
    if (!t.tail.Empty()) {
        const size_t length = std::strlen(text);
        if (length < t.tail.Size() || !t.tail.StartsWith(text + length - t.tail.Size(), 0))
            return false;
    }
    return true;
}

bool ScanMatcher::WildcardMatches(const Term& t, const char* text) const {
    const MatchSwitches& sw = switches_;
    // The stars that wrapping added always stand for any text.
    return MatchWildcardPinyinUtf8(text, t.term->Bytes(), sw.caseSensitive, sw.questionMark,
                                   t.wrapped ? 1 : sw.star, sw.initials, sw.fullPinyin,
                                   sw.completePinyin) != 0;
}

}  // namespace tolvane
