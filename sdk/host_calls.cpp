/*
 * Wraps each host function id in a typed call that looks the function up through Get and returns a
 * fixed failure value when the lookup yields null. Byte spans are split into the pointer-and-count
 * pair the host takes, with an empty span becoming null and 0. Text results go through
 * TwoCallText, either directly (PlainText) or with the row, pattern or group bound in a lambda.
 * The vector helpers (CopyRowIcon, ResultIds, SelectedIds, FileIconPng) run the same
 * ask-size-then-copy pattern by hand. No function pointer is cached in this file, so the wrappers
 * can be called in any order after InitSdk.
 */
#include "sdk/host_calls.h"

#include "sdk/sdk.h"

namespace tolvane::host {
namespace {

// The lookup is repeated on every call and nothing here stores the result, so a function the host
// lacks gives null each time and the caller's fallback applies.
template <HostApiId id>
HostFunctionType<id> Get() {
    return ResolveHostAs<id>();
}

// An empty span's data() is not passed on; the host gets null with a count of 0, as when no icon
// is given.
const uint8_t* BytesOrNull(std::span<const uint8_t> bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

// The host takes the byte count as int32_t, paired with BytesOrNull for the same span.
int32_t CountOf(std::span<const uint8_t> bytes) {
    return static_cast<int32_t>(bytes.size());
}

// Used for host copies that take a row first; the lambda fixes the row so TwoCallText sees the
// (buffer, length) shape it calls twice.
template <HostApiId id>
std::u16string RowText(int32_t row) {
    const auto f = Get<id>();
    if (f == nullptr) return {};
    return TwoCallText([&](char16_t* buffer, int32_t length) { return f(row, buffer, length); });
}

// Used for host copies without a leading argument, whose signature already matches (buffer,
// length), so the function itself is handed to TwoCallText.
template <HostApiId id>
std::u16string PlainText() {
    const auto f = Get<id>();
    if (f == nullptr) return {};
    return TwoCallText(f);
}

}  // namespace

int32_t ClearResults(int32_t serial) {
    const auto f = Get<HostApiId::ClearResults>();
    return f ? f(serial) : 0;
}

int32_t AddResultRow(int32_t serial, const char16_t* mark, const char16_t* key, int32_t append,
                     int32_t replace, std::span<const uint8_t> icon, int32_t parseHighlight,
                     const char16_t* 名称, const char16_t* 目录, const char16_t* 文件大小,
                     const char16_t* 修改时间, const char16_t* data, const char16_t* itemTemplate) {
    // The icon is split into pointer and count. In the example plug-in the empty span reaches the
    // host as null and 0, while append 1 and replace 0 pass through unchanged.
    const auto f = Get<HostApiId::AddResultRow>();
    if (f == nullptr) return 0;
    return f(serial, mark, key, append, replace, BytesOrNull(icon), CountOf(icon), parseHighlight,
             名称, 目录, 文件大小, 修改时间, data, itemTemplate);
}

int32_t RemoveResultRows(int32_t serial, const char16_t* mark, const char16_t* key) {
    const auto f = Get<HostApiId::RemoveResultRows>();
    return f ? f(serial, mark, key) : 0;
}

int32_t IsFileRow(int32_t id) {
    const auto f = Get<HostApiId::IsFileRow>();
    return f ? f(id) : 0;
}

int32_t IsDirectoryRow(int32_t id) {
    const auto f = Get<HostApiId::IsDirectoryRow>();
    return f ? f(id) : 0;
}

int32_t IsExtraRow(int32_t id) {
    const auto f = Get<HostApiId::IsExtraRow>();
    return f ? f(id) : 0;
}

int32_t HasResultRow(int32_t serial, const char16_t* mark, const char16_t* key) {
    const auto f = Get<HostApiId::HasResultRow>();
    return f ? f(serial, mark, key) : 0;
}

int32_t AddProcessRow(const char16_t* mark, const char16_t* processPattern, const char16_t* key,
                      std::span<const uint8_t> icon, int32_t parseHighlight, const char16_t* 名称,
                      const char16_t* 目录, const char16_t* 文件大小, const char16_t* 修改时间,
                      const char16_t* data, const char16_t* itemTemplate, int32_t order) {
    const auto f = Get<HostApiId::AddProcessRow>();
    if (f == nullptr) return 0;
    return f(mark, processPattern, key, BytesOrNull(icon), CountOf(icon), parseHighlight, 名称, 目录,
             文件大小, 修改时间, data, itemTemplate, order);
}

int32_t RemoveFromResults(int32_t serial, int32_t id) {
    const auto f = Get<HostApiId::RemoveFromResults>();
    return f ? f(serial, id) : 0;
}

std::u16string CopyRowName(int32_t id) {
    return RowText<HostApiId::CopyRowName>(id);
}

std::u16string CopyRowDirectory(int32_t id) {
    return RowText<HostApiId::CopyRowDirectory>(id);
}

std::u16string CopyRowTimeText(int32_t id) {
    return RowText<HostApiId::CopyRowTimeText>(id);
}

std::u16string CopyRowSizeText(int32_t id) {
    return RowText<HostApiId::CopyRowSizeText>(id);
}

std::vector<uint8_t> CopyRowIcon(int32_t id) {
    const auto f = Get<HostApiId::CopyRowIcon>();
    if (f == nullptr) return {};
    // The first call asks only for the size; a result below 1 means no icon or a failure and gives
    // an empty vector.
    const int32_t size = f(id, nullptr, 0);
    if (size < 1) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The second call must report the same size as the first. For example, 1024 then 980 (the icon
    // changed in between) gives an empty vector rather than a partial copy.
    if (f(id, bytes.data(), size) != size) return {};
    return bytes;
}

int32_t GetResultCount() {
    const auto f = Get<HostApiId::GetResultCount>();
    return f ? f() : 0;
}

int32_t CopyResultIds(int32_t* buffer, int32_t count) {
    const auto f = Get<HostApiId::CopyResultIds>();
    return f ? f(buffer, count) : 0;
}

std::vector<int32_t> ResultIds() {
    // Both functions are resolved once, before the loop, and the whole copy is abandoned if either
    // is missing.
    const auto count = Get<HostApiId::GetResultCount>();
    const auto copy = Get<HostApiId::CopyResultIds>();
    if (count == nullptr || copy == nullptr) return {};
    // The list may change between the two calls; a few more tries get a consistent copy.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int32_t n = count();
        // An empty or failed count ends the retries at once with an empty vector; only a refused
        // copy is retried.
        if (n <= 0) return {};
        std::vector<int32_t> ids(static_cast<size_t>(n));
        // The copy succeeds only when n still equals the host's count. With 10 read and 12 rows by
        // the time of the copy it returns 0, and the next attempt reads 12; after 16 refusals the
        // result is empty.
        if (copy(ids.data(), n) == 1) return ids;
    }
    return {};
}

int32_t CopySelectedIds(int32_t* buffer, int32_t capacity) {
    const auto f = Get<HostApiId::CopySelectedIds>();
    return f ? f(buffer, capacity) : 0;
}

std::vector<int32_t> SelectedIds() {
    // Unlike ResultIds, this makes a single attempt, through the public wrappers, each of which
    // resolves its own function.
    const int32_t n = GetSelectedCount();
    if (n <= 0) return {};
    std::vector<int32_t> ids(static_cast<size_t>(n));
    const int32_t copied = CopySelectedIds(ids.data(), n);
    // The vector is trimmed to what the host reports copying: count 5 with 3 copied gives 3 ids,
    // and 0 or a negative answer gives none.
    ids.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return ids;
}

int32_t GetSelectedCount() {
    const auto f = Get<HostApiId::GetSelectedCount>();
    return f ? f() : 0;
}

int32_t MatchTextUtf8(const char* subject, const char* pattern) {
    const auto f = Get<HostApiId::MatchTextUtf8>();
    return f ? f(subject, pattern) : 0;
}

int32_t MatchTextUtf16(const char16_t* subject, const char16_t* pattern) {
    const auto f = Get<HostApiId::MatchTextUtf16>();
    return f ? f(subject, pattern) : 0;
}

int32_t MatchTextGbk(const char* subject, const char* pattern) {
    const auto f = Get<HostApiId::MatchTextGbk>();
    return f ? f(subject, pattern) : 0;
}

void* CompileQuery(const void* text, int32_t mode) {
    const auto f = Get<HostApiId::CompileQuery>();
    return f ? f(text, mode) : nullptr;
}

void ReleaseQuery(void* pattern) {
    const auto f = Get<HostApiId::ReleaseQuery>();
    if (f) f(pattern);
}

int32_t MatchQuery(void* pattern, const void* subject, int32_t letterMask, int32_t useHostSettings,
                   int32_t caseSensitive, int32_t questionWildcard, int32_t starWildcard,
                   int32_t initials, int32_t fullPinyin, int32_t completePinyin) {
    const auto f = Get<HostApiId::MatchQuery>();
    // Returns -1 rather than 0 because 0 is the index of the first matching group.
    if (f == nullptr) return -1;
    return f(pattern, subject, letterMask, useHostSettings, caseSensitive, questionWildcard,
             starWildcard, initials, fullPinyin, completePinyin);
}

int32_t GetQueryGroupCount(void* pattern) {
    const auto f = Get<HostApiId::GetQueryGroupCount>();
    return f ? f(pattern) : 0;
}

std::u16string GetQueryGroupText(void* pattern, int32_t group) {
    const auto f = Get<HostApiId::GetQueryGroupText>();
    if (f == nullptr) return {};
    // Pattern and group are bound so the host call fits the (buffer, length) shape that
    // TwoCallText calls.
    return TwoCallText(
        [&](char16_t* buffer, int32_t length) { return f(pattern, group, buffer, length); });
}

int32_t SubscribeEvent(const char16_t* mark, int32_t type, HostEventCallback callback,
                       void* userData) {
    const auto f = Get<HostApiId::SubscribeEvent>();
    return f ? f(mark, type, callback, userData) : 0;
}

int32_t AddContextMenuItem(void* menu, MenuItemCallback callback, int32_t parentId,
                           const char16_t* caption, int32_t flags, std::span<const uint8_t> icon) {
    const auto f = Get<HostApiId::AddContextMenuItem>();
    if (f == nullptr) return 0;
    return f(menu, callback, parentId, caption, flags, BytesOrNull(icon), CountOf(icon));
}

intptr_t GetUiHandle(int32_t part, int32_t wantKitHandle) {
    const auto f = Get<HostApiId::GetUiHandle>();
    return f ? f(part, wantKitHandle) : 0;
}

int32_t PostNotification(int32_t inWindow, const char16_t* title, const char16_t* content,
                         int32_t messageType, NotificationClickCallback onClick,
                         const char16_t* userText, int32_t closeButton, int32_t autoClose) {
    const auto f = Get<HostApiId::PostNotification>();
    if (f == nullptr) return 0;
    // The host function's result is not used; 1 only says the function was found and called.
    f(inWindow, title, content, messageType, onClick, userText, closeButton, autoClose);
    return 1;
}

int32_t ShowInputDialog(const char16_t* title, const char16_t* prompt, const char16_t* initialText,
                        char16_t* buffer, int32_t length) {
    const auto f = Get<HostApiId::ShowInputDialog>();
    return f ? f(title, prompt, initialText, buffer, length) : 0;
}

intptr_t ShowMainWindow(int32_t showCommand) {
    const auto f = Get<HostApiId::ShowMainWindow>();
    return f ? f(showCommand) : 0;
}

intptr_t CallOnUiThread(UiThreadCall function, intptr_t argument) {
    const auto f = Get<HostApiId::CallOnUiThread>();
    return f ? f(function, argument) : 0;
}

int32_t GetBufferSize(void* hostBuffer) {
    const auto f = Get<HostApiId::GetBufferSize>();
    return f ? f(hostBuffer) : 0;
}

int32_t CopyBufferBytes(void* hostBuffer, uint8_t* destination, int32_t length) {
    const auto f = Get<HostApiId::CopyBufferBytes>();
    return f ? f(hostBuffer, destination, length) : 0;
}

int32_t ReleaseObject(void* hostBuffer) {
    const auto f = Get<HostApiId::ReleaseObject>();
    return f ? f(hostBuffer) : 0;
}

void* GetFileIconPng(const char16_t* path) {
    const auto f = Get<HostApiId::GetFileIconPng>();
    return f ? f(path) : nullptr;
}

std::vector<uint8_t> FileIconPng(const char16_t* path) {
    // Size and copy operate on the host buffer this returns; once obtained it is released below,
    // even when the size is 0.
    void* buffer = GetFileIconPng(path);
    if (buffer == nullptr) return {};
    std::vector<uint8_t> bytes;
    const int32_t size = GetBufferSize(buffer);
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        // Shrinks to the count CopyBufferBytes reports, so a short copy gives a shorter vector:
        // size 512 with 500 copied leaves 500 bytes.
        bytes.resize(static_cast<size_t>(CopyBufferBytes(buffer, bytes.data(), size)));
    }
    // Release comes after the copy because the size and the bytes are both read from this buffer.
    ReleaseObject(buffer);
    return bytes;
}

intptr_t GetSourceWindow() {
    const auto f = Get<HostApiId::GetSourceWindow>();
    return f ? f() : 0;
}

std::u16string GetSourceProcessName() {
    return PlainText<HostApiId::GetSourceProcessName>();
}

std::u16string GetSourceProcessPath() {
    return PlainText<HostApiId::GetSourceProcessPath>();
}

int64_t GetSourceProcessId() {
    const auto f = Get<HostApiId::GetSourceProcessId>();
    return f ? f() : 0;
}

std::u16string CopySelectionText() {
    return PlainText<HostApiId::CopySelectionText>();
}

int32_t CopySourceSelection() {
    const auto f = Get<HostApiId::CopySourceSelection>();
    // Returns -1 when the function is missing, since 0 means the copy was done.
    return f ? f() : -1;
}

int32_t PasteIntoSource(int32_t closeMainWindow) {
    const auto f = Get<HostApiId::PasteIntoSource>();
    return f ? f(closeMainWindow) : 0;
}

int32_t ActivateSourceWindow() {
    const auto f = Get<HostApiId::ActivateSourceWindow>();
    return f ? f() : 0;
}

std::u16string GetCurrentQuery() {
    return PlainText<HostApiId::GetCurrentQuery>();
}

intptr_t SubmitSearchText(const char16_t* text) {
    const auto f = Get<HostApiId::SubmitSearchText>();
    return f ? f(text) : 0;
}

int32_t IsSearchOver(int32_t serial) {
    const auto f = Get<HostApiId::IsSearchOver>();
    // Returns 1 when the function is missing, so a caller waiting for the search to end treats it
    // as over instead of waiting on a function that does not exist.
    return f ? f(serial) : 1;
}

int32_t GetQuerySerial() {
    const auto f = Get<HostApiId::GetQuerySerial>();
    return f ? f() : 0;
}

}  // namespace tolvane::host
