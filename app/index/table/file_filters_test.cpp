/*
 * Tests for LoadFileTypeFilters and the two lookups built on it. Each test writes raw bytes as the
 * filter file in a temporary folder, loads it, and checks FilterList, GetFileTypeByName,
 * GetFilterType and FilterFileProblems. These are process-wide globals, so every test depends on
 * the state the previous one leaves behind.
 */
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
        // The file does not exist until Write is called, so a test that never writes loads the
        // built-in filters.
        path_ = Utf8ToUtf16((dir_ / "筛选器.json").string());
    }
    void TearDown() override {
        // A path that cannot exist loads the built-in filters and clears FilterFileProblems, so no
        // test inherits another's filters.
        LoadFileTypeFilters(u"/nonexistent/筛选器.json");
    }
    void Write(const std::string& bytes) {
        // Truncating makes each Write replace the whole file, which the three-encoding loop below
        // relies on.
        std::ofstream(dir_ / "筛选器.json", std::ios::binary | std::ios::trunc) << bytes;
    }

    TempFolder folder_{"tolvane_filters"};
    // Members are initialised in declaration order, so this reference must follow folder_ to bind
    // to a live path.
    const std::filesystem::path& dir_ = folder_.path();
    std::u16string path_;
};

TEST_F(FileFiltersTest, TheBuiltInFiltersWhenTheFileIsMissing) {
    // A missing file is not a parse failure, so the result is 1 even though only built-ins are
    // used.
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
        " {\"名称\":\"乙\",\"类型\":-6,\"后缀\":\"TXT,Ｐ\"}]";
    std::u16string wide = Utf8ToUtf16(json);
    // UTF-16LE after the FF FE mark: each unit is written as its low byte then its high byte, the
    // pair order ReadFilterText recombines.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    // The same JSON as UTF-8 with its mark, as UTF-16LE and as bare UTF-8 must give identical
    // results.
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF") + json, utf16, json}) {
        Write(bytes);
        ASSERT_EQ(LoadFileTypeFilters(path_), 1);
        EXPECT_EQ(FilterFileProblems.size(), 0u);
        // " Md " is trimmed and ASCII-folded, and the full-width comma splits it from "txt".
        EXPECT_EQ(GetFileTypeByName(u"a.md"), 5);
        EXPECT_EQ(GetFileTypeByName(u"a.TXT"), -6);  // the later filter wins
        EXPECT_EQ(GetFileTypeByName(u"a.ｐ"), 0);    // full-width letters are not folded
        EXPECT_EQ(GetFileTypeByName(u"a.Ｐ"), -6);
        EXPECT_EQ(GetFilterType(u"乙"), -6);
    }
}

// A type that would wrap into the folders' mark (383 -> 127) or into none (256 -> 0), or that
// another filter has, would mark files as folders or mix two filters: such a filter is left
// out and named with its file and reason; the others are used.
TEST_F(FileFiltersTest, AFilterWhoseTypeCannotBeUsedIsLeftOutAndNamed) {
    Write(
        "[{\"名称\":\"甲\",\"类型\":5,\"后缀\":\"md\"}"
        " {\"名称\":\"宽\",\"类型\":383,\"后缀\":\"txt\"}"
        " {\"名称\":\"零\",\"类型\":256,\"后缀\":\"log\"}"
        " {\"名称\":\"目录\",\"类型\":127,\"后缀\":\"dir\"}"
        " {\"名称\":\"负\",\"类型\":-129,\"后缀\":\"neg\"}"
        " {\"名称\":\"无\",\"后缀\":\"x\"}"
        " {\"名称\":\"重\",\"类型\":5,\"后缀\":\"md,again\"}"
        " {\"名称\":\"乙\",\"类型\":126,\"后缀\":\"ok\"}]");
    ASSERT_EQ(LoadFileTypeFilters(path_), 1);
    // Six of the eight filters fail TypeProblem. "重" fails only because 5 is already taken by "甲",
    // so only "甲" and "乙" remain.
    ASSERT_EQ(FilterList.Count(), 2);
    EXPECT_EQ(FilterList.GetText(0, std::u16string_view(u"名称")), u"甲");
    EXPECT_EQ(FilterList.GetText(1, std::u16string_view(u"名称")), u"乙");
    // Rejected filters never reach MapExtensions, so even "again", listed only by the duplicate,
    // maps to nothing.
    for (const char16_t* name : {u"a.txt", u"a.log", u"a.dir", u"a.neg", u"a.x", u"a.again"})
        EXPECT_EQ(GetFileTypeByName(name), 0) << Utf16ToUtf8(name);
    EXPECT_EQ(GetFileTypeByName(u"a.md"), 5);  // the first filter keeps its type
    EXPECT_EQ(GetFileTypeByName(u"a.ok"), 126);
    EXPECT_EQ(GetFilterType(u"目录"), 127);  // the folders, not a filter
    const std::vector<std::pair<std::u16string, std::u16string>> named = {
        {u"宽", u"383"},  {u"零", u"256"},      {u"目录", u"127"},
        {u"负", u"-129"}, {u"无", u"没有类型"}, {u"重", u"与筛选 \"甲\" 重复"}};
    // Problems are noted in file order, which lets each one be matched to named by index.
    ASSERT_EQ(FilterFileProblems.size(), named.size());
    for (size_t i = 0; i < named.size(); ++i) {
        const std::u16string& problem = FilterFileProblems[i];
        SCOPED_TRACE(Utf16ToUtf8(problem));
        EXPECT_EQ(problem.find(path_ + u": 筛选 \"" + named[i].first + u"\": "), 0u);
        EXPECT_NE(problem.find(named[i].second), std::u16string::npos);
        EXPECT_NE(problem.find(u"未使用"), std::u16string::npos);
    }
}

TEST_F(FileFiltersTest, AFileThatDoesNotParseGivesTheBuiltInFilters) {
    // The closing brace and bracket are missing, so parsing fails, the result is 0, and the
    // built-ins replace the file, so "甲" becomes an unknown name.
    Write("[{\"名称\":\"甲\",\"类型\":5,\"后缀\":\"md\"");
    EXPECT_EQ(LoadFileTypeFilters(path_), 0);
    EXPECT_EQ(FilterList.Count(), 7);
    EXPECT_EQ(GetFileTypeByName(u"a.md"), 0);
    EXPECT_EQ(GetFileTypeByName(u"n.txt"), 96);
    EXPECT_EQ(GetFilterType(u"甲"), 0);
    ASSERT_EQ(FilterFileProblems.size(), 1u);
    EXPECT_EQ(FilterFileProblems[0].find(path_ + u": 无法解析"), 0u);
    EXPECT_NE(FilterFileProblems[0].find(u"使用内置的筛选"), std::u16string::npos);
}

}  // namespace
}  // namespace tolvane
