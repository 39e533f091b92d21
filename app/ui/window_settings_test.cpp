#include "app/ui/window_settings.h"

#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace
}  // namespace tolvane
