// The SDK's own wrappers of host calls, shared by the plug-ins: notifications, rows of the plug-in's
// own mark, the search text, row texts, the copied source text and the input box. Each asks the
// resolver for its host function at every call and returns 0, false or the empty text when the
// host gave none. Texts passed as null reach the host as null ("absent"), which leaves that field
// empty; an empty text stays an empty text.
//
// Thread-safe: they keep no state besides what InitSdk stored.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tolvane {

// An in-window notification of message type 2 with a close button that closes itself.
// 1 when posted.
int32_t ShowNotification(const char16_t* title, const char16_t* content, const char16_t* userText);

// Adds a row of the plug-in's mark (replace 0); an empty icon is passed as null with count 0.
// 1 when the host took the call, whatever it answered.
int32_t AddResultItem(int32_t serial, const char16_t* key, int32_t append,
                      std::span<const uint8_t> icon, int32_t parseHighlight, const char16_t* 名称,
                      const char16_t* 目录, const char16_t* 文件大小, const char16_t* 修改时间,
                      const char16_t* data, const char16_t* itemTemplate);

// Replaces every row of the plug-in's mark and key (append 0, replace 1, parseHighlight 0).
// 1 when the host took the call, whatever it answered.
int32_t UpdateResultItem(int32_t serial, const char16_t* key, std::span<const uint8_t> icon,
                         const char16_t* 名称, const char16_t* 目录, const char16_t* 文件大小,
                         const char16_t* 修改时间, const char16_t* data,
                         const char16_t* itemTemplate);

// Registers a process-association row of the plug-in's mark with parseHighlight 1.
// 1 when the host took the call, whatever it answered.
int32_t AddProcessItem(const char16_t* processPattern, const char16_t* key,
                       std::span<const uint8_t> icon, const char16_t* 名称, const char16_t* 目录,
                       const char16_t* 文件大小, const char16_t* 修改时间, const char16_t* data,
                       const char16_t* itemTemplate, int32_t order);

// Runs the work on the host's UI thread (host function 503) and waits for it; false when the
// host gave no such function or refused the call (its loop has ended).
bool RunOnHostUiThread(const std::function<void()>& work);

// The current search text; empty on any failure.
std::u16string GetQueryText();

// A result row's name and folder (the folder ends with "/").
std::u16string GetResultItemName(int32_t id);
std::u16string GetResultItemDirectory(int32_t id);

// The text the host copied from the source window's selection (after CopySourceSelection).
std::u16string ReadCopiedText();

// The largest entry PromptInput accepts, in UTF-16 units.
inline constexpr int32_t kPromptInputCapacity = 524288;

// Shows the host's input box. When the user confirms, `text` becomes the entry (at most
// kPromptInputCapacity units) and the result is true; otherwise `text` is unchanged.
bool PromptInput(const char16_t* title, const char16_t* prompt, const char16_t* initialText,
                 std::u16string& text);

}  // namespace tolvane
