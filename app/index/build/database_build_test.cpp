#include "app/index/build/database_build.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>

#include "app/core/index_roots.h"
#include "app/index/build/fake_volume_device.h"
#include "app/index/table/file_record.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "app/index/build/test_tree.h"
#include "platform/deep_tree_test_util.h"
#include "platform/clock.h"
#include "platform/folder_stream.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

using testing::TempTree;

struct Row {
    int32_t id = -1;
    int32_t parent = -1;
    bool dir = false;
    int64_t size = 0;
    double time = 0;
    std::string name;
    std::string path;
};

// Stores records in a list, ids counting from 0; refuses the names it is told to.
class RecordingSink final : public IndexRecordSink {
  public:
    int32_t InsertRecord(const IndexRecord& r) override {
        const std::string name(r.name);
        if (refused.contains(name)) return -1;
        const int32_t id = static_cast<int32_t>(rows.size());
        rows.push_back(
            {id, r.parentId, r.isDirectory, r.size, r.time, name, std::string(r.fullPath)});
        return id;
    }
    const Row* Find(const std::string& path) const {
        for (const Row& r : rows)
            if (r.path == path) return &r;
        return nullptr;
    }
    std::vector<Row> rows;
    std::set<std::string> refused;
};

std::vector<Row> Build(const std::vector<std::string>& roots, std::set<std::string> refused = {},
                       int threads = 0, std::unique_ptr<VolumeDevice> device = nullptr,
                       std::vector<UnreadFolder>* unread = nullptr,
                       const std::vector<std::string>* mountPoints = nullptr,
                       int64_t walkLead = -1, bool oneWalk = false) {
    RecordingSink sink;
    sink.refused = std::move(refused);
    IndexBuildOptions options;
    if (mountPoints) options.mountPoints = *mountPoints;
    options.isAdministrator = device != nullptr;
    options.device = std::move(device);
    options.walkThreads = threads;
    if (walkLead >= 0) options.walkLeadEntries = walkLead;
    IndexBuildContext context(std::move(options));
    context.SetFileTable(sink);
    std::vector<std::u16string> roots16;
    for (const auto& r : roots)
        roots16.push_back(Utf8ToUtf16(r));
    context.SetIndexRoots(roots16);
    if (oneWalk) {
        context.IndexFolders(roots16);
    } else {
        for (const auto& r : roots16)
            context.IndexDrive(r);
    }
    if (unread) *unread = context.UnreadFolders();
    return sink.rows;
}

// "id parent dir size time|path" per line, so a build run in another process can be checked.
std::string Serialize(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << std::setprecision(17);
    for (const Row& r : rows)
        out << r.id << ' ' << r.parent << ' ' << r.dir << ' ' << r.size << ' ' << r.time << '|'
            << r.path << '\n';
    return out.str();
}
std::vector<Row> Parse(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Row r;
        const size_t bar = line.find('|');
        std::istringstream head(line.substr(0, bar));
        head >> r.id >> r.parent >> r.dir >> r.size >> r.time;
        r.path = line.substr(bar + 1);
        r.name = r.parent < 0 ? r.path : r.path.substr(r.path.rfind('/') + 1);
        rows.push_back(r);
    }
    return rows;
}

// The record time of the entry at `path` (not followed), as its lookup gives it.
double LookedUpTime(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    return RecordWriteTime(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec), true);
}

// The names of a folder in the order the file system lists them.
std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

