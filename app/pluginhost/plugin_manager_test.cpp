#include "app/pluginhost/plugin_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/pluginhost/host_test_util.h"
#include "app/pluginhost/row_events.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// The fixture plug-ins the build put into tests/plugins.
std::u16string FixtureFolder() {
    const char* folder = std::getenv("TOLVANE_TEST_PLUGINS");
    return folder != nullptr ? Utf8ToUtf16(folder) + u"/" : std::u16string();
}

std::u16string FileName(const std::u16string& path) {
    return path.substr(path.rfind(u'/') + 1);
}

std::vector<std::u16string> StoreNames() {
    std::vector<std::u16string> names;
    std::lock_guard<std::mutex> hold(ExtraRowStore.lock);
    for (const auto& row : ExtraRowStore.rows) names.push_back(row.mark + u"|" + row.名称);
    return names;
}

class PluginManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_util::ResetHostState();
        SetHostWindow(window);
        ASSERT_FALSE(FixtureFolder().empty()) << "TOLVANE_TEST_PLUGINS is not set";
    }
    void TearDown() override {
        manager.UnloadPlugins();
        // The callbacks belonged to the libraries just unloaded.
        testing_util::ResetHostState();
        SetHostWindow(nullptr);
    }

    testing_util::TestUiThread ui;
    std::shared_ptr<testing_util::FakeHostWindow> window =
        std::make_shared<testing_util::FakeHostWindow>();
    MessageBoxRecorder boxes;
    PluginManager manager;
};

TEST_F(PluginManagerTest, LoadsEveryLibraryOfTheFolderInNameOrder) {
    manager.LoadPlugins(FixtureFolder());
    std::vector<std::u16string> files;
    for (const PluginLibrary& library : manager.libraries()) files.push_back(FileName(library.path()));
    // sub/nested.so is not loaded: subfolders are not entered.
    ASSERT_EQ(files, (std::vector<std::u16string>{u"bad.so", u"null_info.so", u"twin_a.so",
                                                   u"twin_b.so", u"valid.so"}));
    EXPECT_EQ(manager.libraries()[0].module(), nullptr);
    for (size_t i = 1; i < files.size(); ++i) EXPECT_NE(manager.libraries()[i].module(), nullptr);

    KeyValueList& infos = manager.infos();
    ASSERT_EQ(infos.Count(), 5);
    EXPECT_EQ(infos.GetText(0, u"插件名称"), kInvalidPluginName);
    EXPECT_EQ(infos.GetText(0, u"简介"), kInvalidPluginDescription);
    std::vector<std::u16string> keys;
    EXPECT_EQ(infos.GetTableAt(1).GetKeys(keys), 0);  // GetPlugInfo returned null

    KeyValueTable valid = infos.GetTableAt(4);
    EXPECT_EQ(valid.GetText(u"插件名称"), u"Valid fixture");
    EXPECT_EQ(valid.GetText(u"简介"), u"Adds one row");
    EXPECT_EQ(valid.GetText(u"插件唯一标记"), u"{fixture-valid}");
    EXPECT_EQ(valid.GetBytes(u"图标"), (ByteBuffer{0x89, 'P', 'N', 'G'}));
    const TaggedValue* version = valid.GetValue(u"SDK版本");
    ASSERT_NE(version, nullptr);

    // The later of two libraries with one mark wins the index.
    EXPECT_EQ(manager.marks().at(u"{fixture-twin}"), 3);
    EXPECT_EQ(manager.marks().at(u"{fixture-valid}"), 4);
    EXPECT_EQ(manager.marks().at(u""), 1);
    EXPECT_EQ(boxes.Count(), 0u);  // every id the SDK asked for was known
}

TEST_F(PluginManagerTest, LoadedPluginsHearEventsAndAddRows) {
    manager.LoadPlugins(FixtureFolder());
    // null_info (search), twin_a (search; twin_b was refused the same pair), valid (all seven).
    EXPECT_EQ(SubscriptionCount(), 9u);

    SetQueryText(u"abc");
    DispatchSearchEvent(QuerySerial.load(), u"abc");
    EXPECT_EQ(StoreNames(),
              (std::vector<std::u16string>{u"{fixture-null}|from null", u"{fixture-twin}|twin_a",
                                           u"{fixture-valid}|found abc"}));

    DispatchContextMenu(QuerySerial.load(), nullptr);
    EXPECT_EQ(window->menuItems, (std::vector<std::u16string>{u"valid item"}));

    manager.UnloadPlugins();
    EXPECT_TRUE(manager.libraries().empty());
    EXPECT_EQ(manager.infos().Count(), 5);  // the information stays
    // Their code is gone: no event may reach them any more.
    EXPECT_EQ(SubscriptionCount(), 0u);
    DispatchSearchEvent(QuerySerial.load(), u"abc");
    DispatchContextMenu(QuerySerial.load(), nullptr);
}

TEST_F(PluginManagerTest, AMissingFolderLoadsNothing) {
    manager.LoadPlugins(FixtureFolder() + u"no-such-folder/");
    EXPECT_TRUE(manager.libraries().empty());
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace tolvane
