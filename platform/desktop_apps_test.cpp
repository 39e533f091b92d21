/*
 * Tests HasApplicationForTypes against XDG folders built inside a temporary folder. Association
 * files are added one at a time, and after each the test checks which types now have an
 * application. Files are only ever added, so each later check also sees everything written before
 * it.
 */
#include "platform/desktop_apps.h"

#include "platform/saved_environment_test_util.h"
#include "util/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// XDG folders of a fixture of its own; the environment is restored afterwards.
class DesktopAppsTest : public ::testing::Test {
  protected:
    // All four variables point into the fixture, so files installed on the machine running the
    // test are never read.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_ / "etc").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root_ / "usr").c_str(), 1);
    }

    void Write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    // Declared before folder_, so the environment is restored only after the folder is removed.
    // root_ refers into folder_ and must therefore be declared after it.
    SavedEnvironment environment_{"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                  "XDG_DATA_DIRS"};
    TempFolder folder_{"tolvane-apps"};
    const fs::path& root_ = folder_.path();
};

TEST_F(DesktopAppsTest, EveryKindOfAssociationCounts) {
    EXPECT_FALSE(HasApplicationForTypes({"text/plain"}));  // nothing installed
    EXPECT_FALSE(HasApplicationForTypes({}));

    // An entry in a sub-folder, found without a cache; a type's parent type counts.
    Write("usr/applications/office/editor.desktop",
          "[Desktop Entry]\nName=Editor\nExec=editor %f\nMimeType=text/plain;image/png;\n"
          "[Desktop Action new]\nMimeType=application/x-other;\n");
    EXPECT_TRUE(HasApplicationForTypes({"text/x-c++src", "text/plain"}));
    EXPECT_TRUE(HasApplicationForTypes({"image/png"}));
    EXPECT_FALSE(HasApplicationForTypes({"application/x-other"}));  // not the entry's own group
    EXPECT_FALSE(HasApplicationForTypes({"text"}));                  // whole items only

    // A hidden entry is a deleted one.
    Write("home/applications/viewer.desktop",
          "[Desktop Entry]\nHidden=true\nMimeType=application/pdf;\n");
    EXPECT_FALSE(HasApplicationForTypes({"application/pdf"}));

    // Caches are read before the entries of their folder, and this one names the type, so the
    // hidden entry beside it no longer decides.
    Write("home/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=viewer2.desktop;\n");
    EXPECT_TRUE(HasApplicationForTypes({"application/pdf"}));

    Write("config/mimeapps.list", "[Removed Associations]\nvideo/mp4=player.desktop;\n");
    // A Removed Associations group is ignored: it neither counts as an association nor blocks the
    // one added next.
    EXPECT_FALSE(HasApplicationForTypes({"video/mp4"}));
    Write("etc/mimeapps.list", "[Default Applications]\nvideo/mp4=player.desktop\n");
    // A value without a trailing ';' still names an application.
    EXPECT_TRUE(HasApplicationForTypes({"video/mp4"}));
    Write("usr/applications/mimeapps.list", "[Added Associations]\ninode/directory=files.desktop;\n");
    EXPECT_TRUE(HasApplicationForTypes({"inode/directory"}));
}

}  // namespace
}  // namespace tolvane