TEST(DatabaseBuild, SmallDriveGetsTheIdsOfItsTree) {
    TempTree t;
    t.Folder("Windows");
    t.File("Windows/notepad.exe", 300);
    t.Folder("Temp");
    t.File("page.sys", 7);
    const std::string r = t.root();

    const auto rows = Build({r});
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::tuple<std::string, int32_t, bool, int64_t>> expected = {
        {r, -1, true, -1},
        {r + "/Windows", 0, true, -1},
        {r + "/Windows/notepad.exe", 1, false, 300},
        {r + "/Temp", 0, true, -1},
        {r + "/page.sys", 0, false, 7},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].path, std::get<0>(expected[i])) << i;
        EXPECT_EQ(rows[i].parent, std::get<1>(expected[i])) << i;
        EXPECT_EQ(rows[i].dir, std::get<2>(expected[i])) << i;
        EXPECT_EQ(rows[i].size, std::get<3>(expected[i])) << i;
        EXPECT_GT(rows[i].time, 40000.0) << i;  // a real date, after the year 2009
    }
    EXPECT_EQ(rows[0].name, r);  // a root's record is named by its path
    EXPECT_EQ(rows[2].name, "notepad.exe");

    // Below a folder whose record could not be written, entries hang from no parent.
    const auto refused = Build({r}, {"Windows"});
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_EQ(refused[1].path, r + "/Windows/notepad.exe");
    EXPECT_EQ(refused[1].parent, -1);
    EXPECT_EQ(refused[2].path, r + "/Temp");
    EXPECT_EQ(refused[2].parent, 0);
}

// Checks the order of ids below `folderId`: the subtree is one run of ids; first each
// subfolder with entries in UTF-16 order of its name, each followed by its subtree, then the
// other subfolders and then the files, both in listing order. Returns the subtree's size.
size_t CheckSubtree(const std::vector<Row>& rows, size_t folderId) {
    const Row& folder = rows[folderId];
    std::vector<std::string> full, emptyFolders, files;
    std::vector<std::u16string> fullNames;
    size_t next = folderId + 1;
    // Subfolders with contents come first, each followed by its own subtree.
    while (next < rows.size() && rows[next].parent == static_cast<int32_t>(folderId) &&
           rows[next].dir && next + 1 < rows.size() &&
           rows[next + 1].parent == static_cast<int32_t>(next)) {
        fullNames.push_back(Utf8ToUtf16(rows[next].name));
        next += 1 + CheckSubtree(rows, next);
    }
    EXPECT_TRUE(std::is_sorted(fullNames.begin(), fullNames.end())) << folder.path;
    while (next < rows.size() && rows[next].parent == static_cast<int32_t>(folderId) &&
           rows[next].dir)
        emptyFolders.push_back(rows[next++].name);
    while (next < rows.size() && rows[next].parent == static_cast<int32_t>(folderId) &&
           !rows[next].dir)
        files.push_back(rows[next++].name);
    // Both lists follow the listing order.
    std::vector<std::string> listed = ListingOrder(folder.path);
    for (const auto* list : {&emptyFolders, &files}) {
        std::vector<std::string> inListing;
        for (const auto& n : listed)
            if (std::find(list->begin(), list->end(), n) != list->end()) inListing.push_back(n);
        EXPECT_EQ(*list, inListing) << folder.path;
    }
    return next - folderId - 1;
}

class FixtureTree : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"with blank", "中文目录", "<目录>", "B", "a", "é", "😀", "ｆ",
                              "deep/er/still", "empty", ".hidden dir"})
            t.Folder(d);
        for (const char* f :
             {"with blank/a file.txt", "中文目录/文件.doc", "<目录>/<文件>", "<目录>/<父目录>",
              "<目录>/back\\slash", "B/x", "a/x", "é/x", "😀/x", "ｆ/x", "deep/er/still/leaf.TXT",
              ".hidden dir/.h", "star*.txt", "what?.txt", "<文件>", ".profile"})
            t.File(f, 10);
        t.File("sized.bin", 4096);
        t.Link("link to deep", "deep");
        t.Folder("locked/inner");
        t.File("locked/inner/gone.txt", 5);
        t.Folder("locked", 0000);  // cannot be listed
        t.Folder("blind");
        t.File("blind/a.txt", 99);
        t.File("blind/b.txt", 99);
        t.Folder("blind", 0644);  // listed, but its entries cannot be looked up
    }
    TempTree t;
};

