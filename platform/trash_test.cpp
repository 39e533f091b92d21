#include "platform/trash.h"

#include "platform/saved_environment_test_util.h"
#include "platform/unprivileged_test_util.h"
#include "util/temp_folder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A home data folder of its own ($XDG_DATA_HOME, restored afterwards) and the local time zone
// set to UTC.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
        fs::create_directories(root_ + "/docs");
    }
    std::string HomeTrash() const { return root_ + "/data/Trash"; }

    SavedEnvironment environment_{"XDG_DATA_HOME", "TZ", "PKEXEC_UID"};
    TempFolder folder_{"tolvane-trash"};
    const std::string root_ = folder_.path().string();
};

TEST_F(TrashTest, InfoRecordsThePathsBytesAndTheTime) {
    struct Case {
        std::string path;
        std::string recorded;
    };
    const Case cases[] = {
        {"/home/u/plain-name_1.0~!*'(2).txt", "/home/u/plain-name_1.0~!*'(2).txt"},
        {"/home/u/a b%c#d?&=+:@.txt", "/home/u/a%20b%25c%23d%3F%26%3D%2B%3A%40.txt"},
        {"/home/u/\xE4\xB8\xAD.txt", "/home/u/%E4%B8%AD.txt"},
        {"/home/u/bad_\xFF\x80.txt", "/home/u/bad_%FF%80.txt"},
        {"docs/line\nbreak", "docs/line%0Abreak"},  // relative to a mount's top folder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrashInfoText(c.path, 1700000000),
                  "[Trash Info]\nPath=" + c.recorded + "\nDeletionDate=2023-11-14T22:13:20\n");
    }
}

