// ScanMatcher: a compiled search text (UTF-8 mode) made ready for going over many names or paths.
//
// It gives exactly the answer of QueryPattern::Match for a subject and its letter mask under the
// six matching switches (whether some group matches), with less work per subject: a term that
// the pattern tests as a plain substring is found with the 16-bytes-at-a-time search of
// name_search.h, and a term that needs the wildcard and pinyin matcher is first checked for the
// runs of its characters between wildcards, which every match must contain (a run is not asked
// for where a pinyin reading could stand for its letters); the matcher still decides every such
// term.
//
// The substrings it looks for are its needles, numbered 0..Needles().size() - 1. A subject other
// than a whole text (a full path assembled from a folder's cached answers and a name, say) answers
// for each needle whether the text holds it, and gives the whole text only when a wildcard term
// asks for it; see the Subject shape in Matches.
//
// Built once per scan from a compiled pattern, which must outlive it; then read-only, so any
// number of threads may call Matches.
#pragma once

#include <cstdint>
#include <vector>

#include "app/index/query/name_search.h"
#include "app/index/query/query_pattern.h"
#include "util/letter_mask.h"

namespace tolvane {

// The six matching switches, in their order.
struct MatchSwitches {
    int32_t caseSensitive = 0;
    int32_t questionMark = 1;
    int32_t star = 1;
    int32_t initials = 1;
    int32_t fullPinyin = 1;
    int32_t completePinyin = 0;
};

// The switches of SearchSettings.
MatchSwitches CurrentMatchSwitches();

// A subject that is one zero-terminated text (with Needle::kReadBeyond readable bytes after it).
class TextSubject {
  public:
    explicit TextSubject(const char* text) : text_(text) {}
    // The text, when it is at hand without building it; else null.
    const char* Whole() const { return text_; }
    bool Contains(int32_t, const Needle& needle, bool* nonAscii) const {
        return needle.FoundIn(text_, nonAscii);
    }
    const char* Text() const { return text_; }
    int WildVerdict(int32_t) const { return -1; }

  private:
    const char* text_;
};

class ScanMatcher {
  public:
    ScanMatcher(const QueryPattern& pattern, const MatchSwitches& switches);
    // Not copyable: the needle list points into the terms.
    ScanMatcher(const ScanMatcher&) = delete;
    ScanMatcher& operator=(const ScanMatcher&) = delete;

    // Whether QueryPattern::Match(text, mask, switches...) gives a group (not -1).
    bool Matches(const char* text, int32_t mask) const {
        TextSubject subject(text);
        return Matches(subject, mask);
    }

