#include "app/ui/window_settings.h"

#include <mutex>

#include "app/core/settings.h"

namespace tolvane {
namespace {

constexpr std::u16string_view kHideOnFocusLoss = u"失去焦点隐藏窗口";
constexpr std::u16string_view kWindowSize = u"窗口尺寸";
constexpr std::u16string_view kWidth = u"宽度";
constexpr std::u16string_view kHeight = u"高度";
constexpr std::u16string_view kSearchSection = u"搜索设置";

// A save of the document failed: the next change saves even when it changes nothing. Under the
// document's lock.
bool saveOwed = false;

// The document's lock; the loader creates it, so a document that was never loaded has none.
std::unique_lock<DocumentLock> HoldSettings() {
    const std::shared_ptr<DocumentLock> lock = SettingsDocument.LockObject();
    if (!lock) return {};
    return std::unique_lock<DocumentLock>(*lock);
}

std::u16string SearchSectionText(std::u16string_view key) {
    auto hold = HoldSettings();
    return SettingsDocument.GetTable(kSearchSection, false).GetText(key);
}

}  // namespace

int32_t IsHideOnFocusLoss() {
    auto hold = HoldSettings();
    return SettingsDocument.GetBool(kHideOnFocusLoss) ? 1 : 0;
}

void LoadWindowSize(int32_t& width, int32_t& height) {
    // Saved only when a missing size table was made: a start that changes nothing writes nothing.
    ChangeSettings([&](KeyValueTable& document) {
        KeyValueTable size = document.GetTable(kWindowSize, true);
        width = size.HasKey(kWidth) ? size.GetInt(kWidth) : 0;
        height = size.HasKey(kHeight) ? size.GetInt(kHeight) : 0;
    });
    if (width <= 0 || height <= 0) {
        width = kDefaultWindowWidth;
        height = kDefaultWindowHeight;
    }
}

void SaveWindowSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    ChangeSettings([&](KeyValueTable& document) {
        KeyValueTable size = document.GetTable(kWindowSize, true);
        size.SetInt(kWidth, width);
        size.SetInt(kHeight, height);
    });
}

std::u16string GetSearchDoneHintTemplate() {
    return SearchSectionText(u"搜索成功提示");
}

std::u16string GetSelectionHintTemplate() {
    return SearchSectionText(u"选择表项提示");
}

bool ChangeSettings(const std::function<void(KeyValueTable& document)>& change) {
    auto hold = HoldSettings();
    const std::u16string before = SettingsDocument.ToJson();
    if (change) change(SettingsDocument);
    if (!saveOwed && SettingsDocument.ToJson() == before) return true;
    return SaveSettings();
}

void ReadSettings(const std::function<void(KeyValueTable& document)>& read) {
    auto hold = HoldSettings();
    if (read) read(SettingsDocument);
}

bool SaveSettings() {
    // The lock is recursive: saving inside ChangeSettings' hold is fine, and a reader on another
    // thread never sees the document half written.
    auto hold = HoldSettings();
    // A file this run leaves as it is gets nothing: the settings live in memory only.
    if (!SettingsFileKept.empty()) return false;
    saveOwed = !SettingsDocument.SaveFile(SettingsPath);
    return !saveOwed;
}

}  // namespace tolvane
