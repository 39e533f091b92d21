#include "platform/fs_watch.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/deep_tree_test_util.h"
#include "platform/shared_resources_test_util.h"
#include "platform/fs_watch_scan.h"
#include "platform/unprivileged_test_util.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

struct Seen {
    int32_t action;
    bool isDirectory;
    std::string path;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.action << (s.isDirectory ? " dir " : " file ") << s.path;
}

class FsWatchTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvane-fswatch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = fs::canonical(tmpl);
        root_ = base_ / "root";
        outside_ = base_ / "outside";
        fs::create_directories(root_ / "pre" / "deep");
        fs::create_directories(outside_);
        if (std::string(GetParam()) == "inotify") {
            // The deepest test watches some thirty folders.
            const std::string why = testing::InotifyShortfall(64);
            if (!why.empty()) GTEST_SKIP() << why;
        }
        const std::string error = Watch(root_);
        if (!error.empty()) GTEST_SKIP() << GetParam() << " unavailable here " << error;
    }
    // Starts watching `root` alone with a new watch; the reason when it cannot be watched.
    std::string Watch(const fs::path& root) {
        std::string error;
        watch_ = std::string(GetParam()) == "inotify" ? CreateInotifyWatch(&error)
                                                      : CreateFanotifyWatch(&error);
        if (watch_ && watch_->AddRoot(root.string())) return {};
        watch_.reset();
        return error.empty() ? "cannot watch " + root.string() : error;
    }
    void TearDown() override {
        watch_.reset();
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // Collects changes until done() holds for them, or until nothing more comes: while changes
    // keep coming, however slowly a busy machine delivers them, the wait goes on.
    std::vector<Seen> CollectUntil(const std::function<bool(const std::vector<Seen>&)>& done) {
        testing::WaitWhileWorking([&] {
            if (done(seen_)) return true;
            std::vector<FsChange> batch;
            EXPECT_TRUE(watch_->Wait(100, batch));
            for (FsChange& c : batch) {
                EXPECT_EQ(c.root, 0u);
                seen_.push_back({c.action, c.isDirectory, c.path});
            }
            return false;
        });
        return seen_;
    }
    std::vector<Seen> CollectThrough(const Seen& last) {
        return CollectUntil([&](const std::vector<Seen>& s) {
            return std::find(s.begin(), s.end(), last) != s.end();
        });
    }
    static bool Has(const std::vector<Seen>& s, const Seen& one) {
        return std::find(s.begin(), s.end(), one) != s.end();
    }

    fs::path base_, root_, outside_;
    std::unique_ptr<FsWatchBackend> watch_;
    std::vector<Seen> seen_;
};

TEST_P(FsWatchTest, FileLifeIsReportedInOrderWithRenamePaired) {
    { std::ofstream(root_ / "pre" / "a.txt") << "hello"; }
    fs::rename(root_ / "pre" / "a.txt", root_ / "pre" / "b.txt");
    fs::remove(root_ / "pre" / "b.txt");
    const auto seen = CollectThrough({kFsRemoved, false, "pre/b.txt"});
    std::vector<Seen> expected{{kFsAdded, false, "pre/a.txt"},
                               {kFsModified, false, "pre/a.txt"},
                               {kFsRenamedOld, false, "pre/a.txt"},
                               {kFsRenamedNew, false, "pre/b.txt"},
                               {kFsRemoved, false, "pre/b.txt"}};
    EXPECT_EQ(seen, expected);
}

TEST_P(FsWatchTest, EntriesOfANewFolderAreNotLost) {
    // Created at once after the folder, before any watch can exist for it.
    fs::create_directories(root_ / "new" / "sub");
    { std::ofstream(root_ / "new" / "sub" / "f"); }
    const auto seen = CollectThrough({kFsAdded, false, "new/sub/f"});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (Seen{kFsAdded, true, "new"}));
    EXPECT_TRUE(Has(seen, {kFsAdded, true, "new/sub"}));
    // Later changes inside it are seen too.
    { std::ofstream(root_ / "new" / "sub" / "g") << "x"; }
    CollectThrough({kFsAdded, false, "new/sub/g"});
}

TEST_P(FsWatchTest, RenamedFolderReportsLaterChangesUnderItsNewPath) {
    fs::rename(root_ / "pre", root_ / "moved");
    { std::ofstream(root_ / "moved" / "deep" / "c") << "x"; }
    const auto seen = CollectThrough({kFsModified, false, "moved/deep/c"});
    std::vector<Seen> expected{{kFsRenamedOld, true, "pre"},
                               {kFsRenamedNew, true, "moved"},
                               {kFsAdded, false, "moved/deep/c"},
                               {kFsModified, false, "moved/deep/c"}};
    EXPECT_EQ(seen, expected);
}

TEST_P(FsWatchTest, FolderRenamedBeforeItsChangesAreReadKeepsThemInOrder) {
    fs::create_directory(root_ / "d");
    { std::ofstream(root_ / "d" / "f"); }
    fs::rename(root_ / "d", root_ / "e");
    { std::ofstream(root_ / "e" / "g"); }
    const auto seen = CollectThrough({kFsAdded, false, "e/g"});
    // Whatever path each backend takes, applying the changes in order must give e, e/f, e/g.
    std::set<std::string> tree;
    for (const Seen& s : seen) {
        if (s.action == kFsAdded) {
            const auto slash = s.path.rfind('/');
            if (slash != std::string::npos) {
                EXPECT_TRUE(tree.count(s.path.substr(0, slash))) << "parent unknown: " << s;
            }
            tree.insert(s.path);
        } else if (s.action == kFsRenamedOld) {
            EXPECT_TRUE(tree.count(s.path)) << s;
            tree.erase(s.path);
        } else if (s.action == kFsRenamedNew) {
            std::set<std::string> moved;
            for (const std::string& p : tree) {
                if (p.rfind("d/", 0) == 0) moved.insert("e/" + p.substr(2));
            }
            std::erase_if(tree, [](const std::string& p) { return p.rfind("d/", 0) == 0; });
            tree.insert(moved.begin(), moved.end());
            tree.insert(s.path);
        }
    }
    tree.erase("pre");
    tree.erase("pre/deep");
    EXPECT_EQ(tree, (std::set<std::string>{"e", "e/f", "e/g"}));
}

