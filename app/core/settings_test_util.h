// A settings file of a test's own: the JSON text written as 设置.json into a temporary folder and
// loaded as the program's settings; the folder goes when the object ends.
#pragma once

#include <string>
#include <string_view>

#include "app/core/settings.h"
#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane::testing_util {

class TestSettingsFile {
  public:
    explicit TestSettingsFile(std::string_view json) : path_(folder_.Write("设置.json", json)) {
        LoadSettings(Utf8ToUtf16(path_));
    }

    const std::string& path() const { return path_; }
    const TempFolder& folder() const { return folder_; }

  private:
    TempFolder folder_{"tolvane-settings"};
    std::string path_;
};

}  // namespace tolvane::testing_util