TEST_F(TrashTest, ItemsMoveIntoTheHomeTrashUnderFreeNames) {
    const std::string bad = root_ + "/docs/bad_\xFF.txt";
    Write(bad, "first");
    ASSERT_TRUE(MoveIntoTrash(bad));
    EXPECT_FALSE(Exists(bad));
    EXPECT_EQ(Read(HomeTrash() + "/files/bad_\xFF.txt"), "first");
    const std::string info = Read(HomeTrash() + "/info/bad_\xFF.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root_ + "/docs/bad_%FF.txt\nDeletionDate=", 0), 0u)
        << info;

    // The same name again, and a folder with what it holds.
    Write(bad, "second");
    ASSERT_TRUE(MoveIntoTrash(bad));
    EXPECT_EQ(Read(HomeTrash() + "/files/bad_\xFF.txt.2"), "second");
    EXPECT_TRUE(Exists(HomeTrash() + "/info/bad_\xFF.txt.2.trashinfo"));
    EXPECT_EQ(Read(HomeTrash() + "/files/bad_\xFF.txt"), "first");
    fs::create_directories(root_ + "/docs/folder/inner");
    Write(root_ + "/docs/folder/inner/x", "x");
    ASSERT_TRUE(MoveIntoTrash(root_ + "/docs/folder"));
    EXPECT_EQ(Read(HomeTrash() + "/files/folder/inner/x"), "x");

    // A name as long as names get: its info file's name must fit too. The trash name is cut
    // (on a character boundary); the info file keeps the whole original path.
    std::string longName = "a";
    while (longName.size() + 3 <= 255) longName += "\xE4\xB8\xAD";
    const std::string longPath = root_ + "/docs/" + longName;
    Write(longPath, "long");
    ASSERT_TRUE(MoveIntoTrash(longPath));
    EXPECT_FALSE(Exists(longPath));
    const std::string cut = longName.substr(0, 244);  // 255 - ".trashinfo", whole characters
    EXPECT_EQ(Read(HomeTrash() + "/files/" + cut), "long");
    EXPECT_NE(Read(HomeTrash() + "/info/" + cut + ".trashinfo").find("%E4%B8%AD\nDeletionDate="),
              std::string::npos);

    EXPECT_FALSE(MoveIntoTrash(root_ + "/docs/not there"));
    EXPECT_FALSE(MoveIntoTrash(""));
    EXPECT_FALSE(MoveIntoTrash("docs/relative"));
}

TEST_F(TrashTest, AnItemThatStaysSaysWhy) {
    int error = 0;
    EXPECT_FALSE(MoveIntoTrash(root_ + "/docs/not there", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(MoveIntoTrash("docs/relative", &error));
    EXPECT_EQ(error, EINVAL);
    Write(root_ + "/docs/goes", "x");
    EXPECT_TRUE(MoveIntoTrash(root_ + "/docs/goes", &error));
    EXPECT_EQ(error, 0);
}

// A folder the user may not change, a mount without a trash the user may have and a read-only
// file system, each on a file system of its own: a tmpfs in a mount namespace of a child process,
// so that nobody else sees it and it goes with the child.
TEST_F(TrashTest, TheSystemsCauseIsKept) {
    const std::string mounted = root_ + "/mnt";
    const std::string shared = root_ + "/shared";  // the unprivileged user's data folder
    fs::create_directories(mounted);
    fs::create_directories(shared);
    fs::create_directories(root_ + "/locked");
    Write(root_ + "/locked/item", "x");
    chmod(root_.c_str(), 0755);
    chmod((root_ + "/docs").c_str(), 0755);
    chmod(shared.c_str(), 0777);
    chmod((root_ + "/locked").c_str(), 0555);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string text;
        const auto unprivileged = [&shared](const std::string& item) {
            return testing::RunUnprivileged([&] {
                setenv("XDG_DATA_HOME", shared.c_str(), 1);
                int error = 0;
                MoveIntoTrash(item, &error);
                return std::to_string(error);
            });
        };
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mounted.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            text = "skip";
        } else {
            fs::create_directories(mounted + "/open");
            chmod((mounted + "/open").c_str(), 0777);
            Write(mounted + "/open/item", "x");
            text += "locked " + unprivileged(root_ + "/locked/item");
            text += ", no trash " + unprivileged(mounted + "/open/item");
            int error = 0;
            if (mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
                MoveIntoTrash(mounted + "/open/item", &error);
            text += ", read-only " + std::to_string(error);
        }
        const bool ok = write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    chmod((root_ + "/locked").c_str(), 0755);
    if (text == "skip") GTEST_SKIP() << "needs rights and a private mount namespace";
    EXPECT_EQ(text, "locked " + std::to_string(EACCES) + ", no trash " +
                        std::to_string(kNoTrashHere) + ", read-only " + std::to_string(EROFS));
    EXPECT_EQ(Read(root_ + "/locked/item"), "x");
}

TEST_F(TrashTest, WithRightsTheTrashStillBelongsToTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs rights";
    setenv("PKEXEC_UID", "65534", 1);
    const std::string item = root_ + "/docs/x.txt";
    Write(item, "x");
    ASSERT_TRUE(MoveIntoTrash(item));
    for (const std::string made : {"", "/files", "/info", "/info/x.txt.trashinfo"}) {
        struct stat st {};
        ASSERT_EQ(lstat((HomeTrash() + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 65534u) << made;
    }
}

TEST_F(TrashTest, NothingIsTakenFromAnotherFileSystem) {
    // A trash that is not on the item's file system would need a copy: the item stays, and no
    // info file is left behind.
    const std::string other = "/dev/shm";
    struct stat home {}, shm {};
    if (stat(root_.c_str(), &home) != 0 || stat(other.c_str(), &shm) != 0 ||
        home.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system to try";
    }
    char pattern[] = "/dev/shm/tolvane-trash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string item = folder + "/item.txt";
    Write(item, "stays");
    fs::create_directories(HomeTrash());
    EXPECT_FALSE(MoveIntoTrashFolder(item, HomeTrash(), item, 0));
    EXPECT_EQ(Read(item), "stays");
    EXPECT_TRUE(fs::is_empty(HomeTrash() + "/info"));

    // Through the whole path: the item goes to the trash at the top of its own mount, and its
    // info file names it relative to that top folder.
    const std::string topTrash = other + "/.Trash-" + std::to_string(getuid());
    const bool topTrashExisted = Exists(topTrash);
    ASSERT_TRUE(MoveIntoTrash(item));
    const std::string name = fs::path(folder).filename().string();
    std::string trashed;
    for (int n = 1; n < 100 && trashed.empty(); ++n) {
        const std::string candidate = n == 1 ? "item.txt" : "item.txt." + std::to_string(n);
        const std::string info = Read(topTrash + "/info/" + candidate + ".trashinfo");
        if (info.find("Path=" + name + "/item.txt\n") != std::string::npos) trashed = candidate;
    }
    ASSERT_FALSE(trashed.empty());
    EXPECT_EQ(Read(topTrash + "/files/" + trashed), "stays");
    fs::remove(topTrash + "/files/" + trashed);
    fs::remove(topTrash + "/info/" + trashed + ".trashinfo");
    if (!topTrashExisted) fs::remove_all(topTrash);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tolvane
