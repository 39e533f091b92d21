// The calling contract between Tolvane and its plug-in libraries: the one export a plug-in has
// (GetPlugInfo), the record it returns (PluginInfo), the resolver it receives (HostResolver), the
// numbers of the 49 host functions (HostApiId) with the type of each, and the events a plug-in
// subscribes to (HostEventType) with the type of each callback.
//
// The host (app/pluginhost) and every plug-in (through sdk/) include this one header. Everything
// here is plain data and plain C functions, so a plug-in built apart from the host can use it.
//
// Conventions of every host function:
// - Texts are NUL-terminated UTF-16 (const char16_t*); a null text reads as the empty text unless
//   the function says otherwise. Byte arguments always come with an int32 count.
// - Getters marked "two-call copy" take (buffer, length): length 0 returns the value's length n
//   (UTF-16 units without the NUL, or bytes) and writes nothing; length n writes the value (a text
//   followed by one NUL, so the buffer holds n + 1 units; bytes exactly n) and returns n; any other
//   length returns -1 and writes nothing.
// - Result ids: zero or more names a file record; a negative id is ~index of a plug-in row.
// - Serials: the calls that change the result list take the serial of the search they belong to
//   and refuse (return 0) when it is no longer the current one.
// - Texts passed to an event callback belong to the host and are valid during the call only.
// - Every host function may be called from any thread; 500-503 and 901 run their work on the UI
//   thread and wait for it. Event callbacks run on the thread that raised the event: the engine's
//   query thread for HostEventSearch, the UI thread for the others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// The record a plug-in returns from GetPlugInfo. It lives in the plug-in's memory; the host
// copies every field as soon as GetPlugInfo returns. 48 bytes, little-endian, natural alignment.
struct PluginInfo {
    double SDK版本;                  // the SDK version; the SDK writes 1.0 (never compared)
    const char16_t* 插件名称;        // display name
    const uint8_t* 图标;             // icon image bytes; null when there is none
    int32_t 图标大小;                // byte count at 图标; 0 when there is none
    int32_t reserved;                // not read by the host; 0
    const char16_t* 简介;            // one-line description
    const char16_t* 插件唯一标记;    // the plug-in's unique mark: it owns the plug-in's
                                     // subscriptions and rows
};
static_assert(sizeof(PluginInfo) == 48);
static_assert(alignof(PluginInfo) == 8);
static_assert(offsetof(PluginInfo, SDK版本) == 0);
static_assert(offsetof(PluginInfo, 插件名称) == 8);
static_assert(offsetof(PluginInfo, 图标) == 16);
static_assert(offsetof(PluginInfo, 图标大小) == 24);
static_assert(offsetof(PluginInfo, reserved) == 28);
static_assert(offsetof(PluginInfo, 简介) == 32);
static_assert(offsetof(PluginInfo, 插件唯一标记) == 40);

// The version the SDK reports in PluginInfo.
inline constexpr double kSdkVersion = 1.0;

// The numbers of the host functions. The resolver answers each of these with a function of the
// type named beside it below; any other number gets null (and the host shows an error box).
enum class HostApiId : int32_t {
    ClearResults = 0,
    AddResultRow = 1,
    RemoveResultRows = 2,
    IsFileRow = 6,
    IsDirectoryRow = 7,
    IsExtraRow = 8,
    HasResultRow = 9,
    AddProcessRow = 10,
    GetUiHandle = 100,
    RemoveFromResults = 101,
    CopyRowName = 102,
    CopyRowDirectory = 103,
    CopyRowTimeText = 104,
    CopyRowIcon = 105,
    CopyRowSizeText = 106,
    GetResultCount = 107,
    CopyResultIds = 108,
    CopySelectedIds = 109,
    GetSelectedCount = 110,
    MatchTextUtf8 = 200,
    MatchTextUtf16 = 201,
    MatchTextGbk = 202,
    SubscribeEvent = 300,
    AddContextMenuItem = 301,
    CompileQuery = 400,
    ReleaseQuery = 401,
    MatchQuery = 402,
    GetQueryGroupCount = 403,
    GetQueryGroupText = 404,
    PostNotification = 500,
    ShowInputDialog = 501,
    ShowMainWindow = 502,
    CallOnUiThread = 503,
    GetBufferSize = 600,
    CopyBufferBytes = 601,
    ReleaseObject = 602,
    GetFileIconPng = 700,
    GetSourceWindow = 800,
    GetSourceProcessName = 801,
    GetSourceProcessPath = 802,
    GetSourceProcessId = 803,
    CopySelectionText = 804,
    CopySourceSelection = 805,
    PasteIntoSource = 806,
    ActivateSourceWindow = 807,
    GetCurrentQuery = 900,
    SubmitSearchText = 901,
    IsSearchOver = 902,
    GetQuerySerial = 903,
};

