// Roots on file systems fanotify cannot mark (FUSE, btrfs subvolumes) beside one it can, and
// nested btrfs subvolumes below a root: made on loop images, so these tests need root, loop
// devices, the mkfs tools and FUSE drivers (scripts/deps.sh installs them), and skip without.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs_watch.h"
#include "platform/shared_resources_test_util.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Runs a shell command: whether it succeeded, and its output.
bool RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe))
        output += buf;
    return pclose(pipe) == 0;
}

// Runs a shell command; its output when it failed, "" when it succeeded.
std::string RunCommand(const std::string& command) {
    std::string output;
    if (RunCommand(command, output)) return "";
    return output.empty() ? "failed: " + command : output;
}

// A file-system image made by `make` (with IMG standing for the image) and mounted at `dir` by
// `mount` (IMG, DIR, and LOOP for a loop device of the image, as FUSE block file systems need);
// unmounted lazily, its loop device detached and the image removed with the object. why() says
// what failed.
class ImageMount {
  public:
    ImageMount(const fs::path& base, const std::string& name, const std::string& make,
               const std::string& mount)
        : image_(base / (name + ".img")), dir_(base / name) {
        if (geteuid() != 0) {
            why_ = "mounting a file system needs root";
            return;
        }
        fs::create_directories(dir_);
        const auto fill = [&](std::string command) {
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"IMG", "'" + image_.string() + "'"},
                  {"DIR", "'" + dir_.string() + "'"}}) {
                for (size_t at; (at = command.find(key)) != std::string::npos;)
                    command.replace(at, key.size(), value);
            }
            return command;
        };
        if (const std::string out = RunCommand("truncate -s 128M '" + image_.string() + "' && " + fill(make));
            !out.empty()) {
            why_ = "cannot make the image: " + out;
            return;
        }
        std::string command = fill(mount);
        if (command.find("LOOP") != std::string::npos) {
            if (!RunCommand("losetup -f --show '" + image_.string() + "'", loop_)) {
                why_ = "no loop device: " + loop_;
                loop_.clear();
                return;
            }
            if (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
            command.replace(command.find("LOOP"), 4, loop_);
        }
        if (const std::string out = RunCommand(command); !out.empty()) {
            why_ = "cannot mount the image here: " + out;
            return;
        }
        mounted_ = true;
    }
    ~ImageMount() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        // A loop device still held by its FUSE driver goes once the driver lets it go.
        if (!loop_.empty()) RunCommand("losetup -d " + loop_);
        std::error_code ec;
        fs::remove(image_, ec);
    }
    ImageMount(const ImageMount&) = delete;
    ImageMount& operator=(const ImageMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& dir() const { return dir_; }

  private:
    fs::path image_, dir_;
    std::string loop_;
    bool mounted_ = false;
    std::string why_;
};

class MixedWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mounts-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        fs::create_directories(base_ / "plain");
    }
    void TearDown() override {
        watch_.reset();
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // Collects changes until an addition of `rel` in root `root` came; all that came since the
    // watch was made, as "root:action:path".
    std::vector<std::string> CollectThrough(size_t root, const std::string& rel) {
        const std::string last = std::to_string(root) + ":" + std::to_string(kFsAdded) + ":" + rel;
        testing::WaitWhileWorking([&] {
            if (std::find(seen_.begin(), seen_.end(), last) != seen_.end()) return true;
            std::vector<FsChange> batch;
            EXPECT_TRUE(watch_->Wait(100, batch));
            for (const FsChange& c : batch)
                seen_.push_back(std::to_string(c.root) + ":" + std::to_string(c.action) + ":" + c.path);
            return false;
        });
        return seen_;
    }
    void NewWatch(std::unique_ptr<FsWatchBackend> watch) {
        watch_ = std::move(watch);
        seen_.clear();
    }

    fs::path base_;
    std::unique_ptr<FsWatchBackend> watch_;
    std::vector<std::string> seen_;
};

struct Kind {
    const char* name;
    const char* make;   // IMG: the image
    const char* mount;  // IMG, DIR: the image and where it goes
};

