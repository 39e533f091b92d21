// Loads the built plug-in library the way the host does, with a resolver of our own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/plugin_protocol.h"

namespace tolvane::contentscan {
namespace {

// What each fake host call saw, for the test to check afterwards; itemShapeRight stays true only
// while every added menu item had a callback, parent id 0, flags 0, no icon and an icon size of 0.
struct HostRecord {
    std::vector<int32_t> asked;
    std::vector<std::u16string> marks;
    std::vector<int32_t> subscribed;
    HostEventContextMenuCallback contextMenu = nullptr;
    void* contextMenuData = nullptr;
    std::vector<std::u16string> captions;
    std::vector<void*> menus;
    bool itemShapeRight = true;
};
// Shared by the fake host functions and the test, and kept for the whole process, so every call
// the library makes through the resolver is recorded here.
HostRecord g_host;

// Records each event type in the order it is subscribed, and keeps the context-menu callback with
// its user data so the test can later call it the way the host would.
extern "C" int32_t FakeSubscribe(const char16_t*, int32_t type, HostEventCallback callback,
                                 void* userData) {
    g_host.subscribed.push_back(type);
    if (type == HostEventContextMenu) {
        g_host.contextMenu = reinterpret_cast<HostEventContextMenuCallback>(callback);
        g_host.contextMenuData = userData;
    }
    return 1;
}

extern "C" int32_t FakeAddMenuItem(void* menu, MenuItemCallback callback, int32_t parentId,
                                   const char16_t* caption, int32_t flags, const uint8_t* icon,
                                   int32_t iconSize) {
    g_host.menus.push_back(menu);
    g_host.captions.push_back(caption);
    g_host.itemShapeRight = g_host.itemShapeRight && callback != nullptr && parentId == 0 &&
                            flags == 0 && icon == nullptr && iconSize == 0;
    // The item's id is its count so far, so the first item added gets 1.
    return static_cast<int32_t>(g_host.captions.size());
}

// Records every id and mark asked for; only ids 300 and 301 resolve to a fake, and any other id
// gets null.
extern "C" HostFunction FakeResolver(const char16_t* mark, int32_t id, ...) {
    g_host.asked.push_back(id);
    g_host.marks.push_back(mark);
    if (id == 300) return reinterpret_cast<HostFunction>(FakeSubscribe);
    if (id == 301) return reinterpret_cast<HostFunction>(FakeAddMenuItem);
    return nullptr;
}

TEST(ContentScanPlugin, RegistersAndOffersItsCommandInEveryMenu) {
    void* library = dlopen(CONTENTSCAN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getInfo = reinterpret_cast<GetPlugInfoFunction>(dlsym(library, "GetPlugInfo"));
    ASSERT_NE(getInfo, nullptr);

    const PluginInfo* info = getInfo(FakeResolver);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->SDK版本, 1.0);
    EXPECT_EQ(std::u16string(info->插件名称), u"contentscan");
    EXPECT_EQ(std::u16string(info->简介), u"提供右键菜单的基础功能..");
    EXPECT_EQ(std::u16string(info->插件唯一标记), u"D92B203E-83A4-F376-4016-232C8E81069E");
    EXPECT_EQ(info->图标, nullptr);
    EXPECT_EQ(info->图标大小, 0);
    // Seven event types are expected, subscribed in exactly this order.
    EXPECT_EQ(g_host.subscribed, (std::vector<int32_t>{1, 4, 2, 3, 6, 7, 5}));
    for (const std::u16string& mark : g_host.marks) {
        EXPECT_EQ(mark, u"D92B203E-83A4-F376-4016-232C8E81069E");
    }

    // Each menu the host builds gets the command once, whatever is selected.
    ASSERT_NE(g_host.contextMenu, nullptr);
    int menus[3];
    // Each call gets a distinct int's address as its menu, so the next checks can tell which menu
    // each item went into and that each menu got exactly one.
    for (int& menu : menus) EXPECT_EQ(g_host.contextMenu(g_host.contextMenuData, 7, &menu), 0);
    EXPECT_EQ(g_host.captions, std::vector<std::u16string>(3, u"搜索TXT内容"));
    EXPECT_EQ(g_host.menus, (std::vector<void*>{&menus[0], &menus[1], &menus[2]}));
    EXPECT_TRUE(g_host.itemShapeRight);

    // dlclose returns 0 only when the unload succeeded.
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace tolvane::contentscan
