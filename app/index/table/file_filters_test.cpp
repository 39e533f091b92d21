#include "app/index/table/file_filters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

class FileFiltersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = Utf8ToUtf16((dir_ / "筛选器.json").string());
    }
    void TearDown() override {
        LoadFileTypeFilters(u"/nonexistent/筛选器.json");
    }
    void Write(const std::string& bytes) {
        std::ofstream(dir_ / "筛选器.json", std::ios::binary | std::ios::trunc) << bytes;
    }

    TempFolder folder_{"tolvane_filters"};
    const std::filesystem::path& dir_ = folder_.path();
    std::u16string path_;
};

TEST_F(FileFiltersTest, TheBuiltInFiltersWhenTheFileIsMissing) {
    ASSERT_EQ(LoadFileTypeFilters(path_), 1);
    EXPECT_EQ(FilterList.Count(), 7);
    struct Case {
        std::u16string_view name;
        int8_t type;
    } const cases[] = {
        {u"a.lnk", 100}, {u"SETUP.EXE", 99}, {u"x.msi", 99},  {u"film.MKV", 98},
        {u"p.jpeg", 97}, {u"n.txt", 96},     {u"r.docx", 95}, {u"a.tar.gz", 94},
        {u"a.001", 94},  {u"noext", 0},      {u"a.", 0},      {u"dir.zip/x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        EXPECT_EQ(GetFileTypeByName(c.name), c.type);
    }
    EXPECT_EQ(ExtensionTypeMap.count(u""), 0u);  // "EXE,BAT,MSI," has no empty extension
    EXPECT_EQ(GetFilterType(u"视频"), 98);
    EXPECT_EQ(GetFilterType(u"全部"), 0);
    EXPECT_EQ(GetFilterType(u"目录"), 127);
    EXPECT_EQ(GetFilterType(u"nothing"), 0);
}

TEST_F(FileFiltersTest, ReadsMarkedFilesAndLaterFiltersWin) {
    const std::string json =
        "[{\"名称\":\"甲\",\"类型\":5,\"后缀\":\" Md ，txt,,\"}"
        " {\"名称\":\"乙\",\"类型\":6,\"后缀\":\"TXT,Ｐ\"}"
        " {\"名称\":\"丙\",\"后缀\":\"x\"}"
        " {\"名称\":\"目录\",\"类型\":300}]";
    std::u16string wide = Utf8ToUtf16(json);
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF") + json, utf16, json}) {
        Write(bytes);
        ASSERT_EQ(LoadFileTypeFilters(path_), 1);
        EXPECT_EQ(GetFileTypeByName(u"a.md"), 5);
        EXPECT_EQ(GetFileTypeByName(u"a.TXT"), 6);  // the later filter wins
        EXPECT_EQ(GetFileTypeByName(u"a.ｐ"), 0);   // full-width letters are not folded
        EXPECT_EQ(GetFileTypeByName(u"a.Ｐ"), 6);
        EXPECT_EQ(GetFileTypeByName(u"a.x"), 0);       // no type
        EXPECT_EQ(GetFilterType(u"目录"), 300 - 256);  // a named filter wins, cut to a byte
    }
}

TEST_F(FileFiltersTest, AFileThatDoesNotParseLeavesNoFilters) {
    Write("[{\"名称\":\"甲\",\"类型\":5,\"后缀\":\"md\"");
    EXPECT_EQ(LoadFileTypeFilters(path_), 0);
    EXPECT_EQ(FilterList.Count(), 0);
    EXPECT_EQ(GetFileTypeByName(u"a.md"), 0);
    EXPECT_EQ(GetFilterType(u"甲"), 0);
}

}  // namespace
}  // namespace tolvane
