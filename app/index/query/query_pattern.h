// QueryPattern: a search text compiled once and then tested against many subjects.
//
// The text splits at the OR separator into groups and each group at the AND separator into terms;
// a subject matches when every term of some group matches it, and the answer is the index of the
// first such group. Terms are stored in the encoding of the subjects they will meet (UTF-16, UTF-8
// or GBK), so the file scan compares the stored UTF-8 names without converting any of them. Each
// term carries a letter mask that refuses most subjects before any text is compared.
//
// Not thread-safe: a pattern is built and used by one owner at a time. Matching is const, makes
// no allocation, and may run on several threads once compilation is finished.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Text modes: the encoding of a compiled text and of every subject tested against it.
inline constexpr int32_t kTextModeUtf16 = 0;
inline constexpr int32_t kTextModeUtf8 = 1;
inline constexpr int32_t kTextModeGbk = 2;

// One term: its letter mask, followed in the same small allocation by its text in the pattern's
// encoding and a terminator (one zero unit in UTF-16, two zero bytes in the byte modes).
struct QueryTerm {
    int32_t mask;

    const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
    const char16_t* Units() const { return reinterpret_cast<const char16_t*>(this + 1); }
};

class QueryPattern {
  public:
    QueryPattern() = default;
    ~QueryPattern();
    QueryPattern(const QueryPattern&) = delete;
    QueryPattern& operator=(const QueryPattern&) = delete;

    // Compiles the text with the separators and trim switch of SearchSettings and returns the
    // number of groups; replaces any earlier compilation. The text ends at its first NUL. An
    // empty text, or one of separators only, gives no group and matches nothing.
    int32_t Compile(std::u16string_view text);                  // UTF-16 mode
    int32_t Compile(std::string_view bytes, int32_t textMode);  // kTextModeUtf8 or kTextModeGbk;
                                                                // another mode compiles nothing

    // The index of the first group whose terms all match the NUL-terminated subject, or -1. A
    // subjectMask of 0 skips the mask test; any other mask must be the subject's own
    // (ComputeLetterMask), since it also decides whether pinyin can apply at all. A subject of
    // the other unit type than the pattern's mode never matches.
    int32_t Match(const char16_t* subject, int32_t subjectMask, int32_t caseSensitive,
                  int32_t questionMark, int32_t star, int32_t initials, int32_t fullPinyin,
                  int32_t completePinyin) const;
    int32_t Match(const char* subject, int32_t subjectMask, int32_t caseSensitive,
                  int32_t questionMark, int32_t star, int32_t initials, int32_t fullPinyin,
                  int32_t completePinyin) const;

    int32_t GetTextMode() const { return textMode_; }
    // The terms of a group, in order; empty for an index out of range.
    std::span<const QueryTerm* const> GroupTermList(int32_t index) const {
        if (index < 0 || index >= GetGroupCount()) return {};
        return {groups_[static_cast<size_t>(index)].data(), groups_[static_cast<size_t>(index)].size()};
    }
    char16_t GetAndCharacter() const { return andCharacter_; }
    int32_t GetGroupCount() const { return static_cast<int32_t>(groups_.size()); }

    // Empties out and fills it with the UTF-16 text of every term of the group, in order, with the
    // stars that wrapping added; returns the number of texts (0 for an index out of range).
    int32_t GetGroupTerms(int32_t index, std::vector<std::u16string>& out) const;

    // The group's terms in UTF-16 joined by the AND character, a term that is matched as a plain
    // substring written between stars. Empty for an index out of range.
    std::u16string GetGroupText(int32_t index) const;

    // Frees every term and group; the pattern is empty afterwards.
    void Destroy();

  private:
    using Group = std::vector<QueryTerm*>;

    template <typename Unit>
    int32_t CompileUnits(std::basic_string_view<Unit> text, int32_t textMode);
    template <typename Unit>
    void AddTerm(Group& group, std::basic_string<Unit>& buffer, bool trim, bool closeGroup);
    std::u16string TermText(const QueryTerm* term) const;

    std::vector<Group> groups_;
    int32_t textMode_ = kTextModeUtf16;
    char16_t andCharacter_ = 0;
};

std::unique_ptr<QueryPattern> CreateQueryPattern();

// 1 when every one of the count terms matches the NUL-terminated subject (const char16_t* in
// UTF-16 mode, const char* in the byte modes), else 0.
int32_t MatchTerms(int32_t textMode, const void* subject, int32_t subjectMask,
                   const QueryTerm* const* terms, int32_t count, int32_t caseSensitive,
                   int32_t questionMark, int32_t star, int32_t initials, int32_t fullPinyin,
                   int32_t completePinyin);

}  // namespace tolvane