TEST_F(FixtureTree, EveryNameIsIndexedOnceInTreeOrder) {
    const std::string r = t.root();
    std::vector<Row> rows = Parse(testing::RunUnprivileged([&] { return Serialize(Build({r})); }));
    ASSERT_FALSE(rows.empty());

    std::map<std::string, const Row*> byPath;
    for (const Row& row : rows) {
        EXPECT_TRUE(byPath.emplace(row.path, &row).second) << "twice: " << row.path;
        EXPECT_EQ(row.parent < 0 ? r
                                 : rows[static_cast<size_t>(row.parent)].path + "/" +
                                       row.path.substr(row.path.rfind('/') + 1),
                  row.path);
    }
    const std::vector<std::string> expectedPaths = {"",
                                                    "/with blank",
                                                    "/with blank/a file.txt",
                                                    "/中文目录",
                                                    "/中文目录/文件.doc",
                                                    "/<目录>",
                                                    "/<目录>/<文件>",
                                                    "/<目录>/<父目录>",
                                                    "/<目录>/back\\slash",
                                                    "/B",
                                                    "/B/x",
                                                    "/a",
                                                    "/a/x",
                                                    "/é",
                                                    "/é/x",
                                                    "/😀",
                                                    "/😀/x",
                                                    "/ｆ",
                                                    "/ｆ/x",
                                                    "/deep",
                                                    "/deep/er",
                                                    "/deep/er/still",
                                                    "/deep/er/still/leaf.TXT",
                                                    "/empty",
                                                    "/.hidden dir",
                                                    "/.hidden dir/.h",
                                                    "/star*.txt",
                                                    "/what?.txt",
                                                    "/<文件>",
                                                    "/.profile",
                                                    "/sized.bin",
                                                    "/link to deep",
                                                    "/locked",
                                                    "/blind",
                                                    "/blind/a.txt",
                                                    "/blind/b.txt"};
    EXPECT_EQ(rows.size(), expectedPaths.size());
    for (const auto& p : expectedPaths)
        EXPECT_TRUE(byPath.contains(r + p)) << "missing " << p;

    auto row = [&](const std::string& p) { return *byPath.at(r + p); };
    EXPECT_EQ(row("").id, 0);
    EXPECT_EQ(row("").parent, -1);
    EXPECT_EQ(CheckSubtree(rows, 0), rows.size() - 1);
    EXPECT_TRUE(row("/<目录>").dir);
    EXPECT_FALSE(row("/<文件>").dir);
    EXPECT_FALSE(row("/link to deep").dir);  // recorded, not followed
    EXPECT_EQ(row("/sized.bin").size, 4096);
    EXPECT_TRUE(row("/locked").dir);
    // Folders with entries come in UTF-16 order: the emoji (a surrogate pair) before "ｆ".
    EXPECT_LT(row("/B").id, row("/a").id);
    EXPECT_LT(row("/é").id, row("/😀").id);
    EXPECT_LT(row("/😀").id, row("/ｆ").id);
    // A failed lookup gives size 0 and time 0, however the file before it fared.
    for (const char* p : {"/blind/a.txt", "/blind/b.txt"}) {
        EXPECT_EQ(row(p).size, 0) << p;
        EXPECT_EQ(row(p).time, 0.0) << p;
    }
    EXPECT_GT(row("/sized.bin").time, 0.0);
    // A folder that could not be listed, or whose entries could not be looked up, has its own
    // time (its lookup in its parent worked) and the mark that has a comparison with the disk
    // list it again each time, until it can be read.
    for (const char* p : {"/locked", "/blind"}) {
        EXPECT_EQ(row(p).time, LookedUpTime(r + p)) << p;
        EXPECT_EQ(row(p).size, kUnconfirmedFolderSize) << p;
    }
    EXPECT_EQ(row("/deep").size, kFolderSize);
}

TEST_F(FixtureTree, FoldersThatCannotBeListedAreReported) {
    const std::string unread = testing::RunUnprivileged([&] {
        std::vector<UnreadFolder> folders;
        Build({t.root()}, {}, 0, nullptr, &folders);
        std::string text;
        for (const UnreadFolder& f : folders)
            text += f.path + ":" + std::to_string(f.error) + "\n";
        return text;
    });
    EXPECT_EQ(unread, t.Path("locked/") + ":" + std::to_string(EACCES) + "\n");
}