// Every id of HostApiId, in ascending order.
inline constexpr HostApiId kHostApiIds[] = {
    HostApiId::ClearResults,        HostApiId::AddResultRow,       HostApiId::RemoveResultRows,
    HostApiId::IsFileRow,           HostApiId::IsDirectoryRow,     HostApiId::IsExtraRow,
    HostApiId::HasResultRow,        HostApiId::AddProcessRow,      HostApiId::GetUiHandle,
    HostApiId::RemoveFromResults,   HostApiId::CopyRowName,        HostApiId::CopyRowDirectory,
    HostApiId::CopyRowTimeText,     HostApiId::CopyRowIcon,        HostApiId::CopyRowSizeText,
    HostApiId::GetResultCount,      HostApiId::CopyResultIds,      HostApiId::CopySelectedIds,
    HostApiId::GetSelectedCount,    HostApiId::MatchTextUtf8,      HostApiId::MatchTextUtf16,
    HostApiId::MatchTextGbk,        HostApiId::SubscribeEvent,     HostApiId::AddContextMenuItem,
    HostApiId::CompileQuery,        HostApiId::ReleaseQuery,       HostApiId::MatchQuery,
    HostApiId::GetQueryGroupCount,  HostApiId::GetQueryGroupText,  HostApiId::PostNotification,
    HostApiId::ShowInputDialog,     HostApiId::ShowMainWindow,     HostApiId::CallOnUiThread,
    HostApiId::GetBufferSize,       HostApiId::CopyBufferBytes,    HostApiId::ReleaseObject,
    HostApiId::GetFileIconPng,      HostApiId::GetSourceWindow,    HostApiId::GetSourceProcessName,
    HostApiId::GetSourceProcessPath, HostApiId::GetSourceProcessId, HostApiId::CopySelectionText,
    HostApiId::CopySourceSelection, HostApiId::PasteIntoSource,    HostApiId::ActivateSourceWindow,
    HostApiId::GetCurrentQuery,     HostApiId::SubmitSearchText,   HostApiId::IsSearchOver,
    HostApiId::GetQuerySerial,
};
static_assert(sizeof(kHostApiIds) / sizeof(kHostApiIds[0]) == 49);

// The events a plug-in can subscribe to with SubscribeEvent.
enum HostEventType : int32_t {
    HostEventSearch = 1,        // a search with a non-empty text starts (engine query thread)
    HostEventSettings = 2,      // accepted, never raised by this host
    HostEventRowSelected = 3,   // the focused result row changed (UI thread)
    HostEventRowOpened = 4,     // a row was opened; a file row is opened by the desktop first
    HostEventRowDeleted = 5,    // a plug-in row was deleted; file rows raise nothing
    HostEventContextMenu = 6,   // the result context menu is being built; add items with 301
    HostEventItemCreated = 7,   // the list item of a plug-in row with its own template was made;
                                // only the plug-in whose mark the row bears receives it
};

// The mark that rows of the file index carry in row events.
inline constexpr char16_t kFileRowMark[] = u"<文件Senvik>";
// Keys (and data) of file rows in row events.
inline constexpr char16_t kDirectoryRowKey[] = u"<目录>";
inline constexpr char16_t kFileRowKey[] = u"<文件>";

// The row information text of row events is a JSON object with these keys (in this order, the
// ascending order of their UTF-16 units): 修改时间, 名称, 图标 (Base64 bytes), 文件大小,
// 目录, 解析高亮文本 (true or false).

