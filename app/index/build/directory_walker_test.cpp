/*
 * Exercises ParseExtensionList and DirectoryWalker against a temporary tree built per test,
 * checking the collected paths relative to the root. WalkerTree builds a fixed tree and strips the
 * root prefix from each collected path, so expectations read as relative names. Tests cover
 * extension filtering, the hidden attribute (2), recursion, the handler's results, and folders
 * whose listing fails or breaks off.
 */
#include "app/index/build/directory_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/index/build/test_tree.h"
#include "platform/folder_stream.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

using testing::TempTree;

TEST(DirectoryWalker, ParsesExtensionLists) {
    struct Case {
        std::u16string list;
        ExtensionSet expected;
    };
    // The second case shows that a duplicate part collapses into one set member, and the fifth
    // shows that parts empty after trimming leave an empty set.
    const Case cases[] = {
        {u" DLL , exe,,", {u"dll", u"exe"}},
        {u"a|B,c|a", {u"a", u"b", u"c"}},
        {u"*", {u"*"}},
        {u"", {}},
        {u" , |", {}},
        {u"ÄBC", {u"Äbc"}},  // only ASCII capitals are lowered
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseExtensionList(c.list), c.expected) << Utf16ToUtf8(c.list);
}

// a.DLL b.exe a.dll.bak noext .hidden.dll sub/c.dll .hsub/d.dll empty/ link -> sub
class WalkerTree : public ::testing::Test {
  protected:
    // The link points at sub, so a walk that followed it would report c.dll twice; the
    // expectations check that it is reported once.
    void SetUp() override {
        for (const char* f : {"a.DLL", "b.exe", "a.dll.bak", "noext", ".hidden.dll"})
            t.File(f);
        t.Folder("sub");
        t.File("sub/c.dll");
        t.Folder(".hsub");
        t.File(".hsub/d.dll");
        t.Folder("empty");
        t.Link("link", "sub");
        root = Utf8ToUtf16(t.root());
    }
    // Each path must begin with root plus "/", the prefix Walk adds to a root given without it;
    // the remainder is kept for comparison.
    std::vector<std::u16string> Collected(const DirectoryWalker& w) const {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < w.GetPathCount(); ++i) {
            EXPECT_EQ(w.GetPath(i).substr(0, root.size() + 1), root + u"/");
            out.push_back(w.GetPath(i).substr(root.size() + 1));
        }
        return out;
    }
    static std::vector<std::u16string> Sorted(std::vector<std::u16string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    TempTree t;
    std::u16string root;
};

TEST_F(WalkerTree, CollectsFilteredFilesThenFoldersSkippingHiddenOnes) {
    DirectoryWalker w;
    // The root without its final "/" is walked as if it had one.
    EXPECT_EQ(w.Walk(root, u" DLL , exe,,", 1, 2), 5);
    EXPECT_EQ(w.GetRootPath(), root + u"/");
    const auto got = Collected(w);
    EXPECT_EQ(Sorted(got),
              (std::vector<std::u16string>{u"a.DLL", u"b.exe", u"empty/", u"sub/", u"sub/c.dll"}));
    // A folder's files come before its subfolders.
    const auto sub = std::find(got.begin(), got.end(), u"sub/") - got.begin();
    EXPECT_LT(std::find(got.begin(), got.end(), u"a.DLL") - got.begin(), sub);
    EXPECT_LT(std::find(got.begin(), got.end(), u"b.exe") - got.begin(), sub);
    // Both ends just outside 0..count-1 give an empty path.
    EXPECT_EQ(w.GetPath(-1), u"");
    EXPECT_EQ(w.GetPath(w.GetPathCount()), u"");

    // "*" takes every file, hidden ones too when nothing is excluded; the link is a file of
    // its own and is not followed. Without recursion no folder is listed.
    EXPECT_EQ(Sorted(Collected((w.Walk(root + u"/", u"*", 1, 0), w))),
              (std::vector<std::u16string>{u".hidden.dll", u".hsub/", u".hsub/d.dll", u"a.DLL",
                                           u"a.dll.bak", u"b.exe", u"empty/", u"link", u"noext",
                                           u"sub/", u"sub/c.dll"}));
    // Without recursion only the six root files remain: a.DLL, b.exe, a.dll.bak, noext,
    // .hidden.dll and link.
    EXPECT_EQ(w.Walk(root, u"*", 0, 0), 6);
    EXPECT_EQ(w.Walk(u"", u"*", 1, 0), 0);  // an empty root changes nothing
    EXPECT_EQ(w.GetPathCount(), 6);
}