// A listing cut short by an error (a damaged folder block, no memory left) is not the folder's
// end: what it read is indexed, and the folder's record, with its own time, is marked
// unconfirmed, so that the next comparison with the disk reads it again. A root that could not be
// opened at all (no descriptor left) still gets its record, so marked, for that comparison to
// start from.
TEST(DatabaseBuild, AListingCutShortKeepsWhatItReadAndLeavesItsFolderUnconfirmed) {
    TempTree t;
    t.Folder("part/sub");
    t.Folder("whole");
    for (int i = 0; i < 6; ++i)
        t.File("part/f" + std::to_string(i), 1);
    t.File("part/sub/s", 1);
    t.File("whole/w", 1);
    struct Case {
        std::string folder;
        int64_t after;
        int error;
    };
    for (const Case& c : {Case{t.Path("part/"), 3, EIO}, Case{t.root() + "/", -1, EMFILE}}) {
        SetListingFaultForTests([&c](const std::string& path, int64_t read) {
            return path == c.folder && read == c.after ? c.error : 0;
        });
        std::vector<UnreadFolder> unread;
        const std::vector<Row> rows = Build({t.root()}, {}, 0, nullptr, &unread);
        SetListingFaultForTests(nullptr);
        ASSERT_EQ(unread.size(), 1u) << c.folder;
        EXPECT_EQ(unread[0].path, c.folder);
        EXPECT_EQ(unread[0].error, c.error);
        EXPECT_EQ(unread[0].partly, c.after > 0);
        RecordingSink index;
        index.rows = rows;
        if (c.after < 0) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].path, t.root());
            EXPECT_EQ(rows[0].time, LookedUpTime(t.root()));
            EXPECT_EQ(rows[0].size, kUnconfirmedFolderSize);
            continue;
        }
        const Row* part = index.Find(t.Path("part"));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->time, LookedUpTime(t.Path("part")));
        EXPECT_EQ(part->size, kUnconfirmedFolderSize);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const Row& r) { return r.parent == part->id; }),
                  c.after);
        ASSERT_NE(index.Find(t.Path("whole/w")), nullptr);
        EXPECT_GT(index.Find(t.Path("whole"))->time, 0.0);
        EXPECT_GT(index.Find(t.root())->time, 0.0);
        EXPECT_EQ(index.Find(t.Path("whole"))->size, kFolderSize);
        EXPECT_EQ(index.Find(t.root())->size, kFolderSize);
    }
}

// A mount point is a folder of its parent, never entered, even one that shows a part of the
// root's own file system (a bind mount): what it shows is indexed where it lies.
TEST(DatabaseBuild, MountPointsAreReportedButNotEntered) {
    TempTree t;
    t.Folder("data/sub");
    t.File("data/sub/f", 1);
    t.Folder("bound/sub");  // stands for a bind mount of "data"
    t.File("bound/sub/f", 1);
    const std::vector<std::string> mountPoints = {t.Path("bound")};
    std::set<std::string> paths;
    for (const Row& r : Build({t.root()}, {}, 0, nullptr, nullptr, &mountPoints))
        paths.insert(r.path);
    const std::set<std::string> expected = {t.root(), t.Path("data"), t.Path("data/sub"),
                                            t.Path("data/sub/f"), t.Path("bound")};
    EXPECT_EQ(paths, expected);
}

// The same with a real bind mount, made in a mount namespace of a child process of its own so
// that nobody else sees it: the folder is indexed once, and the bind mount is no root.
TEST(DatabaseBuild, AFolderReachedThroughABindMountIsIndexedOnce) {
    TempTree t;
    t.Folder("data/sub");
    t.File("data/sub/f", 1);
    t.Folder("bound");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string text;
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(t.Path("data").c_str(), t.Path("bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            text = "skip";
        } else {
            for (const Row& r : Build({t.root()}))
                text += r.path + "\n";
            for (const std::u16string& root : ListLogicalDrives())
                if (Utf16ToUtf8(root).starts_with(t.root())) text += "root " + Utf16ToUtf8(root);
        }
        const bool ok = write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (text == "skip") GTEST_SKIP() << "no private mount namespace here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, t.root() + "\n" + t.Path("data") + "\n" + t.Path("data/sub") + "\n" +
                        t.Path("data/sub/f") + "\n" + t.Path("bound") + "\n")
        << "the bound folder is a folder of its own, not entered, and no root";
}

