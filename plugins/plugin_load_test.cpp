// Every built plug-in, as the build wrote it, passes the host's trust test and loads into a host
// of our own that, like a host built with another
// allocator, does not link mimalloc: each library loads and answers GetPlugInfo, and none brings
// an allocator of its own into the process (what a plug-in frees it must have allocated itself,
// through the allocator every other library of the process uses).
#include <QGuiApplication>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_trust.h"
#include "platform/text_codec.h"
#include "sdk/plugin_protocol.h"
#include "sdk/testing/fake_host.h"

namespace tolvane {
namespace {

std::vector<std::string> PluginFiles() {
    std::vector<std::string> files;
    if (DIR* dir = opendir(TOLVANE_PLUGIN_DIR)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 3 && name.ends_with(".so")) files.push_back(name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool MimallocMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libmimalloc") != std::string::npos) return true;
    }
    return false;
}

TEST(PluginLoad, EveryPluginLoadsIntoAHostWithoutMimalloc) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plugin_load_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    ASSERT_FALSE(MimallocMapped()) << "this host must not link mimalloc";

    const std::vector<std::string> files = PluginFiles();
    ASSERT_GE(files.size(), 6u) << TOLVANE_PLUGIN_DIR;
    // Each plug-in's library under the name the plug-in goes by.
    for (const char* own : {"contentscan.so", "crashpin.so", "netquery.so", "procops.so",
                            "剪贴板.so", "计算器.so"}) {
        EXPECT_NE(std::find(files.begin(), files.end(), own), files.end()) << own;
    }
    // Kept to the end of the process with the plug-ins, which may call it from their threads.
    static plugin_testing::FakeHost* host = new plugin_testing::FakeHost;
    (void)host;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // As the build wrote it, whatever its umask, the host would take it.
        EXPECT_EQ(UntrustedReason(Utf8ToUtf16(std::string(TOLVANE_PLUGIN_DIR) + "/" + file),
                                  Utf8ToUtf16(TOLVANE_PLUGIN_DIR), geteuid()),
                  u"");
        // Loaded for the rest of the process, as the host keeps them until it ends.
        void* library = dlopen((std::string(TOLVANE_PLUGIN_DIR) + "/" + file).c_str(),
                               RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto getInfo = reinterpret_cast<GetPlugInfoFunction>(dlsym(library, "GetPlugInfo"));
        ASSERT_NE(getInfo, nullptr);
        const PluginInfo* info = getInfo(plugin_testing::FakeHost::Resolve);
        ASSERT_NE(info, nullptr);
        EXPECT_NE(info->插件名称, nullptr);
        EXPECT_FALSE(MimallocMapped()) << "the plug-in brought mimalloc along";
    }
}

}  // namespace
}  // namespace tolvane