TEST_P(FsWatchTest, MovesAcrossTheRootBecomeRemovalAndAdditions) {
    fs::create_directories(outside_ / "in" / "inner");
    { std::ofstream(outside_ / "in" / "inner" / "f") << "x"; }
    fs::rename(root_ / "pre", outside_ / "pre");
    fs::rename(outside_ / "in", root_ / "in");
    const auto seen = CollectThrough({kFsAdded, false, "in/inner/f"});
    std::vector<Seen> expected{{kFsRemoved, true, "pre"},
                               {kFsAdded, true, "in"},
                               {kFsAdded, true, "in/inner"},
                               {kFsAdded, false, "in/inner/f"}};
    EXPECT_EQ(seen, expected);
    // The folder that left is no longer reported; the one that came in is.
    { std::ofstream(outside_ / "pre" / "gone") << "x"; }
    { std::ofstream(root_ / "in" / "here") << "x"; }
    const auto later = CollectThrough({kFsAdded, false, "in/here"});
    for (const Seen& s : later)
        EXPECT_EQ(s.path.find("gone"), std::string::npos) << s;
}

TEST_P(FsWatchTest, FoldersBusyOutsideAreFollowedOnceTheyComeIn) {
    fs::create_directories(outside_ / "in" / "inner");
    { std::ofstream(outside_ / "in" / "inner" / "f") << "x"; }
    // Changes are read in order: once the mark is seen, those made outside were read too,
    // while their folders were still outside.
    { std::ofstream(root_ / "mark"); }
    CollectThrough({kFsAdded, false, "mark"});
    fs::rename(outside_ / "in", root_ / "in");
    CollectThrough({kFsAdded, false, "in/inner/f"});
    { std::ofstream(outside_ / "after"); }
    { std::ofstream(root_ / "in" / "inner" / "g") << "x"; }
    const auto seen = CollectThrough({kFsAdded, false, "in/inner/g"});
    EXPECT_TRUE(Has(seen, {kFsAdded, true, "in/inner"}));
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "in/inner/g"}));
    for (const Seen& s : seen)
        EXPECT_EQ(s.path.find("after"), std::string::npos) << s;
}

// fanotify merges a change with an identical one still queued: of a folder renamed back and
// forth, some renames are reported once, out of the order they happened in. Following the
// reported renames must still lead to where the folder is.
TEST_P(FsWatchTest, RenamesBackAndForthLeadToWhereTheFolderIs) {
    std::string at = "pre";
    const auto follow = [&](const std::vector<Seen>& seen) {
        at = "pre";
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            if (seen[i].action == kFsRenamedOld && seen[i].path == at &&
                seen[i + 1].action == kFsRenamedNew)
                at = seen[++i].path;
        }
        return at;
    };
    fs::rename(root_ / "pre", root_ / "moved");
    CollectThrough({kFsRenamedNew, true, "moved"});
    // Read from here on: "moved" to "pre" is queued, "pre" to "moved" again is a new change, and
    // the last "moved" to "pre" is merged into the queued one, ahead of its predecessor.
    fs::rename(root_ / "moved", root_ / "pre");
    fs::rename(root_ / "pre", root_ / "moved");
    fs::rename(root_ / "moved", root_ / "pre");
    { std::ofstream(root_ / "zz"); }
    const auto seen = CollectThrough({kFsAdded, false, "zz"});
    EXPECT_EQ(follow(seen), "pre");
}

// A folder swapped with a file, then its own folders swapped and the folder swapped back, both
// before those changes are read: what happens in its folders afterwards is reported where they
// are, not where the folder was while it was away.
TEST_P(FsWatchTest, FoldersSwappedWhileTheirFolderWasAwayAreFollowedWhereTheyAre) {
    fs::create_directory(root_ / "pre" / "x");
    { std::ofstream(root_ / "f"); }
    CollectThrough({kFsAdded, false, "f"});
    const auto swap = [](const fs::path& a, const fs::path& b) {
        ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
    };
    swap(root_ / "f", root_ / "pre");
    CollectThrough({kFsRenamedNew, true, "pre"});
    swap(root_ / "f" / "x", root_ / "f" / "deep");
    swap(root_ / "f", root_ / "pre");
    { std::ofstream(root_ / "pre" / "deep" / "a"); }
    { std::ofstream(root_ / "pre" / "x" / "b"); }
    { std::ofstream(root_ / "zz"); }
    const auto seen = CollectThrough({kFsAdded, false, "zz"});
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "pre/deep/a"})) << ::testing::PrintToString(seen);
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "pre/x/b"})) << ::testing::PrintToString(seen);
}

