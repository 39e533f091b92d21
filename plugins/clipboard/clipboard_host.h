// The clipboard history's view of the host program: result rows, the host's query matcher,
// notifications, the source window and the UI thread. SdkClipboardHost (sdk_clipboard_host.h)
// speaks the host protocol through the SDK; tests use a fake.
//
// Implementations are safe to call from any thread (the host's functions are).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::clipboard {

// One result row of the plug-in's mark.
struct ResultRow {
    std::u16string key;
    int32_t append = 0;
    std::span<const uint8_t> icon;
    int32_t parseHighlight = 0;
    std::u16string name;       // "名称"
    std::u16string directory;  // "目录"
    std::u16string size;       // "文件大小"
    std::u16string time;       // "修改时间"
    std::u16string data;
};

// A search text compiled by the host (UTF-16 subjects, the host's own search settings).
class RecordMatcher {
  public:
    virtual ~RecordMatcher() = default;
    // The index of the first OR group that matches the NUL-terminated subject, or -1; a letter
    // mask of 0 skips the host's quick pre-check.
    virtual int32_t Match(const char16_t* subject, int32_t letterMask) = 0;
};

class ClipboardHost {
  public:
    virtual ~ClipboardHost() = default;

    // Adds a row for the search `serial` (refused by the host for a stale serial).
    virtual void AddResultItem(int32_t serial, const ResultRow& row) = 0;
    // Empties the result list of the search `serial`: 1 done, 0 refused.
    virtual int32_t ClearResults(int32_t serial) = 0;
    // Puts a text into the search box, which starts a new search; false when the host cannot.
    virtual bool SubmitSearchText(std::u16string_view text) = 0;
    // The host's compiled form of a search text; null when the host gives none.
    virtual std::unique_ptr<RecordMatcher> CompileQuery(std::u16string_view text) = 0;

    // An in-window notification that closes itself.
    virtual void ShowNotification(std::u16string_view title, std::u16string_view content) = 0;

    // Brings the source window of the search to the front: 1 when it is there.
    virtual int32_t ActivateSourceWindow() = 0;
    // Presses Ctrl+V in the source window once it is confirmed in front, the search window put
    // away: 1 when the keys were sent.
    virtual int32_t PasteIntoSource() = 0;

    // Runs `work` on the host's UI thread and waits for it; false when the host refused (its loop
    // has ended).
    virtual bool RunOnUiThread(const std::function<void()>& work) = 0;
};

}  // namespace tolvane::clipboard
