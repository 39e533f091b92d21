#include "app/ui/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/index/build/test_tree.h"
#include "platform/saved_environment_test_util.h"
#include "platform/text_codec.h"
#include "tabledb/mem_table.h"

namespace tolvane {
namespace {

TEST(AutoStartTest, TheProgramPathIsQuotedForTheExecLine) {
    struct Case {
        const char* path;
        const char* exec;  // as written in the file
    };
    for (const Case& c : {
             Case{"/usr/bin/Tolvane", R"("/usr/bin/Tolvane")"},
             Case{"/opt/My Apps/Tolvane", R"("/opt/My Apps/Tolvane")"},
             // " ` $ \ are escaped inside the quotes, then every backslash is doubled by the
             // file's string rule; a percent sign is doubled.
             Case{R"(/a"b/T)", R"("/a\\"b/T")"},
             Case{"/a$HOME`id`/T", R"("/a\\$HOME\\`id\\`/T")"},
             Case{R"(/a\b/T)", R"("/a\\\\b/T")"},
             Case{"/100%/T", R"("/100%%/T")"},
         }) {
        EXPECT_EQ(QuoteExecArgument(c.path), c.exec) << c.path;
    }
    const std::string entry = AutoStartEntryText("/opt/My Apps/Tolvane", u"-zqd=true");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/My Apps/Tolvane\" -zqd=true\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
}

TEST(SingleInstanceTest, TheLockIsTakenOnce) {
    testing::TempTree tree;
    const std::string path = tree.Path("Tolvane.lock");
    EXPECT_EQ(AcquireSingleInstance(path), InstanceLock::Acquired);
    // A second taker, here through a second open of the file, finds it held.
    EXPECT_EQ(AcquireSingleInstance(path), InstanceLock::HeldElsewhere);
    EXPECT_EQ(AcquireSingleInstance(tree.Path("other.lock")), InstanceLock::Acquired);
}

TEST(SingleInstanceTest, APlantedLinkIsNotFollowed) {
    testing::TempTree tree;
    tree.File("target");
    tree.Link("Tolvane.lock", tree.Path("target"));
    EXPECT_EQ(AcquireSingleInstance(tree.Path("Tolvane.lock")), InstanceLock::Unavailable);
    EXPECT_EQ(AcquireSingleInstance(tree.Path("missing/Tolvane.lock")), InstanceLock::Unavailable);
}

TEST(SingleInstanceTest, ASecondStartFindsTheLockWhereverTheRuntimeFolderFails) {
    // Where the runtime folder cannot hold the lock, the private folder does; either way a
    // second taker finds it held, and nothing is made in a folder others may write in.
    struct Case {
        const char* name;
        std::function<void(const testing::TempTree&)> prepare;  // sets XDG_RUNTIME_DIR
        bool inRuntimeFolder;
    };
    const auto runtimeAt = [](const testing::TempTree& tree, const char* folder) {
        setenv("XDG_RUNTIME_DIR", tree.Path(folder).c_str(), 1);
    };
    const std::vector<Case> cases = {
        {"a private runtime folder", [&](auto& t) {
             t.Folder("run", 0700);
             runtimeAt(t, "run");
         },
         true},
        {"no runtime folder", [](auto&) { unsetenv("XDG_RUNTIME_DIR"); }, false},
        {"a relative one", [](auto&) { setenv("XDG_RUNTIME_DIR", "run", 1); }, false},
        {"a missing one", [&](auto& t) { runtimeAt(t, "missing"); }, false},
        {"a file", [&](auto& t) {
             t.File("run");
             runtimeAt(t, "run");
         }, false},
        {"one others may write in",
         [&](auto& t) {
             t.Folder("run", 0777);
             runtimeAt(t, "run");
         }, false},
        {"a planted link as its lock file",
         [&](auto& t) {
             t.Folder("run", 0700);
             t.File("target");
             t.Link("run/Tolvane.lock", t.Path("target"));
             runtimeAt(t, "run");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedEnvironment environment{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
        testing::TempTree tree;
        setenv("HOME", tree.Path("home").c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
        c.prepare(tree);
        ASSERT_EQ(TakeSingleInstanceLock(), InstanceLock::Acquired);
        EXPECT_EQ(TakeSingleInstanceLock(), InstanceLock::HeldElsewhere);
        const std::string privateFolder = tree.Path("home/.cache/Tolvane");
        struct stat info {};
        if (c.inRuntimeFolder) {
            EXPECT_TRUE(std::filesystem::is_regular_file(tree.Path("run/Tolvane.lock")));
            EXPECT_FALSE(std::filesystem::exists(privateFolder));
        } else {
            ASSERT_EQ(lstat((privateFolder + "/Tolvane.lock").c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            ASSERT_EQ(lstat(privateFolder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
}

TEST(SingleInstanceTest, WithoutAPrivatePlaceTheLockIsNotTaken) {
    SavedEnvironment environment{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
    unsetenv("XDG_RUNTIME_DIR");
    testing::TempTree tree;
    setenv("XDG_CACHE_HOME", tree.Path("cache").c_str(), 1);
    // A private folder that others may write in, then one that is a link: never used.
    tree.Folder("cache/Tolvane", 0775);
    std::string why;
    EXPECT_EQ(TakeSingleInstanceLock(&why), InstanceLock::Unavailable);
    EXPECT_NE(why.find(tree.Path("cache/Tolvane") + " may be written by other users"),
              std::string::npos)
        << why;
    std::filesystem::remove(tree.Path("cache/Tolvane"));
    tree.Folder("elsewhere", 0700);
    tree.Link("cache/Tolvane", tree.Path("elsewhere"));
    EXPECT_EQ(TakeSingleInstanceLock(&why), InstanceLock::Unavailable);
    EXPECT_NE(why.find("is not a folder"), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(tree.Path("elsewhere/Tolvane.lock")));
    if (geteuid() == 0) {
        // A folder of another user, though private, is not this user's.
        std::filesystem::remove(tree.Path("cache/Tolvane"));
        tree.Folder("cache/Tolvane", 0700);
        ASSERT_EQ(chown(tree.Path("cache/Tolvane").c_str(), 65534, 65534), 0);
        EXPECT_EQ(TakeSingleInstanceLock(&why), InstanceLock::Unavailable);
        EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    }
}

// The lock beside the database holds whatever the environment says about the runtime folder:
// a second taker of the same database finds it held; a name taken by something else is no lock;
// a folder that takes no file takes no database either.
TEST(DatabaseLockTest, OneProgramPerDatabase) {
    testing::TempTree tree;
    const std::string database = tree.Path("lunq_1.0.db");
    std::string why;
    ASSERT_EQ(TakeDatabaseLock(database, &why), InstanceLock::Acquired) << why;
    EXPECT_EQ(why, "");
    EXPECT_EQ(TakeDatabaseLock(database, &why), InstanceLock::HeldElsewhere);
    EXPECT_EQ(TakeDatabaseLock(tree.Path("other.db"), &why), InstanceLock::Acquired);

    ASSERT_EQ(mkfifo(tree.Path("fifo.db.lock").c_str(), 0600), 0);
    EXPECT_EQ(TakeDatabaseLock(tree.Path("fifo.db"), &why), InstanceLock::Unavailable);
    EXPECT_NE(why.find("fifo.db.lock"), std::string::npos) << why;
    tree.File("target");
    tree.Link("linked.db.lock", tree.Path("target"));
    EXPECT_EQ(TakeDatabaseLock(tree.Path("linked.db"), &why), InstanceLock::Unavailable);

    // A lock file there that cannot be opened (root opens any): no lock, so no start.
    if (geteuid() != 0) {
        tree.File("closed.db.lock");
        ASSERT_EQ(chmod(tree.Path("closed.db.lock").c_str(), 0), 0);
        EXPECT_EQ(TakeDatabaseLock(tree.Path("closed.db"), &why), InstanceLock::Unavailable);
    }

    why.clear();
    EXPECT_EQ(TakeDatabaseLock(tree.Path("missing/lunq_1.0.db"), &why), InstanceLock::Acquired);
    EXPECT_NE(why.find("cannot be written there either"), std::string::npos) << why;
}

// The lock stays tied to the database the program writes: a lock file removed, or the data
// folder moved away, while the program runs is taken again by the next save where nobody holds
// it, and where another start took it meanwhile the save is refused and writes nothing.
TEST(DatabaseLockTest, ASaveWritesOnlyWhereItsLockStillHolds) {
    testing::TempTree tree;
    const std::string folder = tree.Path("data");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string database = folder + "/lunq_1.0.db";
    const std::string lockFile = database + ".lock";
    std::string why;
    ASSERT_EQ(TakeDatabaseLock(database, &why), InstanceLock::Acquired) << why;
    const auto lockedByUs = [&lockFile] {
        const int probe = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0;
        if (probe >= 0) close(probe);
        return held;
    };
    MemTable table;
    int cause = 0;
    ASSERT_EQ(table.SaveFile(Utf8ToUtf16(database), &cause), 1) << std::strerror(cause);

    ASSERT_EQ(unlink(lockFile.c_str()), 0);
    EXPECT_EQ(table.SaveFile(Utf8ToUtf16(database), &cause), 1) << std::strerror(cause);
    EXPECT_TRUE(lockedByUs());

    // The folder moved away, and another start made a new one and holds its lock.
    ASSERT_EQ(rename(folder.c_str(), (folder + "-moved").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const int other = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(table.SaveFile(Utf8ToUtf16(database), &cause), 0);
    EXPECT_EQ(cause, EBUSY);
    EXPECT_FALSE(std::filesystem::exists(database));
    // Once that start has ended, the lock is this program's again.
    close(other);
    EXPECT_EQ(table.SaveFile(Utf8ToUtf16(database), &cause), 1) << std::strerror(cause);
    EXPECT_TRUE(lockedByUs());
    // Other tables' saves are not the lock's business.
    EXPECT_EQ(table.SaveFile(Utf8ToUtf16(tree.Path("elsewhere.db")), &cause), 1);
}

// A lock file that refuses writing with EPERM (the immutable attribute) still locks, as a
// read-only one does.
TEST(DatabaseLockTest, AnImmutableLockFileStillLocks) {
    testing::TempTree tree;
    const std::string database = tree.Path("lunq_1.0.db");
    const std::string lockFile = database + ".lock";
    tree.File("lunq_1.0.db.lock");
    const int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!set) {
        close(fd);
        GTEST_SKIP() << "the immutable attribute cannot be set here: " << std::strerror(errno);
    }
    std::string why;
    const InstanceLock first = TakeDatabaseLock(database, &why);
    const int held = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = held >= 0 && flock(held, LOCK_EX | LOCK_NB) != 0;
    if (held >= 0) close(held);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_EQ(first, InstanceLock::Acquired);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(locked);
}

// Started with rights on a user's behalf, the program waits for the instance that asked for it,
// which ends once it has started; any other start finds the lock held at once.
TEST(DatabaseLockTest, TheProgramStartedWithRightsWaitsForTheOneThatAskedForIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as a start through pkexec has";
    SavedEnvironment environment{"PKEXEC_UID"};
    testing::TempTree tree;
    const std::string database = tree.Path("lunq_1.0.db");
    const int held = open((database + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    unsetenv("PKEXEC_UID");
    EXPECT_EQ(TakeDatabaseLock(database, nullptr, std::chrono::minutes(1)),
              InstanceLock::HeldElsewhere);
    setenv("PKEXEC_UID", "65534", 1);
    // The instance that asked ends a moment later.
    std::thread ending([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(held);
    });
    EXPECT_EQ(TakeDatabaseLock(database, nullptr, std::chrono::minutes(1)), InstanceLock::Acquired);
    ending.join();
    // Left to that user, whose own starts open it.
    struct stat info {};
    ASSERT_EQ(stat((database + ".lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
}

}  // namespace
}  // namespace tolvane