// Folders made just before an ancestor of theirs was renamed, all before the changes are read:
// their watches must be placed at the paths they have now, or whatever happens inside them later
// is never heard of.
TEST_P(FsWatchTest, FoldersMadeBeforeAnAncestorWasRenamedAreWatchedWhereTheyAre) {
    struct Case {
        const char* made;     // made with its parents
        const char* renamed;  // then this ancestor is renamed
        const char* to;
        const char* after;  // the made folder's path after the rename
    };
    const Case cases[] = {
        {"A/B/C", "A", "A2", "A2/B/C"},          // a new ancestor
        {"pre/A/B/C", "pre", "pre2", "pre2/A/B/C"},  // an ancestor watched already
        {"pre/deep/X/Y", "pre/deep", "pre/deep2", "pre/deep2/X/Y"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        fs::create_directories(root_ / c.made);
        fs::rename(root_ / c.renamed, root_ / c.to);
        const std::string mark = "mark" + std::to_string(round++);
        { std::ofstream(root_ / mark); }
        CollectThrough({kFsAdded, false, mark});
        { std::ofstream(root_ / c.after / "later.txt") << "x"; }
        fs::create_directory(root_ / c.after / "D");
        const auto seen = CollectUntil([&](const std::vector<Seen>& s) {
            return Has(s, {kFsAdded, false, std::string(c.after) + "/later.txt"}) &&
                   Has(s, {kFsAdded, true, std::string(c.after) + "/D"});
        });
        EXPECT_TRUE(Has(seen, {kFsAdded, false, std::string(c.after) + "/later.txt"}));
        EXPECT_TRUE(Has(seen, {kFsAdded, true, std::string(c.after) + "/D"}));
        fs::rename(root_ / c.to, root_ / c.renamed);  // the next case starts from the same tree
        seen_.clear();
    }
}

// The folders and files below the root, as a set of root-relative paths.
std::set<std::string> TreeBelow(const fs::path& root) {
    std::set<std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root))
        tree.insert(fs::relative(e.path(), root).string());
    return tree;
}

// What the tree becomes when the changes are applied to it in order, as the index applies them.
std::set<std::string> Applied(std::set<std::string> tree, const std::vector<Seen>& seen) {
    const auto below = [](const std::string& path, const std::string& folder) {
        return path == folder || path.rfind(folder + "/", 0) == 0;
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        if (s.action == kFsAdded) {
            tree.insert(s.path);
        } else if (s.action == kFsRemoved) {
            std::erase_if(tree, [&](const std::string& p) { return below(p, s.path); });
        } else if (s.action == kFsRenamedNew) {
            tree.insert(s.path);  // a new name alone: an addition
        } else if ((s.action == kFsRenamedOld || s.action == kFsExchanged) &&
                   i + 1 < seen.size()) {
            // A rename replaces what was at the new name; a swap gives it the old name.
            const std::string& to = seen[++i].path;
            std::set<std::string> moved;
            for (const std::string& p : tree) {
                if (below(p, s.path)) moved.insert(to + p.substr(s.path.size()));
                if (s.action == kFsExchanged && below(p, to))
                    moved.insert(s.path + p.substr(to.size()));
            }
            std::erase_if(tree,
                          [&](const std::string& p) { return below(p, s.path) || below(p, to); });
            tree.insert(moved.begin(), moved.end());
        }
    }
    return tree;
}

// A name swapped with, or renamed to or from, a name in a folder outside the root that then
// moves in, all before the changes are read: the kernel names the folder where it is by then,
// inside the root, so the swap or rename looks like one within the root, until the folder's own
// move in, whose listing reports what it holds. The other name must end holding what it holds.
TEST_P(FsWatchTest, ASwapOrRenameWithAFolderThatMovesInLaterEndsAsOnTheDisk) {
    struct Case {
        const char* name;
        char kind;  // 's': swap, 'r': rename
        const char* x;
        const char* y;
    };
    const Case cases[] = {
        {"a name in the root swapped with one in the folder", 's', "g", "O/f"},
        {"a name in the folder swapped with one in the root", 's', "O/f", "g"},
        {"a name in the root renamed into the folder", 'r', "g", "O/h"},
        {"a name in the folder renamed into the root", 'r', "O/f", "k"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(round++);
        const fs::path top = root_ / ("c" + n), away = outside_ / ("c" + n);
        fs::create_directories(top);
        fs::create_directories(away / "O");
        std::ofstream(top / "g") << "g";
        std::ofstream(away / "O" / "f") << "f";
        { std::ofstream(root_ / ("mark" + n + "-made")); }
        CollectThrough({kFsAdded, false, "mark" + n + "-made"});
        seen_.clear();
        // A new watch, which has not seen the folder yet.
        ASSERT_EQ(Watch(root_), "");
        const std::set<std::string> before = TreeBelow(root_);
        const auto place = [&](const char* rel) {
            return std::string(rel).starts_with("O/") ? away / rel : top / rel;
        };
        const fs::path x = place(c.x), y = place(c.y);
        if (c.kind == 's') {
            ASSERT_EQ(renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0)
                << std::strerror(errno);
        } else {
            fs::rename(x, y);
        }
        fs::rename(away / "O", top / "N");
        { std::ofstream(root_ / ("mark" + n)); }
        const auto seen = CollectThrough({kFsAdded, false, "mark" + n});
        std::string heard;
        for (const Seen& s : seen)
            heard += " " + std::to_string(s.action) + (s.isDirectory ? " dir " : " file ") + s.path;
        EXPECT_EQ(Applied(before, seen), TreeBelow(root_)) << "heard:" << heard;
        seen_.clear();
    }
}

// A rename over another entry and, once others have moved the names on, a rename of a third entry
// back to the first name, all before the changes are read: the first and last undo each other as
// a swap's two halves do, but no swap was made.
TEST_P(FsWatchTest, RenamesThatUndoEachOtherThroughOthersAreNoSwap) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> renames;
    };
    const Case cases[] = {
        {"in one folder", {{"a", "b"}, {"b", "c"}, {"d", "b"}, {"b", "a"}}},
        {"across two folders", {{"p/a", "q/b"}, {"q/b", "q/c"}, {"p/d", "q/b"}, {"q/b", "p/a"}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(round++);
        const fs::path top = root_ / ("c" + n);
        fs::create_directories(top / "p");
        fs::create_directories(top / "q");
        for (const char* f : {"a", "b", "d", "p/a", "p/d", "q/b"})
            std::ofstream(top / f) << f;
        { std::ofstream(root_ / ("mark" + n + "-made")); }
        CollectThrough({kFsAdded, false, "mark" + n + "-made"});
        seen_.clear();
        const std::set<std::string> before = TreeBelow(root_);
        for (const auto& [from, to] : c.renames)
            fs::rename(top / from, top / to);
        { std::ofstream(root_ / ("mark" + n)); }
        const auto seen = CollectThrough({kFsAdded, false, "mark" + n});
        EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                                 [](const Seen& s) { return s.action == kFsExchanged; }));
        EXPECT_EQ(Applied(before, seen), TreeBelow(root_));
        seen_.clear();
    }
}