// Names that are not UTF-8 stay apart and lead back to their files.
TEST(DatabaseBuild, NamesThatAreNotUtf8KeepEveryByte) {
    TempTree t;
    t.Folder("raw\x80-dir");
    t.File("raw\x80-dir/bad\xff", 1);
    t.File("raw\x80-dir/bad\xfe", 2);
    const std::vector<Row> rows = Build({t.root()});
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> paths;
    for (const Row& r : rows) {
        struct stat st {};
        EXPECT_EQ(lstat(r.path.c_str(), &st), 0) << r.path;
        paths.insert(r.path);
    }
    EXPECT_TRUE(paths.contains(t.Path("raw\x80-dir/bad\xff")));
    EXPECT_TRUE(paths.contains(t.Path("raw\x80-dir/bad\xfe")));
}

// The kernel takes paths of at most 4096 bytes in one call; the walk goes deeper.
TEST(DatabaseBuild, EntriesBelowPathsLongerThanTheKernelTakesAreIndexed) {
    TempTree t;
    const std::string name(200, 'n');
    constexpr int kDepth = 30;  // some 6000 bytes
    const int root = open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder = testing::MakeFolderChain(root, name, kDepth);
    close(root);
    ASSERT_GE(folder, 0);
    std::string path = t.root();
    for (int i = 0; i < kDepth; ++i)
        path += "/" + name;
    const int leaf = openat(folder, "leaf.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(write(leaf, "abc", 3), 3);
    close(leaf);
    close(folder);
    ASSERT_GT(path.size(), 4096u);

    std::vector<UnreadFolder> unread;
    const std::vector<Row> rows = Build({t.root()}, {}, 0, nullptr, &unread);
    testing::RemoveTreeAt(AT_FDCWD, (t.root() + "/" + name).c_str());
    EXPECT_TRUE(unread.empty());
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDepth + 2));
    const Row* found = nullptr;
    for (const Row& r : rows)
        if (r.path == path + "/leaf.txt") found = &r;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 3);
    EXPECT_GT(found->time, 0.0);
}

// A stop request (the program's exit) ends a walk of a large tree within a folder: what was
// not yet listed stays empty, and readers waiting for it go on at once.
TEST(DatabaseBuild, AStopRequestEndsTheWalkEarly) {
    TempTree t;
    for (const char* folder : {"a/a1/a2", "b/b1/b2", "c/c1/c2"})
        t.Folder(folder);
    t.File("a/a1/a2/f");
    std::stop_source stop;
    TreeWalkOptions options;
    options.threads = 2;
    options.prepare = [&](PathTreeFolder&) { stop.request_stop(); };
    options.stop = stop.get_token();
    PathTreeFolder root;
    {
        FolderTreeWalk walk(t.root(), root, options);
        walk.WaitListed(root);
        ASSERT_EQ(root.folders.size(), 3u);
        for (const auto& [name, child] : root.children) {
            walk.WaitListed(*child);
            EXPECT_FALSE(child->HasEntries()) << name;
        }
    }
}

// Records still made after the walk is over free the walk's entries into the pages of its
// ended threads, which nothing reuses: the build hands that memory back as it goes, not only
// once the root is done. (A root without subfolders is over once it is listed, before its
// first record.)
TEST(DatabaseBuild, FreedMemoryIsHandedBackWhileRecordsAreMadeAfterTheWalk) {
    TempTree t;
    constexpr int kFiles = 40000;
    for (int i = 0; i < kFiles; ++i)
        t.File("f" + std::to_string(i));
    RecordingSink sink;
    std::vector<size_t> madeAtRelease;
    IndexBuildOptions options;
    options.walkThreads = 2;
    options.releaseFreedMemory = [&] { madeAtRelease.push_back(sink.rows.size()); };
    IndexBuildContext context(std::move(options));
    context.SetFileTable(sink);
    context.SetIndexRoots({Utf8ToUtf16(t.root())});
    context.IndexDrive(Utf8ToUtf16(t.root()));
    ASSERT_EQ(sink.rows.size(), size_t{kFiles} + 1);
    ASSERT_GE(madeAtRelease.size(), 2u);
    EXPECT_LT(madeAtRelease.front(), sink.rows.size()) << "handed back while records were made";
    EXPECT_EQ(madeAtRelease.back(), sink.rows.size()) << "and once the root is done";
}

