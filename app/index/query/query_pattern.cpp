#include "app/index/query/query_pattern.h"

#include <mimalloc.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "app/core/search_settings.h"
#include "util/letter_mask.h"
#include "app/index/query/text_matchers.h"
#include "platform/text_codec.h"

namespace tolvane {

namespace {

// A term is wrapped in stars when it holds a letter or "?" but no "*" of its own. Its mask is
// taken before wrapping, so the mask tells which terms were wrapped.
bool IsWrapped(int32_t mask) {
    return (mask & kMaskLetterOrWildcard) && !(mask & kMaskStar);
}

// Whether a wrapped UTF-8 term without "?" ("*text*") occurs in a subject that holds no Chinese
// character. No letter can stand for a reading there, so the wildcard matcher would only compare
// character by character; the plain byte search gives the same answer for a fraction of the work
// (A-Z folded unless caseSensitive, as the matcher folds them).
bool ContainsWrappedTerm(const char* subject, const char* wrapped, int32_t caseSensitive) {
    const auto* needle = reinterpret_cast<const unsigned char*>(wrapped) + 1;
    size_t length = std::strlen(reinterpret_cast<const char*>(needle));
    if (length < 2) return true;  // nothing between the stars
    --length;                     // the closing star
    const bool fold = caseSensitive == 0;
    auto folded = [fold](unsigned char c) {
        return fold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
    };
    const unsigned char first = folded(needle[0]);
    for (const auto* s = reinterpret_cast<const unsigned char*>(subject); *s != 0; ++s) {
        if (folded(*s) != first) continue;
        size_t i = 1;
        while (i < length && s[i] != 0 && folded(s[i]) == folded(needle[i]))
            ++i;
        if (i == length) return true;
        if (s[i] == 0) return false;  // no later start has room for the term
    }
    return false;
}

// Length in bytes of the character at the start of a byte text (never 0, never past its end),
// by the same rules as the matchers, so that a separator is found only as a whole character.
size_t CharLength(int32_t textMode, std::string_view rest) {
    return textMode == kTextModeUtf8 ? Utf8CharLength(rest) : GbkCharLength(rest);
}

// The separator as it appears in a text of the mode; empty when the encoding cannot hold it, so
// that it is never found.
std::string SeparatorBytes(char16_t separator, int32_t textMode) {
    if (separator >= 0xD800 && separator <= 0xDFFF) return {};
    const std::u16string_view one(&separator, 1);
    if (textMode == kTextModeUtf8) return Utf16ToUtf8(one);
    std::string gbk = Utf16ToGbk(one);
    return (gbk == "?" && separator != u'?') ? std::string() : gbk;
}

struct TermFree {
    void operator()(QueryTerm* term) const { mi_free(term); }
};

template <typename Unit>
std::basic_string_view<Unit> UpToNul(std::basic_string_view<Unit> text) {
    const size_t nul = text.find(Unit{0});
    return nul == text.npos ? text : text.substr(0, nul);
}

// The index of the first group all of whose terms match the subject; -1 when none does.
int32_t FirstMatchingGroup(const std::vector<std::vector<QueryTerm*>>& groups, int32_t textMode,
                           const void* subject, int32_t subjectMask, int32_t caseSensitive,
                           int32_t questionMark, int32_t star, int32_t initials, int32_t fullPinyin,
                           int32_t completePinyin) {
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::vector<QueryTerm*>& g = groups[i];
        if (MatchTerms(textMode, subject, subjectMask, g.data(), static_cast<int32_t>(g.size()),
                       caseSensitive, questionMark, star, initials, fullPinyin, completePinyin)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

}  // namespace

QueryPattern::~QueryPattern() {
    Destroy();
}

void QueryPattern::Destroy() {
    for (Group& group : groups_) {
        for (QueryTerm* term : group)
            mi_free(term);
    }
    groups_.clear();
}

std::unique_ptr<QueryPattern> CreateQueryPattern() {
    return std::make_unique<QueryPattern>();
}

int32_t QueryPattern::Compile(std::u16string_view text) {
    return CompileUnits(UpToNul(text), kTextModeUtf16);
}

int32_t QueryPattern::Compile(std::string_view bytes, int32_t textMode) {
    if (textMode != kTextModeUtf8 && textMode != kTextModeGbk) {
        Destroy();
        return 0;
    }
    return CompileUnits(UpToNul(bytes), textMode);
}

template <typename Unit>
int32_t QueryPattern::CompileUnits(std::basic_string_view<Unit> text, int32_t textMode) {
    Destroy();
    const SearchSettingsValues& settings = SearchSettings;
    textMode_ = textMode;
    andCharacter_ = settings.AndSeparator;
    const bool trim = settings.TrimQuery != 0;

    // Separators are compared as whole characters in every mode: a separator outside ASCII (a
    // Chinese character, say) splits byte texts too, and never matches half of a character.
    std::basic_string<Unit> orText;
    std::basic_string<Unit> andText;
    if constexpr (sizeof(Unit) == 2) {
        orText.assign(1, settings.OrSeparator);
        andText.assign(1, settings.AndSeparator);
    } else {
        orText = SeparatorBytes(settings.OrSeparator, textMode);
        andText = SeparatorBytes(settings.AndSeparator, textMode);
    }

    Group group;
    std::basic_string<Unit> buffer;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        if constexpr (sizeof(Unit) == 1) length = CharLength(textMode, text.substr(i));
        const std::basic_string_view<Unit> character = text.substr(i, length);
        if (character == orText) {
            AddTerm(group, buffer, trim, true);
        } else if (character == andText) {
            AddTerm(group, buffer, trim, false);
        } else {
            buffer.append(character);
        }
        i += length;
    }
    AddTerm(group, buffer, trim, true);
    return GetGroupCount();
}

template <typename Unit>
void QueryPattern::AddTerm(Group& group, std::basic_string<Unit>& buffer, bool trim,
                           bool closeGroup) {
    if (trim) {
        const size_t first = buffer.find_first_not_of(Unit{' '});
        buffer.erase(0, first == buffer.npos ? buffer.size() : first);
        buffer.erase(buffer.find_last_not_of(Unit{' '}) + 1);
    }
    // A term left empty (nothing between two separators, or blanks only once trimmed) is dropped:
    // it could match nothing and would empty its whole group.
    if (!buffer.empty()) {
        std::u16string utf16;
        if constexpr (sizeof(Unit) == 2) {
            utf16 = buffer;
        } else {
            const std::string_view bytes(buffer.data(), buffer.size());
            utf16 = textMode_ == kTextModeUtf8 ? Utf8ToUtf16(bytes) : GbkToUtf16(bytes);
        }
        const int32_t mask = ComputeLetterMask(utf16);
        // Wrapping makes a term with letters or "?" match anywhere in the subject, since the
        // wildcard matchers are anchored at both ends.
        if (IsWrapped(mask)) {
            buffer.insert(buffer.begin(), Unit{'*'});
            buffer.push_back(Unit{'*'});
        }
        const size_t textBytes = buffer.size() * sizeof(Unit);
        const size_t terminatorBytes = 2;  // one zero unit, or two zero bytes
        std::unique_ptr<QueryTerm, TermFree> term(
            static_cast<QueryTerm*>(mi_malloc(sizeof(QueryTerm) + textBytes + terminatorBytes)));
        if (term == nullptr) throw std::bad_alloc();
        term->mask = mask;
        char* text = reinterpret_cast<char*>(term.get() + 1);
        std::memcpy(text, buffer.data(), textBytes);
        std::memset(text + textBytes, 0, terminatorBytes);
        group.push_back(term.get());
        term.release();
    }
    buffer.clear();
    if (closeGroup && !group.empty()) {
        groups_.push_back(std::move(group));
        group.clear();
    }
}

int32_t QueryPattern::Match(const char16_t* subject, int32_t subjectMask, int32_t caseSensitive,
                            int32_t questionMark, int32_t star, int32_t initials,
                            int32_t fullPinyin, int32_t completePinyin) const {
    if (textMode_ != kTextModeUtf16) return -1;
    return FirstMatchingGroup(groups_, textMode_, subject, subjectMask, caseSensitive, questionMark,
                              star, initials, fullPinyin, completePinyin);
}

int32_t QueryPattern::Match(const char* subject, int32_t subjectMask, int32_t caseSensitive,
                            int32_t questionMark, int32_t star, int32_t initials,
                            int32_t fullPinyin, int32_t completePinyin) const {
    if (textMode_ != kTextModeUtf8 && textMode_ != kTextModeGbk) return -1;
    return FirstMatchingGroup(groups_, textMode_, subject, subjectMask, caseSensitive, questionMark,
                              star, initials, fullPinyin, completePinyin);
}

int32_t MatchTerms(int32_t textMode, const void* subject, int32_t subjectMask,
                   const QueryTerm* const* terms, int32_t count, int32_t caseSensitive,
                   int32_t questionMark, int32_t star, int32_t initials, int32_t fullPinyin,
                   int32_t completePinyin) {
    const int32_t pinyinOn = (initials != 0 || fullPinyin != 0) ? 1 : 0;
    const auto* units = static_cast<const char16_t*>(subject);
    const auto* bytes = static_cast<const char*>(subject);
    for (int32_t i = 0; i < count; ++i) {
        const QueryTerm* term = terms[i];
        if (subjectMask != 0 && !FeatureMaskAdmits(subjectMask, term->mask, pinyinOn)) return 0;
        int32_t matched = 0;
        if (textMode == kTextModeUtf8 && subjectMask != 0 && !(subjectMask & kMaskChinese) &&
            IsWrapped(term->mask) && !(term->mask & kMaskQuestion)) {
            matched = ContainsWrappedTerm(bytes, term->Bytes(), caseSensitive) ? 1 : 0;
        } else if (term->mask & kMaskLetterOrWildcard) {
            // The stars that wrapping added always stand for any text; the switch governs only
            // stars that were typed, and a wrapped term has none.
            const int32_t termStar = IsWrapped(term->mask) ? 1 : star;
            switch (textMode) {
                case kTextModeUtf16:
                    matched = MatchWildcardPinyin(units, term->Units(), caseSensitive, questionMark,
                                                  termStar, initials, fullPinyin, completePinyin);
                    break;
                case kTextModeUtf8:
                    matched =
                        MatchWildcardPinyinUtf8(bytes, term->Bytes(), caseSensitive, questionMark,
                                                termStar, initials, fullPinyin, completePinyin);
                    break;
                case kTextModeGbk:
                    matched =
                        MatchWildcardPinyinGbk(bytes, term->Bytes(), caseSensitive, questionMark,
                                               termStar, initials, fullPinyin, completePinyin);
                    break;
                default:
                    return 0;
            }
        } else if (textMode == kTextModeUtf16) {
            matched = FindUnits(units, term->Units(), caseSensitive);
        } else if (textMode == kTextModeUtf8) {
            matched = FindBytes(bytes, term->Bytes(), caseSensitive);
        } else {
            matched = FindGbk(bytes, term->Bytes(), caseSensitive);
        }
        if (!matched) return 0;
    }
    return 1;
}

std::u16string QueryPattern::TermText(const QueryTerm* term) const {
    switch (textMode_) {
        case kTextModeUtf8:
            return Utf8ToUtf16(term->Bytes());
        case kTextModeGbk:
            return GbkToUtf16(term->Bytes());
        default:
            return term->Units();
    }
}

int32_t QueryPattern::GetGroupTerms(int32_t index, std::vector<std::u16string>& out) const {
    out.clear();
    if (index < 0 || index >= GetGroupCount()) return 0;
    for (const QueryTerm* term : groups_[index])
        out.push_back(TermText(term));
    return static_cast<int32_t>(out.size());
}

std::u16string QueryPattern::GetGroupText(int32_t index) const {
    std::u16string text;
    if (index < 0 || index >= GetGroupCount()) return text;
    const Group& group = groups_[index];
    for (size_t i = 0; i < group.size(); ++i) {
        if (i > 0) text.push_back(andCharacter_);
        const bool plain = !(group[i]->mask & kMaskLetterOrWildcard);
        if (plain) text.push_back(u'*');
        text += TermText(group[i]);
        if (plain) text.push_back(u'*');
    }
    return text;
}

}  // namespace tolvane
