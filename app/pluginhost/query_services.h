// Host functions of matching and of the search: the host's wildcard and pinyin matcher with its
// settings (200-202), compiled queries (400-404), the search text and serials (900, 902, 903).
// Any thread; the matchers read the plain SearchSettings values without a lock.
#pragma once

#include <cstdint>

namespace tolvane {

extern "C" {
// 200, 201, 202: 1 when the whole subject matches the whole pattern under the host's settings.
int32_t MatchTextUtf8(const char* subject, const char* pattern);
int32_t MatchTextUtf16(const char16_t* subject, const char16_t* pattern);
int32_t MatchTextGbk(const char* subject, const char* pattern);
// 400: a new compiled query of the text (mode 0 UTF-16, 1 UTF-8, 2 GBK: the encoding of the text
// and of every subject); the caller frees it with 401.
void* CompileQuery(const void* text, int32_t mode);
// 401: frees a compiled query; null is ignored.
void ReleaseQuery(void* pattern);
// 402: the index of the first OR group all of whose terms match the subject, or -1.
int32_t MatchQuery(void* pattern, const void* subject, int32_t letterMask, int32_t useHostSettings,
                   int32_t caseSensitive, int32_t questionWildcard, int32_t starWildcard,
                   int32_t initials, int32_t fullPinyin, int32_t completePinyin);
// 403: the number of OR groups (0 for null).
int32_t GetQueryGroupCount(void* pattern);
// 404: two-call copy of one group's text; empty for an index out of range.
int32_t GetQueryGroupText(void* pattern, int32_t group, char16_t* buffer, int32_t length);
// 900: two-call copy of the current search text.
int32_t GetCurrentQuery(char16_t* buffer, int32_t length);
// 902: 1 when serial is no longer the current one or its search has finished.
int32_t IsSearchOver(int32_t serial);
// 903: the current search serial.
int32_t GetQuerySerial();
}

}  // namespace tolvane