TEST_F(FixtureTree, ResultDoesNotDependOnTheNumberOfWalkers) {
    t.Folder("locked", 0755);
    const auto one = Serialize(Build({t.root()}, {}, 1));
    EXPECT_EQ(Serialize(Build({t.root()}, {}, 8)), one);
    // A walk held a single entry ahead of the records gives them all the same.
    for (const int threads : {1, 8})
        EXPECT_EQ(Serialize(Build({t.root()}, {}, threads, nullptr, nullptr, nullptr, 1)), one);
}

// Folders read in one walk give what each one's own walk gives, folder after folder in the order
// given, whatever the number of walkers or the lead: with folders side by side and one inside
// another (each read as a root), one missing, one empty, one that cannot be listed and one whose
// entries cannot be looked up, as a user who may not read them.
TEST_F(FixtureTree, FoldersReadInOneWalkGiveWhatEachOneAloneGives) {
    const std::vector<std::string> folders = {
        t.Path("deep"), t.Path("<目录>"), t.Path("missing"), t.Path("empty"), t.Path("locked"),
        t.Path("blind"), t.Path("deep/er"), t.root()};
    const std::string same = testing::RunUnprivileged([&] {
        const auto alone = Serialize(Build(folders));
        std::string text;
        for (const int threads : {1, 8}) {
            for (const int64_t lead : {int64_t{1}, int64_t{-1}}) {
                if (Serialize(Build(folders, {}, threads, nullptr, nullptr, nullptr, lead, true)) !=
                    alone)
                    text += std::to_string(threads) + " walkers, lead " + std::to_string(lead) +
                            " differ\n";
            }
        }
        return text.empty() && !alone.empty() ? std::string("same") : text;
    });
    EXPECT_EQ(same, "same");
}

TEST(DatabaseBuild, RootsDoNotInterleaveAndDoNotEnterEachOther) {
    TempTree t;
    t.Folder("outer/inner");  // "inner" is a root of its own
    t.File("outer/inner/i.txt");
    t.File("outer/o.txt");
    t.Folder("second");
    t.File("second/s.txt");
    const std::string outer = t.Path("outer"), inner = t.Path("outer/inner"),
                      second = t.Path("second");
    const auto rows = Build({outer, second + "/", inner});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].path, outer);
    EXPECT_EQ(rows[1].path, outer + "/o.txt");
    EXPECT_EQ(rows[2].path, second);
    EXPECT_EQ(rows[2].name, second);  // named without the final "/"
    EXPECT_EQ(rows[3].path, second + "/s.txt");
    EXPECT_EQ(rows[4].path, inner);
    EXPECT_EQ(rows[5].path, inner + "/i.txt");
    for (size_t i : {0, 2, 4})
        EXPECT_EQ(rows[i].parent, -1);

    // A root that does not exist leaves no record; an empty one is a folder record of its own,
    // which what is made in it later needs.
    t.Folder("void");
    const auto empty = Build({t.Path("missing"), t.Path("void")});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].path, t.Path("void"));
    EXPECT_TRUE(empty[0].dir);
    EXPECT_EQ(empty[0].parent, -1);
}

