/*
 * Tests the lookup and rendering against theme folders built under a temporary folder, then
 * LoadFileIcon against the machine's own theme from many threads.
 */
#include "platform/icons/file_icon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/icons/icon_theme.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

class IconFixture : public ::testing::Test {
  protected:
    // Creates missing parent folders first and writes the text as is, so index.theme contents and
    // broken image files can be made from strings.
    void WriteFile(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Writes a solid size x size PNG. ASSERT_TRUE in a void helper returns only from the helper
    // when it fails.
    void WritePng(const fs::path& p, int size, QRgb colour) {
        fs::create_directories(p.parent_path());
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(QString::fromStdString(p.string()), "PNG"));
    }
    TempFolder folder_{"tolvane-icons"};
    // Members are initialized in declaration order, so folder_ exists before root_ is bound to its
    // path.
    const fs::path& root_ = folder_.path();
};

// A theme that inherits another, with fixed and scalable folders.
TEST_F(IconFixture, ThemeLookupPrefersExactSizeThenNearestThenInheritedThenPixmaps) {
    // Mine has fixed 16 and 48 folders and inherits Base, whose one scalable folder spans 8 to
    // 512. hicolor is searched after every theme, and share/pixmaps, beside share/icons, after
    // that.
    const fs::path icons = root_ / "share/icons";
    WriteFile(
        icons / "Mine/index.theme",
        "[Icon Theme]\nName=Mine\nInherits=Base\nDirectories=16x16/mimetypes,48x48/mimetypes\n"
        "[16x16/mimetypes]\nSize=16\nType=Fixed\n[48x48/mimetypes]\nSize=48\nType=Fixed\n");
    WriteFile(icons / "Base/index.theme",
              "[Icon Theme]\nName=Base\nDirectories=scalable/places\n"
              "[scalable/places]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    WriteFile(
        icons / "hicolor/index.theme",
        "[Icon Theme]\nName=hicolor\nDirectories=32x32/apps\n[32x32/apps]\nSize=32\nType=Fixed\n");
    WritePng(icons / "Mine/16x16/mimetypes/text-plain.png", 16, qRgb(255, 0, 0));
    WritePng(icons / "Mine/48x48/mimetypes/text-plain.png", 48, qRgb(0, 255, 0));
    WriteFile(icons / "Base/scalable/places/folder.svg", "<svg/>");
    WritePng(icons / "hicolor/32x32/apps/only-hicolor.png", 32, qRgb(0, 0, 255));
    WritePng(root_ / "share/pixmaps/pixmap-only.png", 32, qRgb(0, 0, 0));

    IconTheme theme({icons.string()}, "Mine");
    EXPECT_EQ(theme.Find({"text-plain"}, 48),
              (icons / "Mine/48x48/mimetypes/text-plain.png").string());
    // No folder is exactly 40. The distances are 24 for the 16 folder and 8 for the 48 folder, so
    // the 48 file wins.
    EXPECT_EQ(theme.Find({"text-plain"}, 40),
              (icons / "Mine/48x48/mimetypes/text-plain.png").string());
    // "missing" is in no theme. "folder" is not in Mine, and Base's scalable folder covers 32.
    EXPECT_EQ(theme.Find({"missing", "folder"}, 32),
              (icons / "Base/scalable/places/folder.svg").string());
    EXPECT_EQ(theme.Find({"only-hicolor"}, 32),
              (icons / "hicolor/32x32/apps/only-hicolor.png").string());
    EXPECT_EQ(theme.Find({"pixmap-only"}, 32), (root_ / "share/pixmaps/pixmap-only.png").string());
    // A name holding a slash is skipped before any lookup, so "../escape" cannot reach outside the
    // theme folders.
    EXPECT_EQ(theme.Find({"nothing", "../escape"}, 32), "");
}

TEST_F(IconFixture, RenderScalesToTheAskedSizeAndReportsBrokenFiles) {
    WritePng(root_ / "big.png", 64, qRgb(10, 20, 30));
    const FileIcon icon = RenderIconFile((root_ / "big.png").string(), 32);
    ASSERT_EQ(icon.status, FileIconStatus::Ok);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(icon.png.data()),
                                  static_cast<int>(icon.png.size()), "PNG"));
    // 64 is not the asked size, so the image is scaled down, and its square shape gives exactly 32
    // x 32.
    EXPECT_EQ(back.size(), QSize(32, 32));

    WriteFile(root_ / "broken.png", "not a png");
    // Neither file decodes, so no image is made and the status is CreateFailed rather than Ok.
    EXPECT_EQ(RenderIconFile((root_ / "broken.png").string()).status, FileIconStatus::CreateFailed);
    WriteFile(root_ / "broken.svg", "<svg");
    EXPECT_EQ(RenderIconFile((root_ / "broken.svg").string()).status, FileIconStatus::CreateFailed);
}

// Uses the machine's own theme: every existing path gets an icon, from several threads at once.
TEST_F(IconFixture, FilesAndFoldersGetIconsFromAnyThreadMissingPathsNone) {
    WriteFile(root_ / "notes.txt", "hello");
    // The literal is split so that the hex escape does not take the following E as one more hex
    // digit. With no extension, the MIME type has to come from the content.
    WriteFile(root_ / "no-extension",
              "\x7f"
              "ELF");
    EXPECT_EQ(LoadFileIcon((root_ / "absent.txt").string()).status, FileIconStatus::NoIcon);

    const std::vector<std::string> paths = {root_.string(), (root_ / "notes.txt").string(),
                                            (root_ / "no-extension").string()};
    // Four lookups per path, each on its own thread, so all three paths go through the shared
    // cached theme at the same time.
    std::vector<FileIcon> icons(paths.size() * 4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < icons.size(); ++i)
        threads.emplace_back([&, i] { icons[i] = LoadFileIcon(paths[i % paths.size()]); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i].status, FileIconStatus::Ok) << paths[i % paths.size()];
        // Bytes 1 to 3 of every PNG stream, after its first byte, spell PNG.
        EXPECT_EQ(icons[i].png.substr(1, 3), "PNG");
    }
}

}  // namespace
}  // namespace tolvane
