/*
 * Holds one host-compiled query in pattern_ and calls the compile, match, group-text and release
 * functions that InitSdk stored in SdkState, rather than the host:: wrappers.
 */
#include "sdk/matcher_handle.h"

#include "sdk/host_calls.h"
#include "sdk/sdk.h"

namespace tolvane {

bool MatcherHandle::Compile(const void* text, int32_t mode) {
    // The old query is freed first, so a failed compile leaves the handle empty rather than
    // holding the previous query.
    Release();
    if (SdkState.compileQuery == nullptr) return false;
    pattern_ = SdkState.compileQuery(text, mode);
    return pattern_ != nullptr;
}

int32_t MatcherHandle::Match(const void* subject, int32_t letterMask, int32_t useHostSettings,
                             int32_t caseSensitive, int32_t questionWildcard,
                             int32_t starWildcard, int32_t initials, int32_t fullPinyin,
                             int32_t completePinyin) const {
    if (pattern_ == nullptr || SdkState.matchQuery == nullptr) return -1;
    return SdkState.matchQuery(pattern_, subject, letterMask, useHostSettings, caseSensitive,
                               questionWildcard, starWildcard, initials, fullPinyin,
                               completePinyin);
}

std::u16string MatcherHandle::GetMatchedGroupText(int32_t group) const {
    // The function pointer is read into a local once, then used for both calls of the two-call
    // copy.
    const GetQueryGroupTextFunction groupText = SdkState.groupText;
    if (pattern_ == nullptr || groupText == nullptr) return {};
    return TwoCallText([&](char16_t* buffer, int32_t length) {
        return groupText(pattern_, group, buffer, length);
    });
}

void MatcherHandle::Release() {
    if (pattern_ == nullptr) return;
    if (SdkState.releaseQuery != nullptr) SdkState.releaseQuery(pattern_);
    // Cleared even when no release function exists, so the destructor and later calls do not try
    // to free it again.
    pattern_ = nullptr;
}

}  // namespace tolvane
