#include "app/core/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/search_settings.h"
#include "app/core/text_file.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SearchSettings = SearchSettingsValues{};
        dir_ = std::filesystem::temp_directory_path() /
               ("tolvane_settings_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        path_ = Utf8ToUtf16((dir_ / "设置.json").string());
    }
    void TearDown() override {
        SearchSettings = SearchSettingsValues{};
        std::filesystem::remove_all(dir_);
    }
    void Write(const std::string& bytes) {
        std::ofstream(dir_ / "设置.json", std::ios::binary | std::ios::trunc) << bytes;
    }

    std::filesystem::path dir_;
    std::u16string path_;
};

TEST_F(SettingsTest, AMissingOrEmptyFileGetsTheBuiltInText) {
    EXPECT_EQ(kDefaultSettingsText.size(), 166u);
    for (const char* bytes :
         {static_cast<const char*>(""), "\xEF\xBB\xBF", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(bytes ? bytes : "missing");
        if (bytes) Write(bytes);
        SearchSettings = SearchSettingsValues{};
        SearchSettings.TrimQuery = 0;
        EXPECT_EQ(LoadSettings(path_), 1);
        EXPECT_EQ(ReadTextFile(path_), kDefaultSettingsText);
        EXPECT_EQ(SearchSettings.TrimQuery, 1);
        EXPECT_EQ(SearchSettings.CaseSensitive, 0);
        EXPECT_EQ(SearchSettings.StarWildcard, 1);
        EXPECT_EQ(SearchSettings.CompletePinyin, 0);
        EXPECT_EQ(SettingsDocument.GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 800);
        std::filesystem::remove(dir_ / "设置.json");
    }
    EXPECT_EQ(SettingsPath, path_);
}

TEST_F(SettingsTest, MissingKeysReadFalseButSeparatorsAndTheIndexSwitchStay) {
    struct Case {
        const char* text;
        char16_t orSeparator;
        char16_t andSeparator;
        int32_t fileSearch;
        int32_t trim;
    } const cases[] = {
        {"{}", u'|', u' ', 1, 0},
        {R"({"搜索设置":{"或":"||","且":"&&","开启搜索文件":false,"删搜索词首尾空":1}})", u'|',
         u'&', 0, 1},
        {R"({"搜索设置":{"或":"","且":"+","开启搜索文件":"true"}})", u'|', u'+', 1, 0},
        {R"({"搜索设置":5})", u'|', u' ', 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Write(c.text);
        SearchSettings = SearchSettingsValues{};
        LoadSettings(path_);
        EXPECT_EQ(SearchSettings.OrSeparator, c.orSeparator);
        EXPECT_EQ(SearchSettings.AndSeparator, c.andSeparator);
        EXPECT_EQ(SearchSettings.FileSearchEnabled, c.fileSearch);
        EXPECT_EQ(SearchSettings.TrimQuery, c.trim);
        EXPECT_EQ(SearchSettings.MatchInitials, 0);
        EXPECT_EQ(SearchSettings.StarWildcard, 0);
    }
}

TEST_F(SettingsTest, AFileThatDoesNotParseEndsTheProgram) {
    // Blanks are characters: such a file is not replaced by the built-in text, and fails.
    for (const char* text : {"{\"搜索设置\":{", "   "}) {
        Write(text);
        EXPECT_EXIT(LoadSettings(path_), ::testing::ExitedWithCode(0), "配置文件加载失败:");
    }
}

}  // namespace
}  // namespace tolvane
