/*
 * Wraps host calls for plug-ins. Most wrappers resolve their host function through ResolveHostAs
 * at every call, fill in SdkState.mark and the fixed flags of each kind of call, and pass spans as
 * a pointer and a count. The text getters hand on to host:: helpers. Before InitSdk the resolve
 * yields null, so the resolving wrappers never send an empty mark.
 */
#include "sdk/sdk_calls.h"

#include <vector>

#include "sdk/host_calls.h"
#include "sdk/sdk.h"

namespace tolvane {

namespace {

// An absent icon goes out as null alongside count 0.
const uint8_t* BytesOrNull(std::span<const uint8_t> bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

// Runs the caller's std::function, whose address arrives as the integer; the 1 returned here is
// what RunOnHostUiThread tests for.
extern "C" intptr_t RunWork(intptr_t argument) {
    (*reinterpret_cast<const std::function<void()>*>(argument))();
    return 1;
}

}  // namespace

int32_t ShowNotification(const char16_t* title, const char16_t* content,
                         const char16_t* userText) {
    const auto post = ResolveHostAs<HostApiId::PostNotification>();
    if (post == nullptr) return 0;
    // The host's answer is not read: 1 only means the function was resolved.
    post(1, title, content, 2, nullptr, userText, 1, 1);
    return 1;
}

bool RunOnHostUiThread(const std::function<void()>& work) {
    return host::CallOnUiThread(RunWork, reinterpret_cast<intptr_t>(&work)) == 1;
}

int32_t AddResultItem(int32_t serial, const char16_t* key, int32_t append,
                      std::span<const uint8_t> icon, int32_t parseHighlight, const char16_t* 名称,
                      const char16_t* 目录, const char16_t* 文件大小, const char16_t* 修改时间,
                      const char16_t* data, const char16_t* itemTemplate) {
    const auto add = ResolveHostAs<HostApiId::AddResultRow>();
    if (add == nullptr) return 0;
    add(serial, SdkState.mark.c_str(), key, append, 0, BytesOrNull(icon),
        static_cast<int32_t>(icon.size()), parseHighlight, 名称, 目录, 文件大小, 修改时间, data,
        itemTemplate);
    return 1;
}

int32_t UpdateResultItem(int32_t serial, const char16_t* key, std::span<const uint8_t> icon,
                         const char16_t* 名称, const char16_t* 目录, const char16_t* 文件大小,
                         const char16_t* 修改时间, const char16_t* data,
                         const char16_t* itemTemplate) {
    const auto add = ResolveHostAs<HostApiId::AddResultRow>();
    if (add == nullptr) return 0;
    add(serial, SdkState.mark.c_str(), key, 0, 1, BytesOrNull(icon),
        static_cast<int32_t>(icon.size()), 0, 名称, 目录, 文件大小, 修改时间, data, itemTemplate);
    return 1;
}

int32_t AddProcessItem(const char16_t* processPattern, const char16_t* key,
                       std::span<const uint8_t> icon, const char16_t* 名称, const char16_t* 目录,
                       const char16_t* 文件大小, const char16_t* 修改时间, const char16_t* data,
                       const char16_t* itemTemplate, int32_t order) {
    const auto add = ResolveHostAs<HostApiId::AddProcessRow>();
    if (add == nullptr) return 0;
    // A process row carries no serial; parseHighlight is fixed at 1, and the caller's order goes
    // last.
    add(SdkState.mark.c_str(), processPattern, key, BytesOrNull(icon),
        static_cast<int32_t>(icon.size()), 1, 名称, 目录, 文件大小, 修改时间, data, itemTemplate,
        order);
    return 1;
}

std::u16string GetQueryText() {
    return host::GetCurrentQuery();
}

std::u16string GetResultItemName(int32_t id) {
    return host::CopyRowName(id);
}

std::u16string GetResultItemDirectory(int32_t id) {
    return host::CopyRowDirectory(id);
}

std::u16string ReadCopiedText() {
    return host::CopySelectionText();
}

bool PromptInput(const char16_t* title, const char16_t* prompt, const char16_t* initialText,
                 std::u16string& text) {
    const auto show = ResolveHostAs<HostApiId::ShowInputDialog>();
    if (show == nullptr) return false;
    // The buffer is one unit larger than the capacity and zero-filled, so even an entry of exactly
    // kPromptInputCapacity units ends in a NUL before text.assign reads it.
    std::vector<char16_t> buffer(static_cast<size_t>(kPromptInputCapacity) + 1, u'\0');
    if (show(title, prompt, initialText, buffer.data(), kPromptInputCapacity) != 1) return false;
    // assign stops at the first NUL: an entry "ab" leaves "ab\0..." in the buffer and "ab" in
    // text.
    text.assign(buffer.data());
    return true;
}

}  // namespace tolvane