// A folder renamed and then made again under its old name, all before the changes are read: the
// watch placed for the first one's creation lands on the second. The renamed folder must still
// be watched where it went, and what the second holds must not be reported inside it.
TEST_P(FsWatchTest, AFolderRenamedAndMadeAgainUnderItsNameIsFollowedWhereEachIs) {
    const std::set<std::string> before = TreeBelow(root_);
    fs::create_directories(root_ / "pre" / "B" / "first");
    fs::rename(root_ / "pre" / "B", root_ / "pre" / "C");
    fs::create_directories(root_ / "pre" / "B" / "second");
    { std::ofstream(root_ / "mark"); }
    CollectThrough({kFsAdded, false, "mark"});
    EXPECT_EQ(Applied(before, seen_), TreeBelow(root_));
    { std::ofstream(root_ / "pre" / "C" / "later.txt") << "x"; }
    { std::ofstream(root_ / "pre" / "B" / "later.txt") << "x"; }
    const auto seen = CollectUntil([&](const std::vector<Seen>& s) {
        return Has(s, {kFsAdded, false, "pre/C/later.txt"}) &&
               Has(s, {kFsAdded, false, "pre/B/later.txt"});
    });
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "pre/C/later.txt"}));
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "pre/B/later.txt"}));
    EXPECT_EQ(Applied(before, seen), TreeBelow(root_));
}

// A name that was a file and then a folder before the changes are read (the kernel may merge the
// file's creation and removal into one change): applied in order, the changes hold the name once,
// as a folder.
TEST_P(FsWatchTest, ANameThatChangedKindIsHeldOnceAsWhatItIsNow) {
    for (int round = 0; round < 3; ++round) {
        { std::ofstream(root_ / "pre" / "x") << "x"; }
        { std::ofstream(root_ / "pre" / "other"); }
        fs::remove(root_ / "pre" / "x");
        fs::remove(root_ / "pre" / "other");
        fs::create_directory(root_ / "pre" / "x");
        const std::string mark = "mark" + std::to_string(round);
        { std::ofstream(root_ / mark); }
        const auto seen = CollectThrough({kFsAdded, false, mark});
        std::map<std::string, bool> held;  // path -> is a folder
        for (const Seen& s : seen) {
            if (s.action == kFsAdded) {
                const auto it = held.find(s.path);
                EXPECT_TRUE(it == held.end() || it->second == s.isDirectory) << "held twice: " << s;
                held[s.path] = s.isDirectory;
            } else if (s.action == kFsRemoved) {
                const auto it = held.find(s.path);
                if (it != held.end() && it->second == s.isDirectory) held.erase(it);
            }
        }
        EXPECT_EQ(held.count("pre/x"), 1u);
        EXPECT_TRUE(held["pre/x"]);
        fs::remove(root_ / "pre" / "x");
        CollectThrough({kFsRemoved, true, "pre/x"});
        seen_.clear();
    }
}

