// The settings the window reads and writes in SettingsDocument (app/core/settings.h): hiding on
// focus loss, the stored window size, the two hint templates of the bottom bar, and the save
// that follows every change of the document.
//
// Each function takes the document's lock object for its own access and may be called from any
// thread (the window calls them on the UI thread). Saving replaces the file atomically; a failed
// save, or one this run may not make (SettingsFileKept), leaves the document in memory as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/key_value_document.h"

namespace tolvane {

// The size a window gets when none (or no usable one) is stored.
inline constexpr int32_t kDefaultWindowWidth = 800;
inline constexpr int32_t kDefaultWindowHeight = 600;

// 1 when the top-level "失去焦点隐藏窗口" reads true, else 0.
int32_t IsHideOnFocusLoss();

// The stored "窗口尺寸" ("宽度", "高度"). A missing or non-table value is replaced by an empty
// table, and the document is then saved; a width or height that is missing or not positive
// gives the default size.
void LoadWindowSize(int32_t& width, int32_t& height);

// Stores a new window size and saves; a size that is not positive (a minimised window) changes
// nothing.
void SaveWindowSize(int32_t width, int32_t height);

// "搜索设置"."搜索成功提示" and "搜索设置"."选择表项提示"; empty when missing.
std::u16string GetSearchDoneHintTemplate();
std::u16string GetSelectionHintTemplate();

// Runs `change` on SettingsDocument under its lock, then saves the document to SettingsPath
// when `change` changed it (or an earlier save failed). Every change of a setting goes through
// here, so that nothing set in memory is lost at exit. Returns true when the file was written
// or had nothing to take.
bool ChangeSettings(const std::function<void(KeyValueTable& document)>& change);

// Runs `read` on SettingsDocument under its lock, for reading (views taken without creating);
// nothing is saved.
void ReadSettings(const std::function<void(KeyValueTable& document)>& read);

// Saves SettingsDocument to SettingsPath under its lock; true when written. Nothing is written
// while SettingsFileKept (app/core/settings.h) says this run leaves the file as it is.
bool SaveSettings();

}  // namespace tolvane
