#include "app/ui/window_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/core/settings.h"
#include "app/index/build/test_tree.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

class WindowSettingsTest : public ::testing::Test {
  protected:
    // Loads a settings file holding `json`.
    void Load(const std::string& json) {
        std::ofstream(path_) << json;
        LoadSettings(Utf8ToUtf16(path_));
    }
    // The settings file as it is on disk now.
    KeyValueTable Saved() {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        KeyValueTable saved;
        EXPECT_TRUE(saved.ParseText(Utf8ToUtf16(text.str()))) << text.str();
        return saved;
    }

    static std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::TempTree tree_;
    MessageBoxRecorder boxes_;
    std::string path_ = tree_.Path("设置.json");
};

TEST_F(WindowSettingsTest, HideOnFocusLossReadsTruthValues) {
    struct Case {
        const char* json;
        int32_t expected;
    };
    for (const Case& c : {Case{R"({"失去焦点隐藏窗口":1})", 1}, Case{R"({"失去焦点隐藏窗口":true})", 1},
                          Case{R"({"失去焦点隐藏窗口":"true"})", 1}, Case{R"({"失去焦点隐藏窗口":0})", 0},
                          Case{R"({"失去焦点隐藏窗口":false})", 0}, Case{R"({})", 0}}) {
        Load(c.json);
        EXPECT_EQ(IsHideOnFocusLoss(), c.expected) << c.json;
    }
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(WindowSettingsTest, TheStoredSizeOrASensibleDefault) {
    struct Case {
        const char* json;
        int32_t width;
        int32_t height;
    };
    for (const Case& c : {
             Case{R"({"窗口尺寸":{"宽度":1024, "高度":700}})", 1024, 700},
             Case{R"({"窗口尺寸":{"宽度":"800", "高度":"640"}})", 800, 640},  // texts read as numbers
             Case{R"({})", kDefaultWindowWidth, kDefaultWindowHeight},
             Case{R"({"窗口尺寸":5})", kDefaultWindowWidth, kDefaultWindowHeight},
             Case{R"({"窗口尺寸":{"宽度":0, "高度":0}})", kDefaultWindowWidth, kDefaultWindowHeight},
             Case{R"({"窗口尺寸":{"宽度":900, "高度":-3}})", kDefaultWindowWidth,
                  kDefaultWindowHeight},
         }) {
        Load(c.json);
        int32_t width = -1;
        int32_t height = -1;
        LoadWindowSize(width, height);
        EXPECT_EQ(width, c.width) << c.json;
        EXPECT_EQ(height, c.height) << c.json;
        // The document is saved at once, with a table where none was.
        EXPECT_TRUE(Saved().HasKey(u"窗口尺寸")) << c.json;
    }
}

// A start, or a window closed at the size it had, changes no value and writes nothing: the file
// keeps the user's layout. A save that has something to write keeps the user's escapes: a
// surrogate without its partner reads back as it was, not as U+FFFD.
TEST_F(WindowSettingsTest, OnlyAChangeWritesAndASaveKeepsTheUsersEscapes) {
    const std::string text = "{ \"窗口尺寸\" : {\"宽度\":1024,\"高度\":700},\n"
                             "  \"签名\":\"\\ud83d\", \"url\":\"http://x/*y*/\" }\n";
    Load(text);
    ASSERT_EQ(SettingsFileKept, u"");
    struct stat before {};
    ASSERT_EQ(lstat(path_.c_str(), &before), 0);
    int32_t width = 0;
    int32_t height = 0;
    LoadWindowSize(width, height);
    SaveWindowSize(1024, 700);
    EXPECT_TRUE(ChangeSettings([](KeyValueTable& document) { document.GetText(u"签名"); }));
    struct stat after {};
    ASSERT_EQ(lstat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(FileBytes(path_), text);

    SaveWindowSize(1280, 720);
    EXPECT_EQ(Saved().GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 1280);
    EXPECT_EQ(Saved().GetText(u"签名"), std::u16string(1, char16_t{0xD83D}));
    EXPECT_EQ(Saved().GetText(u"url"), u"http://x/*y*/");
}

TEST_F(WindowSettingsTest, ANewSizeIsSavedAsIntegersAndAnEmptyOneIgnored) {
    Load(R"({"窗口尺寸":{"宽度":"800", "高度":600}, "D2D":false})");
    SaveWindowSize(1280, 720);
    // The text "800" is replaced by an integer.
    EXPECT_EQ(TaggedValue::Tag(SettingsDocument.GetTable(u"窗口尺寸", false).GetValue(u"宽度")),
              kTagInt32);
    KeyValueTable size = Saved().GetTable(u"窗口尺寸", false);
    EXPECT_EQ(size.GetInt(u"宽度"), 1280);
    EXPECT_EQ(size.GetInt(u"高度"), 720);
    EXPECT_TRUE(Saved().HasKey(u"D2D"));  // the rest of the document is kept

    SaveWindowSize(0, 0);  // a minimised window
    SaveWindowSize(500, -1);
    EXPECT_EQ(Saved().GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 1280);
}

TEST_F(WindowSettingsTest, HintTemplates) {
    Load(R"({"搜索设置":{"搜索成功提示":"找到 {成员数} 个", "选择表项提示":"选中 {选择数量} 项"}})");
    EXPECT_EQ(GetSearchDoneHintTemplate(), u"找到 {成员数} 个");
    EXPECT_EQ(GetSelectionHintTemplate(), u"选中 {选择数量} 项");
    Load(R"({"搜索设置":{}})");
    EXPECT_EQ(GetSearchDoneHintTemplate(), u"");
    Load(R"({"搜索设置":"不是表"})");
    EXPECT_EQ(GetSelectionHintTemplate(), u"");
}

TEST_F(WindowSettingsTest, EveryChangeIsSavedAtOnce) {
    Load(R"({})");
    EXPECT_TRUE(ChangeSettings([](KeyValueTable& document) {
        document.GetTable(u"搜索进程关联", true).SetText(u"notepad.exe", u"*.txt");
    }));
    EXPECT_EQ(Saved().GetTable(u"搜索进程关联", false).GetText(u"notepad.exe"), u"*.txt");
}

// A settings file this run leaves as it is (refused, or holding what a save would lose) is never
// written: not by the start-up save, not by a resize, not by a changed setting. The settings
// live in memory meanwhile. The FIFO and the links stay what they are.
TEST_F(WindowSettingsTest, AFileLeftAsItIsIsNeverWritten) {
    const std::string folder = tree_.Path("");
    const std::string user =
        R"({"搜索设置":{"区分大小写":true}, "窗口尺寸":{"宽度":1000, "高度":700}})";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool used;  // the file's settings are used (else the defaults)
    } const cases[] = {
        {"open to others",
         [&] {
             std::ofstream(path_) << user;
             chmod(path_.c_str(), 0666);
         },
         false},
        {"a FIFO", [&] { mkfifo(path_.c_str(), 0600); }, false},
        {"a link to /dev/zero", [&] { symlink("/dev/zero", path_.c_str()); }, false},
        {"a link to a FIFO beside it",
         [&] {
             mkfifo((folder + "fifo").c_str(), 0600);
             symlink((folder + "fifo").c_str(), path_.c_str());
         },
         false},
        {"over the size",
         [&] {
             std::ofstream out(path_);
             out << user.substr(0, user.size() - 1) << ", \"pad\":\""
                 << std::string(kMaxSettingsFileBytes, 'x') << "\"}";
         },
         false},
        {"invalid UTF-8",
         [&] { std::ofstream(path_) << user.substr(0, user.size() - 1) << ", \"x\":\"\xFF\"}"; },
         true},
        {"a number past a double",
         [&] { std::ofstream(path_) << user.substr(0, user.size() - 1) << ", \"x\":1e999}"; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before {};
        ASSERT_EQ(lstat(path_.c_str(), &before), 0);
        const std::string bytes = S_ISREG(before.st_mode) ? FileBytes(path_) : "";
        LoadSettings(Utf8ToUtf16(path_));
        EXPECT_NE(SettingsFileKept, u"");
        int32_t width = 0;
        int32_t height = 0;
        LoadWindowSize(width, height);  // the start-up save
        EXPECT_EQ(width, c.used ? 1000 : kDefaultWindowWidth);
        SaveWindowSize(1280, 720);
        EXPECT_FALSE(
            ChangeSettings([](KeyValueTable& document) { document.SetBool(u"D2D", true); }));
        // In memory all the same.
        EXPECT_EQ(SettingsDocument.GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 1280);
        struct stat after {};
        ASSERT_EQ(lstat(path_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(FileBytes(path_), bytes);
        }
        unlink(path_.c_str());
        unlink((folder + "fifo").c_str());
    }
    // A usable file is written again.
    Load(R"({})");
    EXPECT_EQ(SettingsFileKept, u"");
    SaveWindowSize(1280, 720);
    EXPECT_EQ(Saved().GetTable(u"窗口尺寸", false).GetInt(u"宽度"), 1280);
}

// A save killed while it wrote (a 94 MB settings text) left its new file behind; the next start
// removes it, also when it then writes nothing (a file over the size, refused).
TEST_F(WindowSettingsTest, WhatAKilledSaveLeftGoesAtTheNextStart) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string leftover = path_ + ".tmp." + std::to_string(gone) + ".0";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "usable");
        std::ofstream(leftover) << std::string(4096, 'x');
        Load(refused ? "{\"x\":\"" + std::string(kMaxSettingsFileBytes, 'x') + "\"}" : "{}");
        EXPECT_EQ(SettingsFileKept.empty(), !refused);
        EXPECT_FALSE(std::filesystem::exists(leftover));
    }
}

}  // namespace
}  // namespace tolvane
