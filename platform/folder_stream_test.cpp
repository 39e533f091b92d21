// A listing that ends in an error is told from one that reached the folder's end, whoever lists:
// the stream itself, and the change backends' listing of a new folder tree.
#include "platform/folder_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs_watch.h"
#include "platform/fs_watch_scan.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

class FolderStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a/1", "a/2", "a/3", "a/4", "b/x"}) {
            fs::create_directories((root_ / name).parent_path());
            std::ofstream(root_ / name) << name;
        }
    }
    void TearDown() override { SetListingFaultForTests(nullptr); }

    // Every listing of the folder at `path` fails with `error` once `after` entries were handed
    // out (-1: at its opening).
    static void FailListing(const fs::path& path, int64_t after, int error) {
        SetListingFaultForTests([path = path.string(), after, error](const std::string& p,
                                                                     int64_t read) {
            return p == path && read == after ? error : 0;
        });
    }

    static dev_t Device(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_dev;
    }

    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    TempFolder own_{"tolvane-folderstream"};
    const fs::path root_ = own_.path();
};

TEST_F(FolderStreamTest, AListingCutShortSaysWhyKeepsWhatItReadAndIsSaidOncePerFolder) {
    FailListing(root_ / "a", 2, EIO);
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        FolderStream stream((root_ / "a").string(), false);
        ASSERT_TRUE(stream.IsOpen());
        int read = 0;
        while (stream.Next() != nullptr)
            ++read;
        EXPECT_EQ(read, 2);
        EXPECT_EQ(stream.Error(), EIO);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(said, "could not read the folder " + (root_ / "a").string() +
                              ": Input/output error"),
              1)
        << said;

    // The same folder listed in full reaches its end without an error.
    SetListingFaultForTests(nullptr);
    FolderStream whole((root_ / "a").string(), false);
    int read = 0;
    while (whole.Next() != nullptr)
        ++read;
    EXPECT_EQ(read, 4);
    EXPECT_EQ(whole.Error(), 0);
}

TEST_F(FolderStreamTest, AFolderNotOpenedSaysWhyUnlessItIsNotThere) {
    struct Case {
        const char* name;
        int error;
        bool said;
    };
    for (const Case& c : {Case{"b", EMFILE, true}, Case{"b2", ENFILE, true},
                          Case{"b3", ENOMEM, true}, Case{"missing", ENOENT, false}}) {
        const fs::path path = root_ / c.name;
        if (c.error != ENOENT) fs::create_directories(path);
        FailListing(path, -1, c.error == ENOENT ? 0 : c.error);
        ::testing::internal::CaptureStderr();
        FolderStream stream(path.string(), false);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(stream.IsOpen()) << c.name;
        EXPECT_EQ(stream.Next(), nullptr) << c.name;
        EXPECT_EQ(stream.Error(), c.error) << c.name;
        EXPECT_EQ(said.find(path.string()) != std::string::npos, c.said) << c.name << said;
    }
}

// A folder tree listed for a change backend: what a folder gave before its listing failed is
// reported, and the folder is then reported as not read in full (after its entries, so that the
// folder's record holds them when that is applied). A folder that could not be opened at all is
// reported the same way, its own addition already out.
TEST_F(FolderStreamTest, ATreeListingReportsTheFoldersItCouldNotReadInFull) {
    for (const int after : {1, -1}) {
        FailListing(root_ / "a", after, after < 0 ? EMFILE : EBADMSG);
        std::vector<FsChange> out;
        ::testing::internal::CaptureStderr();
        ScanFolderTree(root_.string(), 0, "", Device(root_), &out, {});
        ::testing::internal::GetCapturedStderr();
        std::vector<std::string> added;
        int unreadAt = -1;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].action == kFsAdded) added.push_back(out[i].path);
            if (out[i].action == kFsUnread) {
                EXPECT_EQ(out[i].path, "a");
                EXPECT_EQ(unreadAt, -1) << "said once";
                unreadAt = static_cast<int>(i);
            }
        }
        ASSERT_NE(unreadAt, -1) << after;
        const auto inA = std::count_if(added.begin(), added.end(),
                                       [](const std::string& p) { return p.starts_with("a/"); });
        EXPECT_EQ(inA, after < 0 ? 0 : after);
        for (size_t i = static_cast<size_t>(unreadAt); i < out.size(); ++i)
            EXPECT_FALSE(out[i].path.starts_with("a/")) << "after the folder's entries";
        EXPECT_NE(std::find(added.begin(), added.end(), "b/x"), added.end());
    }
}

// The inotify watch lists a folder moved in from outside: when that listing breaks off, what it
// read comes as additions and the folder as not read in full.
TEST_F(FolderStreamTest, AWatchSaysAFolderMovedInWasNotReadInFull) {
    std::string why;
    std::unique_ptr<FsWatchBackend> watch = CreateInotifyWatch(&why);
    if (!watch) GTEST_SKIP() << "no inotify here: " << why;
    const fs::path outside = own_.path().parent_path() / (own_.path().filename().string() + "-out");
    fs::create_directories(outside / "moved");
    for (const char* name : {"m1", "m2", "m3"})
        std::ofstream(outside / "moved" / name) << name;
    ASSERT_TRUE(watch->AddRoot(root_.string()));
    FailListing(root_ / "moved", 1, EIO);
    fs::rename(outside / "moved", root_ / "moved");
    fs::remove_all(outside);
    std::vector<FsChange> out;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100 && std::none_of(out.begin(), out.end(), [](const FsChange& c) {
                                  return c.action == kFsUnread;
                              });
         ++i) {
        ASSERT_TRUE(watch->Wait(100, out));
    }
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> seen;
    for (const FsChange& c : out)
        seen.push_back(std::to_string(c.action) + " " + c.path);
    const auto at = [&](const std::string& line) {
        return std::find(seen.begin(), seen.end(), line) - seen.begin();
    };
    ASSERT_LT(at(std::to_string(kFsUnread) + " moved"), static_cast<long>(seen.size()));
    EXPECT_LT(at(std::to_string(kFsAdded) + " moved"), at(std::to_string(kFsUnread) + " moved"));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const std::string& l) { return l.find("moved/m") != l.npos; }),
              1);
}

}  // namespace
}  // namespace tolvane