// Renames and swaps made one after the other before any of their changes is read: by the time
// the watch reads of the first, the later ones have changed the paths it gives. Every folder must
// end watched where it is: a file made in each afterwards is heard at its real path.
TEST_P(FsWatchTest, FoldersOutrunByLaterSwapsAndRenamesAreHeardWhereTheyEnd) {
    struct Step {
        char kind;  // 's': swap, 'r': rename, 'd': make a folder
        const char* x;
        const char* y;
    };
    struct Case {
        const char* name;
        std::vector<const char*> folders, files;  // made and read first
        std::vector<Step> steps;                  // then made before the changes are read
    };
    const Case cases[] = {
        {"two folders swapped, then their folder swapped with a file",
         {"X/d", "X/r/in"}, {"f"}, {{'s', "X/d", "X/r"}, {'s', "X", "f"}}},
        {"a folder made, then its parent swapped with a file",
         {"X"}, {"f"}, {{'d', "X/new", ""}, {'s', "X", "f"}}},
        {"a folder made, then a file swapped with its parent",
         {"X"}, {"f"}, {{'d', "X/new", ""}, {'s', "f", "X"}}},
        {"two folders swapped, then their folder renamed",
         {"P/x/in", "P/y"}, {}, {{'s', "P/x", "P/y"}, {'r', "P", "Q"}}},
        {"a folder renamed, then another swapped onto its new name",
         {"A/x/in", "P/d/in2"}, {}, {{'r', "A/x", "y"}, {'s', "P/d", "y"}}},
        {"a folder renamed over an empty one and back",
         {"A/in", "B"}, {}, {{'r', "A", "B"}, {'r', "B", "A"}}},
        {"a folder swapped with a file, then back",
         {"A/in"}, {"f"}, {{'s', "A", "f"}, {'s', "A", "f"}}},
        {"a folder made, its parent renamed, then it swapped with a folder watched already",
         {"W", "P/in"}, {}, {{'d', "W/new", ""}, {'r', "W", "V"}, {'s', "P", "V/new"}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = root_ / ("c" + std::to_string(round));
        const std::string mark = "mark" + std::to_string(round++);
        for (const char* f : c.folders)
            fs::create_directories(top / f);
        for (const char* f : c.files)
            std::ofstream(top / f) << "x";
        { std::ofstream(root_ / (mark + "-made")); }
        CollectThrough({kFsAdded, false, mark + "-made"});
        seen_.clear();
        const std::set<std::string> before = TreeBelow(root_);
        for (const Step& step : c.steps) {
            const fs::path x = top / step.x, y = top / step.y;
            if (step.kind == 's') {
                ASSERT_EQ(renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0)
                    << std::strerror(errno);
            } else if (step.kind == 'r') {
                fs::rename(x, y);
            } else {
                fs::create_directory(x);
            }
        }
        { std::ofstream(root_ / mark); }
        CollectThrough({kFsAdded, false, mark});
        std::vector<std::string> probes;
        for (const auto& e : fs::recursive_directory_iterator(top)) {
            if (!e.is_directory()) continue;
            probes.push_back(fs::relative(e.path() / "probe", root_).string());
            std::ofstream(e.path() / "probe") << "p";
        }
        const auto seen = CollectUntil([&](const std::vector<Seen>& s) {
            return std::all_of(probes.begin(), probes.end(),
                               [&](const std::string& p) { return Has(s, {kFsAdded, false, p}); });
        });
        std::string heard;
        for (const Seen& s : seen) {
            if (s.path.ends_with("probe")) heard += " " + s.path;
        }
        for (const std::string& p : probes)
            EXPECT_TRUE(Has(seen, {kFsAdded, false, p})) << p << " not heard; heard:" << heard;
        // Applied in order, as the index applies them, the changes end where the disk is.
        const std::set<std::string> applied = Applied(before, seen), tree = TreeBelow(root_);
        std::vector<std::string> missing, extra;
        std::set_difference(tree.begin(), tree.end(), applied.begin(), applied.end(),
                            std::back_inserter(missing));
        std::set_difference(applied.begin(), applied.end(), tree.begin(), tree.end(),
                            std::back_inserter(extra));
        EXPECT_EQ(missing, std::vector<std::string>{}) << "on the disk, not in the changes";
        EXPECT_EQ(extra, std::vector<std::string>{}) << "in the changes, not on the disk";
        seen_.clear();
    }
}

// A file with several names (hard links), one of them renamed: the kernel knows such a file by
// any of its names, and the renamed name must still end where it went, the others untouched.
TEST_P(FsWatchTest, ARenamedNameOfAFileWithSeveralNamesEndsWhereItWent) {
    struct Case {
        std::vector<const char*> names;  // made in this order, the later ones as links
        const char* renamed;
        const char* to;
    };
    const Case cases[] = {
        {{"a", "b"}, "a", "c"},            // the first-made name
        {{"a", "b"}, "b", "c"},            // a later one
        {{"a", "b", "e"}, "a", "c"},       // three names
        {{"a", "b"}, "a", "../moved-c"},   // to another folder
    };
    const std::set<std::string> before = TreeBelow(root_);
    int round = 0;
    for (const Case& c : cases) {
        const fs::path folder = root_ / ("d" + std::to_string(round));
        SCOPED_TRACE(folder.filename().string() + ": " + c.renamed + " -> " + c.to);
        fs::create_directory(folder);
        { std::ofstream(folder / c.names.front()); }
        for (size_t i = 1; i < c.names.size(); ++i)
            fs::create_hard_link(folder / c.names.front(), folder / c.names[i]);
        fs::rename(folder / c.renamed, folder / c.to);
        const std::string mark = "mark" + std::to_string(round++);
        { std::ofstream(root_ / mark); }
        CollectThrough({kFsAdded, false, mark});
        EXPECT_EQ(Applied(before, seen_), TreeBelow(root_));
    }
}

TEST_P(FsWatchTest, FoldersDeeperThanTheKernelTakesInOneCallAreWatched) {
    // Made in steps, each relative to the folder before: the whole path is some 6000 bytes.
    const std::string name(200, 'd');
    const int root = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder = testing::MakeFolderChain(root, name, 30);
    ASSERT_GE(folder, 0);
    std::string rel = name;
    for (int i = 1; i < 30; ++i)
        rel += "/" + name;
    CollectThrough({kFsAdded, true, rel});
    close(openat(folder, "late", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const auto seen = CollectThrough({kFsAdded, false, rel + "/late"});
    EXPECT_TRUE(Has(seen, {kFsAdded, false, rel + "/late"}));
    close(folder);
    testing::RemoveTreeAt(root, name.c_str());
    close(root);
}

// Folders whose own path is longer than the kernel names in one piece, there before watching
// began (so known to no cache): what changes inside them is still reported at their paths.
TEST_P(FsWatchTest, ChangesInFoldersOlderThanTheWatchAndDeeperThanTheKernelNamesAreFollowed) {
    const std::string name(200, 'd');
    const int root = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder = testing::MakeFolderChain(root, name, 25);  // some 5000 bytes
    ASSERT_GE(folder, 0);
    std::string rel = name;
    for (int i = 1; i < 25; ++i)
        rel += "/" + name;
    ASSERT_EQ(mkdirat(folder, "sub", 0755), 0);
    ASSERT_EQ(mkdirat(folder, "gone", 0755), 0);
    close(openat(folder, "old", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const std::string error = Watch(root_);
    ASSERT_TRUE(error.empty()) << error;

    close(openat(folder, "new", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    unlinkat(folder, "old", 0);
    renameat(folder, "sub", folder, "sub2");
    close(openat(folder, "sub2/f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    unlinkat(folder, "gone", AT_REMOVEDIR);
    const std::vector<Seen> wanted{{kFsAdded, false, rel + "/new"},
                                   {kFsRemoved, false, rel + "/old"},
                                   {kFsRenamedOld, true, rel + "/sub"},
                                   {kFsRenamedNew, true, rel + "/sub2"},
                                   {kFsAdded, false, rel + "/sub2/f"},
                                   {kFsRemoved, true, rel + "/gone"}};
    // Changes are read in order: once the mark is seen, those before it were read too.
    { std::ofstream(root_ / "mark"); }
    const auto seen = CollectThrough({kFsAdded, false, "mark"});
    for (const Seen& w : wanted)
        EXPECT_TRUE(Has(seen, w)) << "not reported: " << w.action << " <deep>" << w.path.substr(rel.size());
    close(folder);
    testing::RemoveTreeAt(root, name.c_str());
    close(root);
}

// An ext4 image mounted on a loop device for the test; detached (lazily, if still busy) with it.
// Mounting needs root and a kernel that allows loop devices: mounted() is false otherwise, and
// why() says which step failed.
class LoopMount {
  public:
    explicit LoopMount(const fs::path& base) : image_(base / "disk.img"), dir_(base / "mnt") {
        if (geteuid() != 0) {
            why_ = "mounting a file system needs root";
            return;
        }
        fs::create_directories(dir_);
        const std::string make =
            "truncate -s 16M '" + image_.string() + "' && mkfs.ext4 -q '" + image_.string() + "'";
        if (std::system(make.c_str()) != 0) {
            why_ = "no ext4 image could be made (truncate, mkfs.ext4)";
            return;
        }
        const std::string mount = "mount -o loop '" + image_.string() + "' '" + dir_.string() + "'";
        if (std::system(mount.c_str()) != 0) {
            why_ = "loop mounts are not allowed here (mount -o loop failed)";
            return;
        }
        mounted_ = true;
    }
    ~LoopMount() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& dir() const { return dir_; }
    // umount(2) without force; errno set on failure.
    bool Unmount() {
        if (umount2(dir_.c_str(), 0) != 0) return false;
        mounted_ = false;
        return true;
    }

  private:
    fs::path image_, dir_;
    bool mounted_ = false;
    std::string why_;
};

// A removable disk that is watched must still be unmountable: between changes nothing is held
// open on a root. The watch then goes on quietly without it.
TEST_P(FsWatchTest, AWatchedFileSystemCanBeUnmounted) {
    LoopMount disk(base_);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    fs::create_directory(disk.dir() / "pre");
    const std::string error = Watch(disk.dir());
    ASSERT_TRUE(error.empty()) << error;
    // A change inside a folder that was there before: placing it needs the file system.
    { std::ofstream(disk.dir() / "pre" / "a") << "x"; }
    CollectThrough({kFsAdded, false, "pre/a"});
    ASSERT_TRUE(disk.Unmount()) << "unmount refused: " << std::strerror(errno);
    { std::ofstream(disk.dir() / "under"); }  // on the file system below, not watched
    std::vector<FsChange> after;
    EXPECT_TRUE(watch_->Wait(100, after));
    for (const FsChange& c : after)
        EXPECT_NE(c.path, "under");
}

// The root folder moved away and made again (with or without a pause between): the root is
// said to be replaced, what happens in the moved tree is not reported under the root's path, and
// what happens in the new folder is.
TEST_P(FsWatchTest, ARootMovedAwayAndMadeAgainIsWatchedAtItsPath) {
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "made again after the move was read" : "made again at once");
        seen_.clear();
        const fs::path old = base_ / (pause ? "old2" : "old1");
        fs::rename(root_, old);
        if (pause) CollectThrough({kFsRootReplaced, true, ""});
        fs::create_directories(root_ / "new" / "c");
        { std::ofstream(root_ / "new" / "c" / "h"); }
        { std::ofstream(root_ / "k"); }
        CollectThrough({kFsRootReplaced, true, ""});
        // Changes from here on are in the new folder or in the moved one.
        seen_.clear();
        { std::ofstream(old / "pre" / "stale"); }
        { std::ofstream(root_ / "new" / "c" / "fresh"); }
        const auto seen = CollectThrough({kFsAdded, false, "new/c/fresh"});
        EXPECT_FALSE(Has(seen, {kFsAdded, false, "pre/stale"}));
        fs::create_directories(root_ / "pre" / "deep");  // as the next round expects
    }
}

// A wait for changes without a time limit ends when a stop is requested: the program's exit
// does not wait for a change to come along.
TEST_P(FsWatchTest, AStopRequestEndsAWaitForChanges) {
    std::stop_source stop;
    watch_->SetStopToken(stop.get_token());
    std::vector<FsChange> out;
    std::future<bool> waited = std::async(std::launch::async, [&] { return watch_->Wait(-1, out); });
    stop.request_stop();
    EXPECT_TRUE(waited.get());
}

INSTANTIATE_TEST_SUITE_P(Backends, FsWatchTest, ::testing::Values("inotify", "fanotify"),
                         [](const auto& info) { return std::string(info.param); });

// One file-system mark hears the whole disk; while the reader is busy its queue must not drop
// changes.
class FanotifyQueueTest : public FsWatchTest {};

TEST_P(FanotifyQueueTest, MoreChangesThanTheDefaultQueueHoldsAreAllDelivered) {
    size_t limit = 16384;  // the kernel's default for fs.fanotify.max_queued_events
    if (std::ifstream in("/proc/sys/fs/fanotify/max_queued_events"); in) in >> limit;
    const size_t count = limit + 1000;
    // Nothing is read while they are made, so every change waits in the queue.
    for (size_t i = 0; i < count; ++i)
        std::ofstream(root_ / ("q" + std::to_string(i)));
    const auto added = [](const std::vector<Seen>& s) {
        std::set<std::string> paths;
        for (const Seen& one : s) {
            if (one.action == kFsAdded && !one.isDirectory) paths.insert(one.path);
        }
        return paths;
    };
    const auto seen =
        CollectUntil([&](const std::vector<Seen>& s) { return added(s).size() >= count; });
    EXPECT_EQ(added(seen).size(), count);
}

// The kernel names folders by their real paths; a root given through a link must still match.
TEST_P(FanotifyQueueTest, ARootGivenThroughALinkReportsItsChanges) {
    fs::create_directory_symlink(root_, base_ / "link");
    std::string error;
    watch_ = CreateFanotifyWatch(&error);
    ASSERT_TRUE(watch_) << error;
    ASSERT_TRUE(watch_->AddRoot((base_ / "link").string()));
    { std::ofstream(root_ / "pre" / "x"); }
    const auto seen = CollectThrough({kFsAdded, false, "pre/x"});
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "pre/x"}));
}

// A swap of two names comes from the kernel as two renames, made one after the other by one
// call: a read may come between them, and so may the changes of anything else on the file system,
// which the mark hears too. Each swap must still arrive as one, read as it happens.
TEST_P(FanotifyQueueTest, SwapsArriveAsSwapsWhileTheyAreReadAndTheDiskIsBusyElsewhere) {
    constexpr int kSwaps = 1500;
    for (int i = 0; i < kSwaps; ++i) {
        std::ofstream(root_ / ("x" + std::to_string(i))) << "x";
        std::ofstream(root_ / ("y" + std::to_string(i))) << "y";
    }
    { std::ofstream(root_ / "made"); }
    CollectThrough({kFsAdded, false, "made"});
    seen_.clear();
    std::atomic<bool> stop{false};
    // Renames outside the root, as any busy system makes them.
    std::thread elsewhere([&] {
        const fs::path a = outside_ / "a", b = outside_ / "b";
        { std::ofstream(a) << "a"; }
        std::error_code ec;
        while (!stop) {
            fs::rename(a, b, ec);
            fs::rename(b, a, ec);
        }
    });
    std::vector<Seen> seen;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Has(seen, {kFsAdded, false, "done"}) &&
               std::chrono::steady_clock::now() < deadline) {
            std::vector<FsChange> batch;
            if (!watch_->Wait(5, batch)) break;
            for (const FsChange& c : batch)
                seen.push_back({c.action, c.isDirectory, c.path});
        }
    });
    int made = 0;
    for (; made < kSwaps; ++made) {
        const std::string n = std::to_string(made);
        const fs::path x = root_ / ("x" + n), y = root_ / ("y" + n);
        if (renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE) != 0) {
            ADD_FAILURE() << "renameat2: " << std::strerror(errno);
            break;
        }
        // Now and then the reader catches up, and reads as the next swap is made.
        if (made % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    { std::ofstream(root_ / "done"); }
    reader.join();
    stop = true;
    elsewhere.join();
    int swaps = 0;
    std::string otherwise;
    for (size_t i = 0; i < seen.size(); ++i) {
        // "x7" and "y7" swapped.
        if (seen[i].action == kFsExchanged && i + 1 < seen.size() &&
            seen[i + 1].action == kFsRenamedNew &&
            seen[i].path.substr(1) == seen[i + 1].path.substr(1)) {
            ++swaps;
            ++i;
        } else if (seen[i].path != "done") {
            otherwise += " " + std::to_string(seen[i].action) + " " + seen[i].path;
        }
    }
    EXPECT_EQ(swaps, made) << "also heard:" << otherwise;
}

INSTANTIATE_TEST_SUITE_P(Backends, FanotifyQueueTest, ::testing::Values("fanotify"),
                         [](const auto& info) { return std::string(info.param); });

// inotify's queue is bounded: changes beyond it are dropped, and the watches may then name
// folders by stale paths or miss folders made meanwhile.
class InotifyOverflowTest : public FsWatchTest {};

TEST_P(InotifyOverflowTest, AnOverflowAsksForARescanAndWatchingGoesOnAtTheRealPaths) {
    size_t limit = 16384;  // the kernel's default for fs.inotify.max_queued_events
    if (std::ifstream in("/proc/sys/fs/inotify/max_queued_events"); in) in >> limit;
    // Nothing is read meanwhile: the queue fills, and what follows is lost.
    for (size_t i = 0; i < limit; ++i)
        std::ofstream(root_ / ("q" + std::to_string(i)));
    fs::rename(root_ / "pre", root_ / "renamed");
    fs::create_directory(root_ / "made");
    // The new files must come after the rescan was read: made before it, while the watches
    // still named the old paths, they would be left to the rescan to find.
    ASSERT_TRUE(Has(CollectThrough({kFsRescan, true, ""}), {kFsRescan, true, ""}))
        << "no rescan after the overflow";
    { std::ofstream(root_ / "renamed" / "deep" / "after"); }
    { std::ofstream(root_ / "made" / "after"); }
    const auto seen = CollectUntil([](const std::vector<Seen>& s) {
        return Has(s, {kFsAdded, false, "renamed/deep/after"}) &&
               Has(s, {kFsAdded, false, "made/after"});
    });
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "renamed/deep/after"}));
    EXPECT_TRUE(Has(seen, {kFsAdded, false, "made/after"}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Seen{kFsRescan, true, ""}), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, InotifyOverflowTest, ::testing::Values("inotify"),
                         [](const auto& info) { return std::string(info.param); });

// Past the system's watch limit, folders left without a watch are looked at now and then: what
// changes in them, and in folders made later, is still reported.
TEST(FsWatch, FoldersBeyondTheWatchLimitAreStillFollowed) {
    char tmpl[] = "/tmp/tolvane-fswatch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = fs::canonical(tmpl);
    fs::create_directories(root / "pre" / "deep");
    { std::ofstream(root / "pre" / "deep" / "old") << "x"; }
    std::string error;
    auto watch = CreateInotifyWatch(&error, 2);  // the root and one folder
    if (!watch) GTEST_SKIP() << "inotify unavailable here: " << error;
    ASSERT_TRUE(watch->AddRoot(root.string()));
    EXPECT_TRUE(watch->TakeLimitNotice());
    EXPECT_FALSE(watch->TakeLimitNotice());  // said once

    { std::ofstream(root / "pre" / "deep" / "f") << "x"; }
    fs::remove(root / "pre" / "deep" / "old");
    fs::create_directories(root / "pre" / "deep" / "n");
    { std::ofstream(root / "pre" / "deep" / "n" / "g") << "x"; }
    fs::create_directories(root / "later" / "in");  // made after the limit was reached
    const std::vector<Seen> wanted{{kFsAdded, false, "pre/deep/f"},
                                   {kFsRemoved, false, "pre/deep/old"},
                                   {kFsAdded, true, "pre/deep/n"},
                                   {kFsAdded, false, "pre/deep/n/g"},
                                   {kFsAdded, true, "later"},
                                   {kFsAdded, true, "later/in"}};
    std::vector<Seen> seen;
    const auto hasAll = [&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](const Seen& w) {
            return std::find(seen.begin(), seen.end(), w) != seen.end();
        });
    };
    const auto collect = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::vector<FsChange> batch;
            EXPECT_TRUE(watch->Wait(100, batch));
            for (FsChange& c : batch)
                seen.push_back({c.action, c.isDirectory, c.path});
        }
    };
    collect(hasAll);
    for (const Seen& w : wanted)
        EXPECT_NE(std::find(seen.begin(), seen.end(), w), seen.end()) << w;
    // The folder made later is followed too.
    { std::ofstream(root / "later" / "in" / "h") << "x"; }
    collect([&] { return std::find(seen.begin(), seen.end(), Seen{kFsAdded, false, "later/in/h"}) !=
                         seen.end(); });
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{kFsAdded, false, "later/in/h"}), seen.end());
    // A file written in place changes its size and time, not its folder's times; and a folder
    // time set back is the folder's own change.
    seen.clear();
    { std::ofstream(root / "pre" / "deep" / "f", std::ios::app) << std::string(5000, 'y'); }
    fs::last_write_time(root / "later" / "in", fs::file_time_type::clock::now() - std::chrono::hours(24));
    const std::vector<Seen> changed{{kFsModified, false, "pre/deep/f"},
                                    {kFsModified, true, "later/in"}};
    collect([&] {
        return std::all_of(changed.begin(), changed.end(), [&](const Seen& w) {
            return std::find(seen.begin(), seen.end(), w) != seen.end();
        });
    });
    for (const Seen& w : changed)
        EXPECT_NE(std::find(seen.begin(), seen.end(), w), seen.end()) << w;
    watch.reset();
    fs::remove_all(root);
}