extern "C" {

// Any host function, as the resolver hands it out; cast it to the type of its id.
typedef void (*HostFunction)();

// The resolver: the caller's mark and a HostApiId; further arguments are ignored.
typedef HostFunction (*HostResolver)(const char16_t* mark, int32_t id, ...);

// The one export of a plug-in library, under exactly this name.
typedef const PluginInfo* (*GetPlugInfoFunction)(HostResolver resolver);

// Callbacks the host keeps and calls later.
typedef void (*MenuItemCallback)();                                  // 301, on the UI thread
typedef void (*NotificationClickCallback)(const char16_t* userText);  // 500, on the UI thread
typedef intptr_t (*UiThreadCall)(intptr_t argument);                  // 503, on the UI thread

// Event callbacks: userData as given to SubscribeEvent, then the event's values. The result is
// ignored by the host.
typedef int32_t (*HostEventSearchCallback)(void* userData, int32_t serial, const char16_t* query);
typedef int32_t (*HostEventSettingsCallback)(void* userData);
typedef int32_t (*HostEventRowSelectedCallback)(void* userData, int32_t serial, int32_t id,
                                                const char16_t* mark, const char16_t* key,
                                                const char16_t* data, const char16_t* rowInfo);
typedef int32_t (*HostEventRowOpenedCallback)(void* userData, int32_t serial, int32_t id,
                                              const char16_t* mark, const char16_t* key,
                                              const char16_t* data, const char16_t* rowInfo,
                                              void* itemTemplate);
typedef int32_t (*HostEventRowDeletedCallback)(void* userData, int32_t serial, int32_t id,
                                               const char16_t* mark, const char16_t* key,
                                               const char16_t* data, const char16_t* rowInfo,
                                               void* itemTemplate);
typedef int32_t (*HostEventContextMenuCallback)(void* userData, int32_t serial, void* menu);
typedef int32_t (*HostEventItemCreatedCallback)(void* userData, int32_t serial, int32_t id,
                                                void* itemTemplate, const char16_t* key,
                                                const char16_t* data, const char16_t* rowInfo);
// What SubscribeEvent stores: one of the callbacks above, cast to this type.
typedef void (*HostEventCallback)();

// The host functions, one type per HostApiId.
// 0: 1 cleared; 0 while the search with that serial is current and still running.
typedef int32_t (*ClearResultsFunction)(int32_t serial);
// 1: 1 added or replaced; 0 for a stale serial.
typedef int32_t (*AddResultRowFunction)(int32_t serial, const char16_t* mark, const char16_t* key,
                                        int32_t append, int32_t replace, const uint8_t* icon,
                                        int32_t iconSize, int32_t parseHighlight,
                                        const char16_t* 名称, const char16_t* 目录,
                                        const char16_t* 文件大小, const char16_t* 修改时间,
                                        const char16_t* data, const char16_t* itemTemplate);
// 2: 1 when a row of that mark and key was marked removed.
typedef int32_t (*RemoveResultRowsFunction)(int32_t serial, const char16_t* mark,
                                            const char16_t* key);
// 6, 7, 8: 1 or 0.
typedef int32_t (*IsFileRowFunction)(int32_t id);
typedef int32_t (*IsDirectoryRowFunction)(int32_t id);
typedef int32_t (*IsExtraRowFunction)(int32_t id);
// 9: 1 when a live row of that mark and key exists for the current serial.
typedef int32_t (*HasResultRowFunction)(int32_t serial, const char16_t* mark, const char16_t* key);
// 10: keeps a process-association row; the host offers it whenever the source program matches.
typedef int32_t (*AddProcessRowFunction)(const char16_t* mark, const char16_t* processPattern,
                                         const char16_t* key, const uint8_t* icon,
                                         int32_t iconSize, int32_t parseHighlight,
                                         const char16_t* 名称, const char16_t* 目录,
                                         const char16_t* 文件大小, const char16_t* 修改时间,
                                         const char16_t* data, const char16_t* itemTemplate,
                                         int32_t order);
// 100: part 1 main window, 2 menu bar, 3 result list, 4 search box, 5 hint bar, 6 toolbar;
// wantKitHandle 0 the X11 window id, else the window kit's handle; 0 for another part.
typedef intptr_t (*GetUiHandleFunction)(int32_t part, int32_t wantKitHandle);
// 101: 1 when the id was in the result list.
typedef int32_t (*RemoveFromResultsFunction)(int32_t serial, int32_t id);
// 102, 103, 104, 106: two-call copy of a row's texts; 105: of its PNG icon bytes.
typedef int32_t (*CopyRowTextFunction)(int32_t id, char16_t* buffer, int32_t length);
typedef CopyRowTextFunction CopyRowNameFunction;
typedef CopyRowTextFunction CopyRowDirectoryFunction;
typedef CopyRowTextFunction CopyRowTimeTextFunction;
typedef CopyRowTextFunction CopyRowSizeTextFunction;
typedef int32_t (*CopyRowIconFunction)(int32_t id, uint8_t* buffer, int32_t length);
// 107: the number of result ids; 108: 1 and all ids when count equals it, else 0.
typedef int32_t (*GetResultCountFunction)();
typedef int32_t (*CopyResultIdsFunction)(int32_t* buffer, int32_t count);
// 109: copies up to capacity selected ids and returns how many; 110: their number.
typedef int32_t (*CopySelectedIdsFunction)(int32_t* buffer, int32_t capacity);
typedef int32_t (*GetSelectedCountFunction)();
// 200, 201, 202: 1 when the subject matches the wildcard and pinyin pattern under the host's
// settings.
typedef int32_t (*MatchTextUtf8Function)(const char* subject, const char* pattern);
typedef int32_t (*MatchTextUtf16Function)(const char16_t* subject, const char16_t* pattern);
typedef int32_t (*MatchTextGbkFunction)(const char* subject, const char* pattern);
// 300: 1 subscribed; 0 for a null mark or a (mark, type) pair subscribed already.
typedef int32_t (*SubscribeEventFunction)(const char16_t* mark, int32_t type,
                                          HostEventCallback callback, void* userData);
// 301: adds an item to the context menu being built; the new item's id.
typedef int32_t (*AddContextMenuItemFunction)(void* menu, MenuItemCallback callback,
                                              int32_t parentId, const char16_t* caption,
                                              int32_t flags, const uint8_t* icon,
                                              int32_t iconSize);
// 400: a new compiled query (the caller frees it with 401); mode 0 UTF-16, 1 UTF-8, 2 GBK names
// the encoding of the text and of every subject matched against it.
typedef void* (*CompileQueryFunction)(const void* text, int32_t mode);
typedef void (*ReleaseQueryFunction)(void* pattern);
// 402: the index of the first OR group all of whose terms match, or -1. A mask of 0 skips the
// letter-mask test; useHostSettings != 0 replaces the six flags with the host's.
typedef int32_t (*MatchQueryFunction)(void* pattern, const void* subject, int32_t letterMask,
                                      int32_t useHostSettings, int32_t caseSensitive,
                                      int32_t questionWildcard, int32_t starWildcard,
                                      int32_t initials, int32_t fullPinyin,
                                      int32_t completePinyin);
typedef int32_t (*GetQueryGroupCountFunction)(void* pattern);
// 404: two-call copy of one OR group's text; empty for an index out of range.
typedef int32_t (*GetQueryGroupTextFunction)(void* pattern, int32_t group, char16_t* buffer,
                                             int32_t length);
// 500: shows a notification popup (inWindow 1) or a message box (0); messageType 1 to 4.
typedef void (*PostNotificationFunction)(int32_t inWindow, const char16_t* title,
                                         const char16_t* content, int32_t messageType,
                                         NotificationClickCallback onClick,
                                         const char16_t* userText, int32_t closeButton,
                                         int32_t autoClose);
// 501: the modal input box; on confirmation writes at most length units and a NUL into the
// buffer (so it holds length + 1 units) and returns 1; 0 when cancelled (nothing written).
typedef int32_t (*ShowInputDialogFunction)(const char16_t* title, const char16_t* prompt,
                                           const char16_t* initialText, char16_t* buffer,
                                           int32_t length);
// 502: shows (1) or hides (0) the main window; 0.
typedef intptr_t (*ShowMainWindowFunction)(int32_t showCommand);
// 503: runs function(argument) on the UI thread and returns its result.
typedef intptr_t (*CallOnUiThreadFunction)(UiThreadCall function, intptr_t argument);
// 600: byte count of a host buffer (0 for null); 601: zero-fills length bytes and copies up to
// length bytes, returning how many; 602: frees a host buffer, 1 (0 for null).
typedef int32_t (*GetBufferSizeFunction)(void* hostBuffer);
typedef int32_t (*CopyBufferBytesFunction)(void* hostBuffer, uint8_t* destination,
                                           int32_t length);
typedef int32_t (*ReleaseObjectFunction)(void* hostBuffer);
// 700: a new host buffer with the PNG icon of a path; null for a null path.
typedef void* (*GetFileIconPngFunction)(const char16_t* path);
// 800: the source window (X11 window id), 0 before the first capture.
typedef intptr_t (*GetSourceWindowFunction)();
// 801, 802: two-call copy of the source program's executable name and path.
typedef int32_t (*GetSourceProcessNameFunction)(char16_t* buffer, int32_t length);
typedef int32_t (*GetSourceProcessPathFunction)(char16_t* buffer, int32_t length);
// 803: the source process id, 0 before the first capture.
typedef int64_t (*GetSourceProcessIdFunction)();
// 804: two-call copy of the text 805 copied from the source window's selection.
typedef int32_t (*CopySelectionTextFunction)(char16_t* buffer, int32_t length);
// 805: copies the source window's selection (for 804): 0 done, -1 failed or timed out.
typedef int32_t (*CopySourceSelectionFunction)();
// 806: brings the source window to the front and pastes there; 1 when it came to the front.
typedef int32_t (*PasteIntoSourceFunction)(int32_t closeMainWindow);
// 807: brings the source window to the front; 1 when it came there within 5 seconds.
typedef int32_t (*ActivateSourceWindowFunction)();
// 900: two-call copy of the current search text.
typedef int32_t (*GetCurrentQueryFunction)(char16_t* buffer, int32_t length);
// 901: puts the text into the search box, which starts a new search; 0.
typedef intptr_t (*SubmitSearchTextFunction)(const char16_t* text);
// 902: 1 when the search with that serial is finished or no longer current.
typedef int32_t (*IsSearchOverFunction)(int32_t serial);
// 903: the current search serial.
typedef int32_t (*GetQuerySerialFunction)();

}  // extern "C"

// Declares a plug-in's export: TOLVANE_PLUGIN_EXPORT const PluginInfo* GetPlugInfo(HostResolver).
#define TOLVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

}  // namespace tolvane
