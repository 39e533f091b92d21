// The calling contract between Tolvane and its plug-in libraries: the one export a plug-in has
// (GetPlugInfo), the record it returns (PluginInfo), the resolver it receives (HostResolver), the
// numbers of the 49 host functions (HostApiId) with the type of each, made from their one list
// (host_functions.def), and the events a plug-in subscribes to (HostEventType) with the type of
// each callback.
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
// - Texts (and the item template) passed to an event callback belong to the host and are valid
//   during the call only.
// - Every host function may be called from any thread and from inside any callback; 500-503 and
//   901 run their work on the UI thread and wait for it. Event callbacks run on the thread that
//   raised the event: the engine's query thread for HostEventSearch, the UI thread for the
//   others, never inside a paint (HostEventItemCreated comes once the paint that made the item
//   is over).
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

// The numbers of the host functions, from the one list of them (host_functions.def). The
// resolver answers each of these with a function of the type NameFunction below. Any other number
// gets null, but only after the host's modal error box naming the caller's mark was closed: the
// calling thread (any thread) waits for the user meanwhile.
enum class HostApiId : int32_t {
#define TOLVANE_HOST_FUNCTION(name, number, result, parameters) name = number,
#include "sdk/host_functions.def"
};

// Every id of HostApiId, in ascending order.
inline constexpr HostApiId kHostApiIds[] = {
#define TOLVANE_HOST_FUNCTION(name, number, result, parameters) HostApiId::name,
#include "sdk/host_functions.def"
};
static_assert(sizeof(kHostApiIds) / sizeof(kHostApiIds[0]) == 49);

// The events a plug-in can subscribe to with SubscribeEvent.
enum HostEventType : int32_t {
    HostEventSearch = 1,        // a search with a non-empty text starts (engine query thread);
                                // the search's file rows wait for every handler
    HostEventSettings = 2,      // accepted, never raised by this host: a plug-in keeps its
                                // settings itself (see the SDK's README)
    HostEventRowSelected = 3,   // the focused result row changed (UI thread)
    HostEventRowOpened = 4,     // a row was opened; a file row is opened by the desktop first
    HostEventRowDeleted = 5,    // a plug-in row was deleted; file rows raise nothing
    HostEventContextMenu = 6,   // the result context menu is being built; add items with 301
    HostEventItemCreated = 7,   // the list item of a plug-in row with its own template was made
                                // (told after the paint that made it); only the plug-in whose
                                // mark the row bears receives it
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

// The host functions, one type per HostApiId: ClearResultsFunction for ClearResults, and so on
// (what each returns is told in host_functions.def).
#define TOLVANE_HOST_FUNCTION(name, number, result, parameters) \
    typedef result(*name##Function) parameters;
#include "sdk/host_functions.def"

}  // extern "C"

// The type of the function behind a number: HostFunctionType<HostApiId::ClearResults> is
// ClearResultsFunction.
template <HostApiId id>
struct HostFunctionTypeOf;
#define TOLVANE_HOST_FUNCTION(name, number, result, parameters) \
    template <>                                                 \
    struct HostFunctionTypeOf<HostApiId::name> {                \
        using Type = name##Function;                            \
    };
#include "sdk/host_functions.def"
template <HostApiId id>
using HostFunctionType = typename HostFunctionTypeOf<id>::Type;

// Declares a plug-in's export: TOLVANE_PLUGIN_EXPORT const PluginInfo* GetPlugInfo(HostResolver).
#define TOLVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

}  // namespace tolvane
