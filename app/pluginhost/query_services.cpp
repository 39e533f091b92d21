/*
 * Gives plug-ins the host's text matchers and compiled queries through C functions. The three
 * matchers pass both texts, with null read as empty, to the wildcard-and-pinyin matcher for their
 * encoding, together with the current SearchSettings flags. CompileQuery builds a QueryPattern and
 * hands it out as a raw pointer; MatchQuery and the group functions cast that pointer back, and
 * ReleaseQuery deletes it. MatchQuery reads its subject in whichever encoding the pattern was
 * compiled for. The serial functions compare the caller's serial with QuerySerial and
 * LastQuerySerial.
 */
#include "app/pluginhost/query_services.h"

#include <memory>
#include <string_view>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/query/query_pattern.h"
#include "app/index/query/text_matchers.h"
#include "app/pluginhost/two_call_copy.h"

namespace tolvane {
namespace {

// A null text reads as the empty text.
template <class Unit>
const Unit* OrEmpty(const Unit* text) {
    // The array has static storage, so the pointer returned for a null text stays valid after the
    // call; its single zero unit makes it an empty, terminated text in any unit type.
    static constexpr Unit kEmpty[1] = {};
    return text != nullptr ? text : kEmpty;
}

const QueryPattern* PatternOf(void* pattern) {
    return static_cast<const QueryPattern*>(pattern);
}

}  // namespace

extern "C" {

int32_t MatchTextUtf8(const char* subject, const char* pattern) {
    const SearchSettingsValues& s = SearchSettings;
    return MatchWildcardPinyinUtf8(OrEmpty(subject), OrEmpty(pattern), s.CaseSensitive,
                                   s.QuestionWildcard, s.StarWildcard, s.MatchInitials,
                                   s.MatchFullPinyin, s.CompletePinyin);
}

int32_t MatchTextUtf16(const char16_t* subject, const char16_t* pattern) {
    const SearchSettingsValues& s = SearchSettings;
    return MatchWildcardPinyin(OrEmpty(subject), OrEmpty(pattern), s.CaseSensitive,
                               s.QuestionWildcard, s.StarWildcard, s.MatchInitials,
                               s.MatchFullPinyin, s.CompletePinyin);
}

int32_t MatchTextGbk(const char* subject, const char* pattern) {
    const SearchSettingsValues& s = SearchSettings;
    return MatchWildcardPinyinGbk(OrEmpty(subject), OrEmpty(pattern), s.CaseSensitive,
                                  s.QuestionWildcard, s.StarWildcard, s.MatchInitials,
                                  s.MatchFullPinyin, s.CompletePinyin);
}

void* CompileQuery(const void* text, int32_t mode) {
    std::unique_ptr<QueryPattern> pattern = CreateQueryPattern();
    if (mode == kTextModeUtf16) {
        // Any mode other than kTextModeUtf16 takes the char path and passes the mode on, so the
        // compiled pattern tells UTF-8 from GBK; that mode then fixes how every later subject is
        // read.
        pattern->Compile(std::u16string_view(OrEmpty(static_cast<const char16_t*>(text))));
    } else {
        pattern->Compile(std::string_view(OrEmpty(static_cast<const char*>(text))), mode);
    }
    // Until this release the unique_ptr frees the pattern if Compile throws; after it the caller
    // holds the only pointer.
    return pattern.release();  // the plug-in owns it until ReleaseQuery
}

void ReleaseQuery(void* pattern) {
    // The unique_ptr deletes the pattern as it leaves scope; deleting null does nothing, which is
    // how a null pattern is ignored.
    std::unique_ptr<QueryPattern> owned(static_cast<QueryPattern*>(pattern));
}

int32_t MatchQuery(void* pattern, const void* subject, int32_t letterMask, int32_t useHostSettings,
                   int32_t caseSensitive, int32_t questionWildcard, int32_t starWildcard,
                   int32_t initials, int32_t fullPinyin, int32_t completePinyin) {
    const QueryPattern* compiled = PatternOf(pattern);
    // A null pattern gives -1, the same answer as no group matching.
    if (compiled == nullptr) return -1;
    // With useHostSettings set, the six flags the caller passed are overwritten by the host's
    // current values; letterMask is always the caller's.
    if (useHostSettings != 0) {
        const SearchSettingsValues& s = SearchSettings;
        caseSensitive = s.CaseSensitive;
        questionWildcard = s.QuestionWildcard;
        starWildcard = s.StarWildcard;
        initials = s.MatchInitials;
        fullPinyin = s.MatchFullPinyin;
        completePinyin = s.CompletePinyin;
    }
    if (compiled->GetTextMode() == kTextModeUtf16) {
        return compiled->Match(OrEmpty(static_cast<const char16_t*>(subject)), letterMask,
                               caseSensitive, questionWildcard, starWildcard, initials,
                               fullPinyin, completePinyin);
    }
    return compiled->Match(OrEmpty(static_cast<const char*>(subject)), letterMask, caseSensitive,
                           questionWildcard, starWildcard, initials, fullPinyin, completePinyin);
}

int32_t GetQueryGroupCount(void* pattern) {
    const QueryPattern* compiled = PatternOf(pattern);
    return compiled != nullptr ? compiled->GetGroupCount() : 0;
}

int32_t GetQueryGroupText(void* pattern, int32_t group, char16_t* buffer, int32_t length) {
    const QueryPattern* compiled = PatternOf(pattern);
    // A null pattern copies an empty text through the same two-call copy, so the caller still gets
    // a well-formed answer.
    return TwoCallCopy(compiled != nullptr ? compiled->GetGroupText(group) : std::u16string(),
                       buffer, length);
}

int32_t GetCurrentQuery(char16_t* buffer, int32_t length) {
    return TwoCallCopy(CopyQueryText(), buffer, length);
}

int32_t IsSearchOver(int32_t serial) {
    // Example: serial 5 while QuerySerial is 6 gives 1 (superseded); serial 6 with LastQuerySerial
    // 6 gives 1 (finished); serial 6 with LastQuerySerial 5 gives 0 (still running).
    return serial != QuerySerial.load() || serial == LastQuerySerial.load() ? 1 : 0;
}

int32_t GetQuerySerial() {
    return QuerySerial.load();
}

}  // extern "C"

}  // namespace tolvane