TEST(DatabaseBuild, RecordsGoIntoTheFileTable) {
    TempTree t;
    t.Folder("Windows");
    t.File("Windows/notepad.exe", 300);
    t.Folder("Temp");
    t.File("page.sys", 7);
    LoadOrCreateFileTable(u"", 1);  // empty, with the record schema
    {
        FileTableRecordSink sink(FileTable);
        IndexBuildContext context({.isAdministrator = false});
        context.SetFileTable(sink);
        context.IndexDrive(Utf8ToUtf16(t.root()));
    }
    ASSERT_EQ(GetRecordCount(), 5);
    const std::u16string names[] = {Utf8ToUtf16(t.root()), u"Windows", u"notepad.exe", u"Temp",
                                    u"page.sys"};
    const int32_t parents[] = {-1, 0, 1, 0, 0};
    const int64_t sizes[] = {-1, -1, 300, -1, 7};
    for (int32_t id = 0; id < 5; ++id) {
        EXPECT_EQ(GetRecordText(id), names[id]) << id;
        EXPECT_EQ(GetParentId(id), parents[id]) << id;
        EXPECT_EQ(GetRecordType(id) == kFolderType, sizes[id] == -1) << id;
        TableReadHold hold(FileTable.Lock());
        EXPECT_EQ(FileTable.Table().GetInt64(id, FileFieldIndex.文件大小), sizes[id]) << id;
        EXPECT_GT(FileTable.Table().GetDouble(id, FileFieldIndex.修改时间), 0.0) << id;
    }
    LoadOrCreateFileTable(u"", 1);
}

// The walk works out each record's hash, type, priority and letter masks on its own threads and
// joins path masks folder by folder: every record must hold what its name and path give.
TEST(DatabaseBuild, RecordFieldsAreWhatTheNameAndPathGive) {
    TempTree t;
    t.Folder("Docs 文档/Deep/AB12");
    t.File("Docs 文档/Report.DOCX", 5);
    t.File("Docs 文档/Deep/说明.md");
    t.File("Docs 文档/Deep/AB12/x\xff*?.TXT");
    t.File("Docs 文档/Deep/AB12/notes.txt");
    t.Folder("empty");
    t.File("z.tar.gz", 1);
    LoadOrCreateFileTable(u"", 1);
    {
        FileTableRecordSink sink(FileTable);
        IndexBuildContext context({.isAdministrator = false});
        context.SetFileTable(sink);
        context.IndexDrive(Utf8ToUtf16(t.root()));
    }
    ASSERT_EQ(GetRecordCount(), 10);
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    const FileFieldIndexes& f = FileFieldIndex;
    for (int32_t id = 0; id < table.SlotCount(); ++id) {
        const std::string path = RecordPathUtf8(id);
        SCOPED_TRACE(path);
        const FileRecordValues expected = ComputeFileRecord(
            1, table.GetText(id, f.名称), table.GetInt32(id, f.父索引),
            static_cast<int8_t>(table.GetInt32(id, f.文件类型)) == kFolderType ? 1 : 0, 0, 0,
            Utf8ToUtf16Lossless(path));
        EXPECT_EQ(table.GetInt32(id, f.名称哈希值), expected.nameHash);
        EXPECT_EQ(table.GetInt32(id, f.文件类型), expected.type);
        EXPECT_EQ(table.GetInt32(id, f.优先级), expected.priority);
        EXPECT_EQ(table.GetInt32(id, f.名称特征), expected.nameMask);
        EXPECT_EQ(table.GetInt32(id, f.路径特征), expected.pathMask);
    }
}

// A drive holding Windows/notepad.exe (300 bytes), the empty folder Temp and page.sys (7 bytes),
// and a volume table that lists them (references 10 to 13) and one more file, `extra`
// (reference 14), which the disk does not hold.
struct SmallDrive {
    explicit SmallDrive(std::u16string extra) {
        t.Folder("Windows");
        t.File("Windows/notepad.exe", 300);
        t.Folder("Temp");
        t.File("page.sys", 7);
        script.buffers.push_back(testing::Buffer(90, {{10, 5, 0x10, u"Windows"},
                                                      {11, 10, 0x20, u"notepad.exe"},
                                                      {12, 5, 0x10, u"Temp"},
                                                      {13, 5, 0x20, u"page.sys"},
                                                      {14, 5, 0x20, std::move(extra)}}));
    }
    TempTree t;
    testing::Script script;
};

