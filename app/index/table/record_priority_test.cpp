/*
 * Checks priority sums against hand-built folder lists, so the results do not depend on the
 * machine's own folders. Each expected value is written as the folder weight plus the folder or
 * extension weight.
 */
#include "app/index/table/record_priority.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

TEST(RecordPriority, FolderAndExtensionWeights) {
    PriorityFolders folders;
    folders.commonStartMenu = u"/usr/share/applications";
    // Given with its final slash, which WithSlash keeps as it is.
    folders.desktop = u"/home/u/Desktop/";
    folders.startMenu = u"/home/u/.local/share/applications";
    folders.documents = u"/home/u/Documents";
    folders.programs = u"/home/u/.local/share/applications";
    folders.startup = u"/home/u/.config/autostart";
    const auto prefixes = BuildPriorityPrefixes(folders);

    struct Case {
        std::u16string_view path;
        bool dir;
        int32_t priority;
    } const cases[] = {
        {u"/home/u/Desktop/report.docx", false, 1 + 5},
        {u"/home/u/Desktop/old/report.docx", false, 19 + 5},
        {u"/home/u/Desktop/old", true, 1 + 1},
        {u"/home/u/Desktop", true, 0 + 1},  // the desktop folder itself matches no prefix
        {u"/home/u/Desktop/REPORT.PDF", false, 1 + 5},
        {u"/home/u/Desktop/notes", false, 1 + 0},
        {u"/usr/share/applications/kde", true, 20 + 1},
        {u"/usr/share/applications/kde/x.lnk", false, 21 + 7},
        {u"/home/u/.local/share/applications/a/b.txt", false,
         18 + 1},  // start menu before programs
        {u"/home/u/Documents/a.zip", false, 1 + 4},
        {u"/home/u/.config/autostart/x/y", true, 14 + 1},
        {u"/data/x.bin", false, 0},
        {u"/data/setup.exe", false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        // The name is whatever follows the last '/'. For a path without one, rfind gives npos, and
        // npos + 1 wraps to 0, so the whole path is taken.
        const std::u16string_view name = c.path.substr(c.path.rfind(u'/') + 1);
        EXPECT_EQ(ComputeRecordPriority(prefixes, c.path, name, c.dir), c.priority);
    }
}

TEST(RecordPriority, FirstMatchingPrefixWinsAndEmptyFoldersAreLeftOut) {
    PriorityFolders folders;
    folders.commonStartMenu = u"/home/u/";  // overlaps the desktop below
    folders.desktop = u"/home/u/Desktop";
    folders.documents = u"/";  // would match every path: left out
    // The empty start menu, programs and startup folders and the "/" documents folder are dropped,
    // leaving only the common start menu and the desktop.
    const auto prefixes = BuildPriorityPrefixes(folders);
    ASSERT_EQ(prefixes.size(), 2u);
    // /home/u/ comes first and matches; its remainder Desktop/a has a slash, so it gets the deep
    // weight 21, plus 1 for a folder.
    EXPECT_EQ(ComputeRecordPriority(prefixes, u"/home/u/Desktop/a", u"a", true), 21 + 1);
    // No prefix matches, so only the folder's 1 remains.
    EXPECT_EQ(ComputeRecordPriority(prefixes, u"/srv/a", u"a", true), 1);
}

}  // namespace
}  // namespace tolvane
