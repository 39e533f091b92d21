#include "app/core/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/search_settings.h"
#include "app/core/text_file.h"
#include "platform/file_trust.h"
#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SearchSettings = SearchSettingsValues{};
        path_ = Utf8ToUtf16(folder_.Path("设置.json"));
    }
    void TearDown() override { SearchSettings = SearchSettingsValues{}; }
    void Write(const std::string& bytes) {
        std::ofstream(dir_ / "设置.json", std::ios::binary | std::ios::trunc) << bytes;
    }

    TempFolder folder_{"tolvane_settings"};
    const std::filesystem::path& dir_ = folder_.path();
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

TEST_F(SettingsTest, SettingsSomeoneElseCouldHaveWrittenAreNotTaken) {
    // A file anyone may change, or one in a folder anyone may write to: the defaults stand in,
    // the file stays as it is, and it is named once for the program's notice.
    const std::string changed = R"({"搜索设置":{"区分大小写":true}})";
    for (const bool openFolder : {false, true}) {
        SCOPED_TRACE(openFolder ? "open folder" : "open file");
        Write(changed);
        std::filesystem::permissions(dir_ / "设置.json", openFolder
                                                             ? std::filesystem::perms(0644)
                                                             : std::filesystem::perms(0666));
        std::filesystem::permissions(
            dir_, openFolder ? std::filesystem::perms(0777) : std::filesystem::perms(0755));
        SearchSettings = SearchSettingsValues{};
        EXPECT_EQ(LoadSettings(path_), 1);
        EXPECT_EQ(SearchSettings.CaseSensitive, 0);
        EXPECT_EQ(SearchSettings.TrimQuery, 1);
        // Named with what this run does instead: no save of it writes the file.
        EXPECT_NE(SettingsFileKept.find(u"可被其他用户修改"), std::u16string::npos);
        EXPECT_NE(SettingsFileKept.find(u"不会写入"), std::u16string::npos);
        std::ifstream in(dir_ / "设置.json", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), changed);
    }
    // Once the file is the user's own again, it is read.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    std::filesystem::permissions(dir_ / "设置.json", std::filesystem::perms(0644));
    EXPECT_EQ(LoadSettings(path_), 1);
    EXPECT_EQ(SearchSettings.CaseSensitive, 1);
    EXPECT_EQ(SettingsFileKept, u"");
}

// What the document cannot write back as the file holds it (bytes that are no text in the
// file's encoding, a number past a double) is used, and the file is marked to be left as it is:
// a save would put U+FFFD and null in their place for good. Texts that come back whole are not.
TEST_F(SettingsTest, AFileASaveWouldChangeForGoodIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::string bytes;
        const char16_t* kept;  // the reason, or null when saves may write the file
    } const cases[] = {
        {"invalid UTF-8", "{\"搜索设置\":{\"区分大小写\":true}, \"名\":\"a\xFF\xFEz\"}",
         u"不是有效文本"},
        {"a number past a double", R"({"搜索设置":{"区分大小写":true}, "big":1e999})",
         u"超出范围的数字"},
        {"in a nested list", R"({"搜索设置":{"区分大小写":true}, "l":[1, {"x":-1e999}]})",
         u"超出范围的数字"},
        {"plain UTF-8",
         "{\"搜索设置\":{\"区分大小写\":true}, \"名\":\"\xE5\x90\x8D \xEF\xBF\xBD\"}", nullptr},
        {"UTF-8 with its mark", "\xEF\xBB\xBF{\"搜索设置\":{\"区分大小写\":true}}", nullptr},
        {"UTF-16LE with its mark", std::string("\xFF\xFE{\0}\0", 6), nullptr},
        {"large numbers in range", R"({"搜索设置":{"区分大小写":true}, "big":1e300})", nullptr},
        {"a block comment", "{/* mine */\"搜索设置\":{\"区分大小写\":true}}", u"含有注释"},
        {"a line comment at the end", "{\"搜索设置\":{\"区分大小写\":true}}\n// mine", u"含有注释"},
        {"comment marks inside texts", R"({"搜索设置":{"区分大小写":true}, "u":"a//b/*c*/"})",
         nullptr},
        {"an escaped quote before a mark", R"({"搜索设置":{"区分大小写":true}, "u":"\"//"})",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        EXPECT_EQ(LoadSettings(path_), 1);
        if (c.kept == nullptr) {
            EXPECT_EQ(SettingsFileKept, u"");
            continue;
        }
        EXPECT_EQ(SearchSettings.CaseSensitive, 1);  // used all the same
        EXPECT_NE(SettingsFileKept.find(c.kept), std::u16string::npos);
        EXPECT_EQ(SettingsFileKept.find(path_), 0u);
    }
}

// A built-in text that cannot be written whole (a full disk) leaves no half file behind, which
// would fail to parse at every later start.
TEST_F(SettingsTest, TheBuiltInTextIsWrittenWholeOrNotAtAll) {
    const std::string file = (dir_ / "设置.json").string();
    for (const char* existing : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(existing ? "empty file" : "missing file");
        if (existing) Write(existing);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 40;  // the text is longer
            setrlimit(RLIMIT_FSIZE, &small);
            LoadSettings(path_);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), existing ? existing : "");
        EXPECT_EQ(std::filesystem::exists(file), existing != nullptr);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}),
                  existing ? 1 : 0)
            << "no temporary file is left";
    }
}

TEST_F(SettingsTest, AFileThatCannotBeReadKeepsItsContents) {
    // Write-only for its owner: it cannot be read, but could be overwritten. Run as that owner
    // (an unprivileged user when the tests run as root, for whom every file is readable).
    const std::string original = R"({"搜索设置":{"支持星号":false}})";
    Write(original);
    const std::string file = (dir_ / "设置.json").string();
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(file.c_str(), 0200), 0);
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // The defaults stand in, and no save of this run may write over the file.
        _exit(LoadSettings(path_) == 1 && SearchSettings.StarWildcard == 1 &&
                      SettingsFileKept.find(u"无法读取") != std::u16string::npos
                  ? 0
                  : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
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