TEST(FsWatch, AListingStopsWhenAStopIsRequested) {
    char tmpl[] = "/tmp/tolvane-fswatch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = fs::canonical(tmpl);
    for (const char* folder : {"a/a1/a2", "b/b1", "c/c1"})
        fs::create_directories(root / folder);
    struct stat st {};
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    std::stop_source stop;
    std::vector<FsChange> out;
    std::vector<std::string> entered;
    ScanFolderTree(root.string(), 0, "", st.st_dev, &out, [&](const std::string& rel) {
        entered.push_back(rel);
        stop.request_stop();  // heard before the next folder is listed
    }, stop.get_token());
    EXPECT_EQ(entered.size(), 1u);
    EXPECT_EQ(out.size(), 3u);  // the root's own entries only
    fs::remove_all(root);
}

// A folder the user could not read (so neither watch nor list) that becomes readable is reported
// as changed, with what it holds, and is watched from then on.
TEST(FsWatch, AFolderThatBecomesReadableIsReportedWithItsContents) {
    const std::string why = testing::InotifyShortfallOf(true, 8);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string seen = testing::RunUnprivileged([]() -> std::string {
        char tmpl[] = "/tmp/tolvane-fswatch-locked-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return "no folder";
        const fs::path root = tmpl;
        fs::create_directories(root / "locked" / "in");
        std::ofstream(root / "locked" / "f") << "x";
        fs::permissions(root / "locked", fs::perms::none);
        std::string text;
        {
            auto watch = CreateInotifyWatch();
            if (!watch || !watch->AddRoot(root.string())) return "not watched";
            fs::permissions(root / "locked", fs::perms::owner_all);
            std::vector<FsChange> changes;
            const auto has = [&](int32_t action, const std::string& path) {
                return std::any_of(changes.begin(), changes.end(), [&](const FsChange& c) {
                    return c.action == action && c.path == path;
                });
            };
            const auto collect = [&](int32_t action, const std::string& path) {
                testing::WaitWhileWorking([&] {
                    if (has(action, path)) return true;
                    watch->Wait(100, changes);
                    return false;
                });
            };
            collect(kFsAdded, "locked/in");
            std::ofstream(root / "locked" / "in" / "later") << "x";
            collect(kFsAdded, "locked/in/later");
            for (const FsChange& c : changes) {
                if (c.action == kFsModified && !c.isDirectory) continue;  // the write of a file
                text += std::to_string(c.action) + (c.isDirectory ? " dir " : " file ") + c.path + "\n";
            }
        }
        fs::remove_all(root);
        return text;
    });
    EXPECT_EQ(seen, "3 dir locked\n1 file locked/f\n1 dir locked/in\n1 file locked/in/later\n");
}

TEST(FsWatch, RefusesRootsThatAreNotFolders) {
    const std::string why = testing::InotifyShortfall(1);
    if (!why.empty()) GTEST_SKIP() << why;
    auto watch = CreateInotifyWatch();
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->AddRoot("/nonexistent/tolvane"));
    EXPECT_FALSE(watch->AddRoot("relative"));
    EXPECT_FALSE(watch->AddRoot("/proc/self/status"));
}

}  // namespace
}  // namespace tolvane
