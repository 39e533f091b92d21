#include "app/index/build/tree_walk.h"

#include <gtest/gtest.h>

#include <set>
#include <stop_token>
#include <string>

#include "app/index/build/test_tree.h"

namespace tolvane {
namespace {

using testing::TempTree;

// Five folders of eight folders of twelve files: much more than the small lead limit below.
constexpr int kTop = 5, kSub = 8, kFiles = 12;
constexpr int64_t kTotal = kTop + kTop * kSub + kTop * kSub * kFiles;
constexpr int64_t kLargestFolder = kFiles;
constexpr int64_t kLead = 30;

void MakeWideTree(const TempTree& t) {
    for (int d = 0; d < kTop; ++d) {
        for (int s = 0; s < kSub; ++s) {
            const std::string folder = "d" + std::to_string(d) + "/s" + std::to_string(s);
            t.Folder(folder);
            for (int f = 0; f < kFiles; ++f)
                t.File(folder + "/f" + std::to_string(f));
        }
    }
}

// Every path below `node` (listed), as a reader going through the tree in order sees it.
void ReadAll(FolderTreeWalk& walk, PathTreeFolder& node, std::set<std::string>& paths) {
    for (const auto& list : {node.folders, node.files})
        for (const PathTreeEntry& e : list)
            paths.insert(node.path + e.name);
    for (const auto& [name, child] : node.children) {
        walk.WaitListed(*child);
        ReadAll(walk, *child, paths);
    }
}

class LeadLimit : public ::testing::TestWithParam<int> {};

// A reader that has reached only the root finds the walk paused within its lead: the limit plus
// one folder per worker. Read in order, the lead never grows past that and one folder the
// reader waited for, and the reader sees every name.
TEST_P(LeadLimit, TheWalkStaysWithinItsLeadOfTheReader) {
    TempTree t;
    MakeWideTree(t);
    const int threads = GetParam();
    TreeWalkOptions options;
    options.threads = threads;
    options.leadEntries = kLead;
    PathTreeFolder root;
    std::set<std::string> paths;
    {
        FolderTreeWalk walk(t.root(), root, options);
        walk.WaitListed(root);
        walk.WaitPaused();
        EXPECT_LE(walk.LeadEntries(), kLead + threads * kLargestFolder);
        EXPECT_FALSE(walk.Over());
        ReadAll(walk, root, paths);
        EXPECT_TRUE(walk.Over());
        EXPECT_LE(walk.PeakLeadEntries(), kLead + (threads + 1) * kLargestFolder);
        EXPECT_EQ(walk.LeadEntries(), 0);
    }
    EXPECT_EQ(static_cast<int64_t>(paths.size()), kTotal);
    EXPECT_TRUE(paths.contains(t.Path("d4/s7/f11")));
}

// The folder a reader waits for is listed at once even when the walk is paused at its lead; a
// walk the reader leaves, or one that is stopped, then ends without the reader going on.
TEST_P(LeadLimit, AFolderBeyondTheLeadIsListedWhenTheReaderWaitsForIt) {
    TempTree t;
    MakeWideTree(t);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "left");
        std::stop_source source;
        TreeWalkOptions options;
        options.threads = GetParam();
        options.leadEntries = kLead;
        options.stop = source.get_token();
        PathTreeFolder root;
        FolderTreeWalk walk(t.root(), root, options);
        walk.WaitListed(root);
        walk.WaitPaused();
        PathTreeFolder* node = &root;
        for (const char* name : {"d4", "s7"}) {
            ASSERT_TRUE(node->children.contains(name));
            node = node->children.at(name).get();
            walk.WaitListed(*node);
        }
        EXPECT_EQ(node->files.size(), static_cast<size_t>(kFiles));
        if (stop) {
            source.request_stop();
            walk.WaitPaused();
            EXPECT_TRUE(walk.Over());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, LeadLimit, ::testing::Values(1, 3));

}  // namespace
}  // namespace tolvane