TEST(DatabaseBuild, MasterFileTableEntriesBuildTheSameTree) {
    // The table knows a file the disk has lost meanwhile: it gets size 0 and time 0.
    SmallDrive drive(u"vanished.tmp");
    const std::string r = drive.t.root();
    auto rows = Build({r}, {}, 0, std::make_unique<testing::FakeDevice>(drive.script));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].path, r);
    EXPECT_EQ(rows[1].path, r + "/Windows");
    EXPECT_EQ(rows[2].path, r + "/Windows/notepad.exe");
    EXPECT_EQ(rows[2].parent, 1);
    EXPECT_EQ(rows[2].size, 300);
    EXPECT_EQ(rows[3].path, r + "/Temp");
    EXPECT_EQ(rows[3].parent, 0);
    std::map<std::string, Row> files{{rows[4].name, rows[4]}, {rows[5].name, rows[5]}};
    EXPECT_EQ(files["page.sys"].size, 7);
    EXPECT_GT(files["page.sys"].time, 0.0);
    EXPECT_EQ(files["vanished.tmp"].size, 0);
    EXPECT_EQ(files["vanished.tmp"].time, 0.0);

    // Names that cannot be entries of a folder are left out, and so is what lies below them.
    testing::Script odd;
    odd.buffers.push_back(testing::Buffer(90, {{10, 5, 0x10, u".."},
                                               {11, 10, 0x20, u"passwd"},
                                               {12, 5, 0x20, u"."},
                                               {13, 5, 0x20, u""},
                                               {14, 5, 0x20, u"a/b"},
                                               {15, 5, 0x20, std::u16string(u"x\0y", 3)},
                                               {16, 5, 0x20, u"page.sys"}}));
    rows = Build({r}, {}, 0, std::make_unique<testing::FakeDevice>(odd));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].path, r + "/page.sys");

    // When the table cannot be read, or its first read already fails, the root is walked.
    for (int queryFailsAt : {0, -1}) {
        testing::Script broken{.queryFailsAt = queryFailsAt};
        rows = Build({r}, {}, 0, std::make_unique<testing::FakeDevice>(broken));
        EXPECT_EQ(rows.size(), 5u) << queryFailsAt;
    }
}

// Where the table tells an entry's size and time, the record takes them and nothing is looked
// up: the disk here says otherwise for every entry the table knows. Folders keep size -1 but
// take their time, whether they have entries (made from their node) or not (from the list);
// an entry the table cannot tell is looked up on the disk as before.
TEST(DatabaseBuild, SizesAndTimesComeFromTheTableWhereItTellsThem) {
    SmallDrive drive(u"only-in-the-table.tmp");
    const std::string r = drive.t.root();
    const VolumeEntryStat windows{0, 1000000000, 0}, notepad{4242, 1100000000, 500000000},
        temp{0, 1200000000, 0}, table{99, -100000000, 250000000};
    drive.script.stats = {{10, windows}, {11, notepad}, {12, temp}, {14, table}};
    const auto rows = Build({r}, {}, 0, std::make_unique<testing::FakeDevice>(drive.script));
    ASSERT_EQ(rows.size(), 6u);

    const auto date = [](const VolumeEntryStat& s) {
        return TimeToAutomationDate(static_cast<time_t>(s.mtimeSeconds), s.mtimeNanoseconds);
    };
    struct Expected {
        std::string path;
        int64_t size;
        double time;
    };
    const Expected expected[] = {
        {r + "/Windows", -1, date(windows)},
        {r + "/Windows/notepad.exe", 4242, date(notepad)},
        {r + "/Temp", -1, date(temp)},
        {r + "/only-in-the-table.tmp", 99, date(table)},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.path == e.path; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->size, e.size);
        EXPECT_EQ(row->time, e.time);
    }
    const auto page = std::find_if(rows.begin(), rows.end(),
                                   [&](const Row& x) { return x.path == r + "/page.sys"; });
    ASSERT_NE(page, rows.end());
    EXPECT_EQ(page->size, 7);
    EXPECT_GT(page->time, 0.0);
}

}  // namespace
}  // namespace tolvane
