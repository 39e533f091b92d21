// Typed calls of the 49 host functions for plug-ins. Each asks the resolver kept by InitSdk for
// its function at every call (so it works from any thread and at any time after InitSdk) and
// returns a failure value when the host gave none: 0, -1 where 0 would mean success, null, or the
// empty text. Texts are passed as NUL-terminated UTF-16; a null text is passed as null, which the
// host reads as the empty text. The two-call copies return the whole value (empty on failure or
// when the value changed between the two calls).
//
// Thread-safe as far as the host functions are: they may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sdk/plugin_protocol.h"

namespace tolvane {

// The two-call copy: call(nullptr, 0) gives the length n; call(buffer, n) fills n units and a NUL.
// Empty when the first answer is below 1 or the second is not n.
template <class Call>
std::u16string TwoCallText(Call call) {
    const int32_t length = call(nullptr, 0);
    if (length < 1) return {};
    std::u16string text(static_cast<size_t>(length), u'\0');
    if (call(text.data(), length) != length) return {};
    return text;
}

namespace host {

// Result rows.
int32_t ClearResults(int32_t serial);
int32_t AddResultRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append,
                     int32_t replace, std::span<const uint8_t> icon, int32_t parseHighlight,
                     const char16_t* 名称, const char16_t* 目录, const char16_t* 文件大小,
                     const char16_t* 修改时间, const char16_t* data, const char16_t* itemTemplate);
int32_t RemoveResultRows(int32_t serial, const char16_t* mark, const char16_t* key);
int32_t IsFileRow(int32_t id);
int32_t IsDirectoryRow(int32_t id);
int32_t IsExtraRow(int32_t id);
int32_t HasResultRow(int32_t serial, const char16_t* mark, const char16_t* key);
int32_t AddProcessRow(const char16_t* mark, const char16_t* processPattern, const char16_t* key,
                      std::span<const uint8_t> icon, int32_t parseHighlight, const char16_t* 名称,
                      const char16_t* 目录, const char16_t* 文件大小, const char16_t* 修改时间,
                      const char16_t* data, const char16_t* itemTemplate, int32_t order);
int32_t RemoveFromResults(int32_t serial, int32_t id);

// Row texts and icon, result and selection ids.
std::u16string CopyRowName(int32_t id);
std::u16string CopyRowDirectory(int32_t id);
std::u16string CopyRowTimeText(int32_t id);
std::vector<uint8_t> CopyRowIcon(int32_t id);
std::u16string CopyRowSizeText(int32_t id);
int32_t GetResultCount();
// 1 and all ids when count equals the number of ids, else 0 and nothing written.
int32_t CopyResultIds(int32_t* buffer, int32_t count);
// Every result id in display order (asks again while the list changes between count and copy).
std::vector<int32_t> ResultIds();
int32_t CopySelectedIds(int32_t* buffer, int32_t capacity);
std::vector<int32_t> SelectedIds();
int32_t GetSelectedCount();

// Matching with the host's matcher and settings.
int32_t MatchTextUtf8(const char* subject, const char* pattern);
int32_t MatchTextUtf16(const char16_t* subject, const char16_t* pattern);
int32_t MatchTextGbk(const char* subject, const char* pattern);
void* CompileQuery(const void* text, int32_t mode);
void ReleaseQuery(void* pattern);
// -1 (no group) when the host gave no function.
int32_t MatchQuery(void* pattern, const void* subject, int32_t letterMask, int32_t useHostSettings,
                   int32_t caseSensitive, int32_t questionWildcard, int32_t starWildcard,
                   int32_t initials, int32_t fullPinyin, int32_t completePinyin);
int32_t GetQueryGroupCount(void* pattern);
std::u16string GetQueryGroupText(void* pattern, int32_t group);

// Events and the context menu.
int32_t SubscribeEvent(const char16_t* mark, int32_t type, HostEventCallback callback,
                       void* userData);
int32_t AddContextMenuItem(void* menu, MenuItemCallback callback, int32_t parentId,
                           const char16_t* caption, int32_t flags, std::span<const uint8_t> icon);

// The window. PostNotification returns 1 when the host took the call, 0 when it had no function.
intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle);
int32_t PostNotification(int32_t inWindow, const char16_t* title, const char16_t* content,
                         int32_t messageType, NotificationClickCallback onClick,
                         const char16_t* userText, int32_t closeButton, int32_t autoClose);
int32_t ShowInputDialog(const char16_t* title, const char16_t* prompt, const char16_t* initialText,
                        char16_t* buffer, int32_t length);
intptr_t ShowMainWindow(int32_t showCommand);
intptr_t CallOnUiThread(UiThreadCall function, intptr_t argument);

// Host buffers and file icons.
int32_t GetBufferSize(void* hostBuffer);
int32_t CopyBufferBytes(void* hostBuffer, uint8_t* destination, int32_t length);
int32_t ReleaseObject(void* hostBuffer);
void* GetFileIconPng(const char16_t* path);
// The PNG icon of a path through 700, 600, 601 and 602; empty when there is none.
std::vector<uint8_t> FileIconPng(const char16_t* path);

// The source program.
intptr_t GetSourceWindow();
std::u16string GetSourceProcessName();
std::u16string GetSourceProcessPath();
int64_t GetSourceProcessId();
std::u16string CopySelectionText();
// 0 done, -1 failed (also when the host gave no function).
int32_t CopySourceSelection();
int32_t PasteIntoSource(int32_t closeMainWindow);
int32_t ActivateSourceWindow();

// The search.
std::u16string GetCurrentQuery();
intptr_t SubmitSearchText(const char16_t* text);
// 1 (over) when the host gave no function.
int32_t IsSearchOver(int32_t serial);
int32_t GetQuerySerial();

}  // namespace host
}  // namespace tolvane