// Each root gets the watch it can have: the plain folder fanotify, the mount fanotify cannot mark
// inotify, given at the start or added later (a file system mounted while the program runs);
// the changes of both come, each under its own root, and the notes say how and why.
TEST_F(MixedWatchTest, RootsFanotifyCannotMarkAreWatchedWithInotifyBesideTheOthers) {
    if (!CreateFanotifyWatch()) GTEST_SKIP() << "fanotify is not available here";
    const Kind kinds[] = {
        {"btrfs-subvolume",
         "mkfs.btrfs -q IMG && mkdir -p DIR && mount -o loop IMG DIR && btrfs -q subvolume create "
         "DIR/sub && umount DIR",
         "mount -o loop,subvol=sub IMG DIR"},
        {"fat-fuse", "mkfs.vfat IMG >/dev/null", "fusefat -o rw+ IMG DIR"},
        {"exfat-fuse", "mkfs.exfat IMG >/dev/null", "mount.exfat-fuse LOOP DIR"},
        {"ntfs-3g", "mkntfs -F -Q IMG >/dev/null", "ntfs-3g LOOP DIR"},
    };
    int ran = 0;
    std::string skipped;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ImageMount disk(base_, kind.name, kind.make, kind.mount);
        if (!disk.mounted()) {
            skipped += std::string(kind.name) + ": " + disk.why() + "\n";
            continue;
        }
        ++ran;
        for (const bool later : {false, true}) {
            SCOPED_TRACE(later ? "added later" : "given at the start");
            std::vector<std::string> roots{(base_ / "plain").string()};
            if (!later) roots.push_back(disk.dir().string());
            NewWatch(CreateFsWatch(true, roots));
            ASSERT_NE(watch_, nullptr);
            if (later) {
                ASSERT_TRUE(watch_->AddRoot(disk.dir().string()));
            }
            const std::vector<RootWatchNote> notes = watch_->TakeRootNotes();
            ASSERT_EQ(notes.size(), 2u);
            EXPECT_EQ(notes[0].how, "fanotify");
            EXPECT_EQ(notes[1].how, "inotify");
            EXPECT_NE(notes[1].why.find("fanotify cannot mark it"), std::string::npos)
                << notes[1].why;
            const std::string name = std::string(kind.name) + (later ? "-b" : "-a");
            { std::ofstream(disk.dir() / (name + "-on-mount")) << "x"; }
            { std::ofstream(base_ / "plain" / (name + "-plain")) << "x"; }
            CollectThrough(0, name + "-plain");
            const std::vector<std::string> seen = CollectThrough(1, name + "-on-mount");
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "0:1:" + name + "-plain"), 1)
                << ::testing::PrintToString(seen);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "1:1:" + name + "-on-mount"), 1);
            watch_.reset();
        }
    }
    if (ran == 0) GTEST_SKIP() << skipped;
    if (!skipped.empty()) std::fprintf(stderr, "not tried:\n%s", skipped.c_str());
}

// Nested btrfs subvolumes and snapshots are never entered by a walk of a root (as find -xdev):
// neither backend reports what happens inside one, whether it was there at the start or made
// while watched, nor a folder moved in from one; the subvolume's own folder is an entry of its
// parent like any folder.
TEST_F(MixedWatchTest, NestedSubvolumesAreNotFollowed) {
    ImageMount disk(base_, "btrfs", "mkfs.btrfs -q IMG", "mount -o loop IMG DIR");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path top = disk.dir();
    for (const bool privileged : {false, true}) {
        SCOPED_TRACE(privileged ? "fanotify" : "inotify");
        const std::string round = privileged ? "2" : "1";
        const fs::path old = top / ("old" + round);
        const fs::path made = top / ("made" + round);
        ASSERT_EQ(RunCommand("btrfs -q subvolume create '" + old.string() + "'"), "");
        fs::create_directories(old / "d");
        NewWatch(CreateFsWatch(privileged, {top.string()}));
        ASSERT_NE(watch_, nullptr);
        const std::vector<RootWatchNote> notes = watch_->TakeRootNotes();
        ASSERT_EQ(notes.size(), 1u);
        ASSERT_EQ(notes[0].how, privileged ? "fanotify" : "inotify") << notes[0].why;
        ASSERT_EQ(RunCommand("btrfs -q subvolume create '" + made.string() + "'"), "");
        { std::ofstream(old / "d" / "inside") << "x"; }
        fs::create_directory(old / "e");
        { std::ofstream(made / "inside") << "x"; }
        fs::create_directory(made / "f");
        ASSERT_EQ(RunCommand("btrfs -q subvolume snapshot '" + old.string() + "' '" +
                      (top / ("snap" + round)).string() + "'"),
                  "");
        { std::ofstream(top / ("last" + round)) << "x"; }
        const std::vector<std::string> seen = CollectThrough(0, "last" + round);
        EXPECT_NE(std::find(seen.begin(), seen.end(), "0:1:made" + round), seen.end());
        for (const std::string& s : seen) {
            EXPECT_EQ(s.find('/'), std::string::npos) << "inside a nested subvolume: " << s;
        }
        watch_.reset();
    }
}

}  // namespace
}  // namespace tolvane
