// MatcherHandle: owns one compiled query of the host (CompileQuery) and frees it through the
// host's ReleaseQuery when released or destroyed, also when an error unwinds past it. It uses the
// query functions InitSdk kept, so it works only after InitSdk.
//
// Not thread-safe to change; Match and GetMatchedGroupText may run on several threads once the
// query is compiled. Movable, not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tolvane {

class MatcherHandle {
  public:
    MatcherHandle() = default;
    ~MatcherHandle() { Release(); }
    MatcherHandle(const MatcherHandle&) = delete;
    MatcherHandle& operator=(const MatcherHandle&) = delete;
    MatcherHandle(MatcherHandle&& other) noexcept : pattern_(std::exchange(other.pattern_, nullptr)) {}
    MatcherHandle& operator=(MatcherHandle&& other) noexcept {
        if (this != &other) {
            Release();
            pattern_ = std::exchange(other.pattern_, nullptr);
        }
        return *this;
    }

    // Compiles a text (mode 0 UTF-16, 1 UTF-8, 2 GBK; the encoding of the text and of every
    // subject) in place of the query held. False when the host gave no CompileQuery or no query.
    bool Compile(const void* text, int32_t mode);

    // The index of the first OR group that matches the NUL-terminated subject, or -1 (also when
    // nothing is compiled). With useHostSettings the host's switches replace the six flags.
    int32_t Match(const void* subject, int32_t letterMask, int32_t useHostSettings,
                  int32_t caseSensitive = 0, int32_t questionWildcard = 1,
                  int32_t starWildcard = 1, int32_t initials = 1, int32_t fullPinyin = 1,
                  int32_t completePinyin = 0) const;

    // The text of one OR group; empty for an index out of range or without a query.
    std::u16string GetMatchedGroupText(int32_t group) const;

    // Frees the query held, if any.
    void Release();

    void* pattern() const { return pattern_; }

  private:
    void* pattern_ = nullptr;
};

}  // namespace tolvane