    // The same for a subject with the members
    //   bool Contains(int32_t needleIndex, const Needle& needle, bool* nonAscii)
    //       whether the text holds the needle; when it does not and nonAscii is given, whether
    //       the text holds a byte of 0x80 or more;
    //   const char* Text()   the whole text, zero-terminated;
    //   const char* Whole()  the same when it is at hand without building it, else null;
    //   int WildVerdict(int32_t wildIndex)
    //       for one of WildTerms(): 1 when the text matches it, 0 when not, -1 when only the
    //       matcher over Text() can tell.
    template <typename Subject>
    bool Matches(Subject& subject, int32_t mask) const {
        for (const std::vector<Term>& group : groups_) {
            bool all = true;
            for (const Term& t : group) {
                if (!TermMatches(t, subject, mask)) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
        }
        return false;
    }

    // False when no subject with this letter mask (not 0) can match: the mask test of every
    // group fails. A cheap test to run before Matches.
    bool MayMatch(int32_t mask) const {
        for (const int32_t required : groupRequired_) {
            if ((mask & required) == required) return true;
        }
        return false;
    }

    // Bit i set when subjects[i] (i < 64) is 0 or passes MayMatch: the same test for 64 masks
    // at once.
    uint64_t MayMatch64(const int32_t* masks) const;

    // The subject mask bits that Matches can depend on: besides these it only asks whether the
    // mask is 0.
    int32_t MaskBitsAsked() const { return maskBitsAsked_; }

    // Every needle, by its index.
    const std::vector<const Needle*>& Needles() const { return needles_; }

    // True when Matches gives false, whatever the mask, for every subject whose Contains
    // answers needle k (k < 32) as bit k of `held` gives it and, where a needle is missing,
    // says the text holds a byte of 0x80 or more exactly when `high` is true, and whose
    // WildVerdict gives 0 for wild term w (w < 32) where bit w of `wildOpen` is clear: some
    // term of every group then fails whichever way it is tested. False where that does not
    // settle it. (So a text whose needles are those of `held`, which holds a character of
    // U+4E00..U+9FA5 only when `high` and which matches no wild term outside `wildOpen`, never
    // matches.)
    bool RefusesHolding(uint32_t held, bool high, uint32_t wildOpen) const;
    // True when there is one group and Matches gives true, for a mask of 0 or one that holds
    // that group's bits (what MayMatch64 lets through), for every subject whose Contains finds
    // the needles of `held` (bit k: needle k < 32) and whose WildVerdict gives 1 for the wild
    // terms of `wildMatched`: each term is a plain substring among them, or a wrapped one whose
    // wild term is among those too. False where that does not settle it.
    bool AcceptsHolding(uint32_t held, uint32_t wildMatched) const;

    // The terms in plain ASCII without "?" that stars were wrapped around ("*text*"): whether a
    // text matches one of them is told by a literal occurrence of its needle, or else only by a
    // Chinese character at most `characters` characters away from where a match would end.
    struct WildTerm {
        int32_t needleIndex = -1;  // the term between its stars
        size_t characters = 0;     // the characters of the term between its stars
    };
    const std::vector<WildTerm>& WildTerms() const { return wildTerms_; }
    // Whether the text matches wild term w (the wildcard and pinyin matcher decides).
    bool WildTermMatches(size_t w, const char* text) const {
        return WildcardMatches(*wildTermOf_[w], text);
    }

  private:
    struct Run {
        Needle needle;
        int32_t index = -1;  // its needle number
        bool hasLetters = false;
    };
    struct Term {
        const QueryTerm* term = nullptr;
        int32_t mask = 0;
        int32_t required = 0;   // the subject mask bits FeatureMaskAdmits asks for
        bool wrapped = false;   // stars were added around it: it may match anywhere
        bool question = false;  // it holds a "?"
        bool wildcard = false;  // it goes to the wildcard and pinyin matcher
        Needle plain;           // the substring a plain test looks for
        std::vector<Run> runs;  // runs of characters every match contains, longest first
        Needle head;            // the run the term begins with, when it begins with one
        Needle tail;            // the run the term ends with, when it ends with one
        int32_t plainIndex = -1;  // the needle numbers of the two; -1 when empty
        int32_t wildIndex = -1;   // its number among the wild terms; -1 when it is none
    };

    template <typename Subject>
    bool TermMatches(const Term& t, Subject& subject, int32_t mask) const {
        if (mask != 0 && (mask & t.required) != t.required) return false;
        if (mask != 0 && (mask & kMaskChinese) == 0 && t.wrapped && !t.question) {
            // No reading can stand for a letter: the term between its stars is a plain
            // substring.
            return t.plainIndex < 0 || subject.Contains(t.plainIndex, t.plain, nullptr);
        }
        if (!t.wildcard) return t.plainIndex >= 0 && subject.Contains(t.plainIndex, t.plain, nullptr);
        for (const Run& run : t.runs) {
            // Every match holds the run's characters as they are, unless a Chinese character (a
            // byte of 0x80 or more, at least) stands for some of its letters by a reading.
            bool nonAscii = false;
            if (!subject.Contains(run.index, run.needle, &nonAscii) &&
                !(nonAscii && pinyinOn_ != 0 && run.hasLetters))
                return false;
        }
        if ((!t.head.Empty() || !t.tail.Empty()) && !HeadAndTailFit(t, subject.Whole(), mask))
            return false;
        if (t.wildIndex >= 0) {
            const int verdict = subject.WildVerdict(t.wildIndex);
            if (verdict >= 0) return verdict == 1;
        }
        return WildcardMatches(t, subject.Text());
    }

    bool WildcardMatches(const Term& t, const char* text) const;
    // False when the text (null: not at hand) cannot begin with the term's head run or end with
    // its tail run: where no Chinese character can stand for letters by a reading, those
    // characters match the text's first and last bytes as they are.
    bool HeadAndTailFit(const Term& t, const char* text, int32_t mask) const;

    std::vector<std::vector<Term>> groups_;
    std::vector<int32_t> groupRequired_;  // per group: the bits of all its terms
    // What RefusesHolding asks of each term (bits of needles and wild terms below 32 only),
    // the terms of all groups one after another.
    struct TermNeeds {
        uint32_t plain = 0;         // its plain needle
        bool noPlain = false;       // it has none
        bool plainFirst = false;    // wrapped without "?": a mask without Chinese tests `plain`
        bool wildcard = false;
        uint32_t runs = 0;          // its runs without letters
        uint32_t letterRuns = 0;    // its runs with letters
        uint32_t wild = 0;          // its wild term
    };
    std::vector<TermNeeds> termNeeds_;
    std::vector<size_t> groupEnds_;  // per group: the end of its terms in termNeeds_
    std::vector<const Needle*> needles_;
    std::vector<WildTerm> wildTerms_;
    std::vector<const Term*> wildTermOf_;
    MatchSwitches switches_;
    int32_t pinyinOn_ = 0;
    int32_t maskBitsAsked_ = kMaskChinese;
};

}  // namespace tolvane