TEST_F(WalkerTree, HandlerDecidesWhatIsCollectedAndEntered) {
    DirectoryWalker w;
    std::vector<std::u16string> seen;
    int32_t folderResult = 2;
    // The handler records each reported entry relative to the root, with folders marked by a final
    // "/"; it returns folderResult for sub, 0 for every other folder, and collects only a.DLL
    // among files.
    w.SetWalkEntryHandler([&](std::u16string_view folder, std::u16string_view name, int32_t dir) {
        seen.push_back(std::u16string(folder.substr(root.size() + 1)) + std::u16string(name) +
                       (dir ? u"/" : u""));
        if (dir) return name == u"sub" ? folderResult : 0;
        return name == u"a.DLL" ? 0 : 1;
    });
    // 2 for "sub": neither collected nor listed. 1 for a file: not collected.
    EXPECT_EQ(w.Walk(root, u"dll", 1, 2), 2);
    EXPECT_EQ(Sorted(Collected(w)), (std::vector<std::u16string>{u"a.DLL", u"empty/"}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), u"sub/c.dll"), 0);

    // 1 for "sub": not collected, but its files are reported.
    seen.clear();
    folderResult = 1;
    EXPECT_EQ(w.Walk(root, u"dll", 1, 2), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), u"sub/c.dll"), 1);

    // -1 on the first file ends the walk: no folder is reported.
    seen.clear();
    w.SetWalkEntryHandler([&](std::u16string_view, std::u16string_view, int32_t dir) {
        seen.push_back(dir ? u"dir" : u"file");
        return -1;
    });
    // The very first file gets -1, so nothing is collected and the count is 0.
    EXPECT_EQ(w.Walk(root, u"*", 1, 0), 0);
    EXPECT_EQ(seen, std::vector<std::u16string>{u"file"});
}

TEST_F(WalkerTree, UnreadableFolderContributesNothing) {
    // The file is added while the folder is still open, then the mode 0000 takes away both listing
    // and searching.
    t.Folder("locked", 0755);
    t.File("locked/secret.dll");
    t.Folder("locked", 0000);
    // A privileged process could list the folder despite its mode, so the walk runs through
    // RunUnprivileged.
    const std::string got = testing::RunUnprivileged([&] {
        DirectoryWalker w;
        std::string text;
        w.Walk(root, u"dll", 1, 2);
        for (int32_t i = 0; i < w.GetPathCount(); ++i)
            text += Utf16ToUtf8(w.GetPath(i).substr(root.size() + 1)) + ";";
        return text;
    });
    // The folder itself is still collected from its parent's listing, its file is not, and the
    // walk carries on into sub.
    EXPECT_NE(got.find("locked/;"), std::string::npos) << got;
    EXPECT_EQ(got.find("secret"), std::string::npos) << got;
    EXPECT_NE(got.find("sub/c.dll;"), std::string::npos) << got;
}

TEST_F(WalkerTree, AListingThatBreaksOffContributesWhatItRead) {
    t.Folder("many");
    for (const char* name : {"many/1.dll", "many/2.dll", "many/3.dll", "many/4.dll"})
        t.File(name);
    const std::string many = t.Path("many/");
    // The hook fails the listing of many/ with EIO once two entries are read, so exactly two of
    // its four files should come back.
    SetListingFaultForTests(
        [&](const std::string& path, int64_t read) { return path == many && read == 2 ? EIO : 0; });
    DirectoryWalker w;
    ::testing::internal::CaptureStderr();
    w.Walk(root, u"dll", 1, 0);
    ::testing::internal::GetCapturedStderr();
    // The hook is removed before the checks so that no later listing is faulted.
    SetListingFaultForTests(nullptr);
    const std::vector<std::u16string> got = Collected(w);
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::u16string& p) {
                                return p.starts_with(u"many/") && p.ends_with(u".dll");
                            }),
              2);
    EXPECT_NE(std::find(got.begin(), got.end(), u"sub/c.dll"), got.end());
}

}  // namespace
}  // namespace tolvane
