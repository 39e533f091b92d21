#include "app/index/build/ntfs_volume_device.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/index/build/database_build.h"
#include "app/index/build/folder_listing.h"
#include "app/index/build/test_tree.h"
#include "app/index/build/usn_enumeration.h"
#include "platform/clock.h"
#include "platform/ntfs_format.h"
#include "platform/ntfs_test_support.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// A machine with the fixture image as the NTFS device /dev/ntfs1 mounted where `table` says,
// and nothing else that opens.
NtfsDeviceAccess FixtureAccess(const std::vector<uint8_t>* image, std::string table) {
    NtfsDeviceAccess access;
    access.read_mount_table = [table] { return table; };
    access.open_device = [image](const std::string& device) -> std::unique_ptr<NtfsSource> {
        if (device != "/dev/ntfs1") return nullptr;
        return std::make_unique<ntfs_test::ViewSource>(image);
    };
    return access;
}

struct Delivery {
    int32_t result = 0;
    std::vector<std::string> lines;  // "d|f FLAGS path", as the fixture list, sorted
};

Delivery Enumerate(const std::vector<uint8_t>& image, const std::string& table,
                   std::string_view root) {
    UsnVolumeReader reader(MakeNtfsVolumeDevice(FixtureAccess(&image, table)));
    Delivery run;
    reader.SetEntryHandler([&](std::u16string_view dir, std::u16string_view name, uint32_t attr,
                               uint64_t, uint64_t, const VolumeEntryStat*) {
        std::string path = Utf16ToUtf8(dir);
        if (path.back() != '/') path += '/';
        path += Utf16ToUtf8(name);
        std::string flags;
        if (attr & ntfs::kFileAttributeHidden) flags += 'h';
        if (attr & ntfs::kFileAttributeSystem) flags += 's';
        run.lines.push_back(std::string(attr & ntfs::kFileAttributeDirectory ? "d " : "f ") +
                            (flags.empty() ? "-" : flags) + " " + path);
        return 0;
    });
    run.result = reader.EnumerateUsnVolume(root);
    std::sort(run.lines.begin(), run.lines.end());
    return run;
}

class NtfsVolumeDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = ntfs_test::LoadFixtureImage();
        paths_ = ntfs_test::LoadFixturePaths();
        ASSERT_FALSE(image_.empty());
        ASSERT_FALSE(paths_.empty());
    }
    // The fixture list as seen below the mount point `root`.
    std::vector<std::string> Expected(const std::string& root) const {
        std::vector<std::string> lines;
        for (const std::string& line : paths_) {
            const size_t slash = line.find('/');
            lines.push_back(line.substr(0, slash) + (root == "/" ? "" : root) + line.substr(slash));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::vector<uint8_t> image_;
    std::vector<std::string> paths_;
};

// The enumeration of an NTFS root, over several enumeration buffers, delivers exactly the
// files and folders a walk of the mounted tree found when the image was made.
TEST_F(NtfsVolumeDeviceTest, NtfsRootDeliversTheMountedTree) {
    const std::string table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/ntfs1 /media/Win\\040Disk ntfs3 rw 0 0\n";
    for (std::string_view root : {"/media/Win Disk", "/media/Win Disk/"}) {
        SCOPED_TRACE(root);
        const Delivery run = Enumerate(image_, table, root);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.lines, Expected("/media/Win Disk"));
    }
    // Mounted as the file-system root: no doubled "/".
    const Delivery top = Enumerate(image_, "/dev/ntfs1 / fuseblk rw 0 0\n", "/");
    EXPECT_EQ(top.result, 1);
    EXPECT_EQ(top.lines, Expected("/"));
}

// Anything but a whole, readable NTFS volume gives 0 and delivers nothing, so the build walks.
TEST_F(NtfsVolumeDeviceTest, OtherRootsAndDamagedVolumesAreLeftToTheWalk) {
    std::vector<uint8_t> torn = image_;
    std::string error;
    auto volume = NtfsVolume::Open(std::make_unique<ntfs_test::ViewSource>(&image_), &error);
    ASSERT_TRUE(volume) << error;
    std::vector<NtfsEntry> entries;
    ASSERT_TRUE(volume->ReadEntries(&entries, &error)) << error;
    const uint64_t number = entries.front().file_reference & ntfs::kRecordNumberMask;
    const auto& first = volume->mft_runs().front();  // holds the low records
    const uint64_t at =
        uint64_t(first.lcn) * volume->cluster_size() + number * volume->record_size();
    torn[at + 510] ^= 0xFF;
    std::vector<uint8_t> truncated(image_.begin(), image_.begin() + image_.size() / 2);
    std::vector<uint8_t> not_ntfs = image_;
    not_ntfs[ntfs::kBootOemId] = 'X';

    struct Case {
        const char* what;
        const std::vector<uint8_t>* image;
        std::string table;
        const char* file_system;
    };
    const std::vector<Case> cases = {
        {"ext4 root", &image_, "/dev/sda1 /data ext4 rw 0 0\n", ""},
        {"not a mount point", &image_, "/dev/ntfs1 /data/inner ntfs3 rw 0 0\n", ""},
        {"fuseblk without the signature", &not_ntfs, "/dev/ntfs1 /data fuseblk rw 0 0\n", ""},
        {"device that does not open", &image_, "/dev/other /data ntfs3 rw 0 0\n", "NTFS"},
        {"torn record", &torn, "/dev/ntfs1 /data ntfs3 rw 0 0\n", "NTFS"},
        {"truncated volume", &truncated, "/dev/ntfs1 /data ntfs3 rw 0 0\n", "NTFS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = MakeNtfsVolumeDevice(FixtureAccess(c.image, c.table));
        EXPECT_EQ(device->FileSystemName("/data"), c.file_system);
        EXPECT_FALSE(device->Open("/data"));
        const Delivery run = Enumerate(*c.image, c.table, "/data");
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.lines.empty());
    }
}

// The device never answers a request for records it has already handed out, and a buffer too
// small for one record is refused rather than overrun.
TEST_F(NtfsVolumeDeviceTest, EnumerationContinuesAndStops) {
    auto device = MakeNtfsVolumeDevice(FixtureAccess(&image_, "/dev/ntfs1 /w ntfs3 rw 0 0\n"));
    auto volume = device->Open("/w");
    ASSERT_TRUE(volume);
    std::vector<uint8_t> buffer(kUsnEnumBufferSize);
    uint32_t returned = 0;
    MftEnumData request;
    int calls = 0;
    uint64_t last = 0;
    while (volume->EnumerateRecords(request, buffer, returned)) {
        ASSERT_GT(returned, kUsnEnumHeaderSize);
        ASSERT_LE(returned, buffer.size());
        uint64_t next = 0;
        std::memcpy(&next, buffer.data(), 8);
        ASSERT_GT(next, request.StartFileReferenceNumber);
        last = next;
        request.StartFileReferenceNumber = next;
        ++calls;
    }
    EXPECT_GT(calls, 1);
    EXPECT_GT(last, 0u);
    std::vector<uint8_t> tiny(kUsnEnumHeaderSize + 16);
    EXPECT_FALSE(volume->EnumerateRecords(MftEnumData{}, tiny, returned));
}

struct BuiltRow {
    int32_t parent;
    bool dir;
    int64_t size;
    double time;
    std::string path;
};

// The records of an index build of `root` alone.
std::vector<BuiltRow> BuildRoot(const std::string& root, bool administrator,
                                std::unique_ptr<VolumeDevice> device) {
    struct Sink final : IndexRecordSink {
        int32_t InsertRecord(const IndexRecord& r) override {
            rows.push_back({r.parentId, r.isDirectory, r.size, r.time, std::string(r.fullPath)});
            return static_cast<int32_t>(rows.size() - 1);
        }
        std::vector<BuiltRow> rows;
    };
    Sink sink;
    IndexBuildOptions options;
    options.isAdministrator = administrator;
    options.device = std::move(device);
    options.walkThreads = 1;
    IndexBuildContext context(std::move(options));
    context.SetFileTable(sink);
    context.SetIndexRoots({Utf8ToUtf16(root)});
    context.IndexDrive(Utf8ToUtf16(root));
    return sink.rows;
}

// The index build over an NTFS root takes its records from the table, not from a walk: the
// mounted folder here holds a single file of its own, while the records are the fixture's. Not
// being an administrator, or a damaged table, makes the build walk the folder instead.
TEST_F(NtfsVolumeDeviceTest, BuildOverAnNtfsRootReadsTheTable) {
    testing::TempTree t;
    t.File("only-in-the-folder.txt", 3);
    const std::string root = t.root();
    ASSERT_EQ(root.find_first_of(" \t\n\\"), std::string::npos);
    const std::string table = "/dev/ntfs1 " + root + " ntfs3 rw 0 0\n";
    const auto build = [&](const std::vector<uint8_t>& image, bool administrator) {
        return BuildRoot(root, administrator, MakeNtfsVolumeDevice(FixtureAccess(&image, table)));
    };

    const auto rows = build(image_, true);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].path, root);
    EXPECT_EQ(rows[0].parent, -1);
    std::vector<std::string> got;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        got.push_back(std::string(r.dir ? "d " : "f ") + r.path);
        // Every record hangs below the record of its folder.
        ASSERT_GE(r.parent, 0) << r.path;
        EXPECT_EQ(rows[r.parent].path, r.path.substr(0, r.path.rfind('/'))) << r.path;
    }
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected;
    for (const std::string& line : Expected(root))  // "d h /path" -> "d /path"
        expected.push_back(line.substr(0, 2) + line.substr(line.find('/')));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    std::vector<uint8_t> damaged = image_;
    damaged[ntfs::kBootClustersPerRecord] = 0;
    for (bool administrator : {false, true}) {
        const auto walked = build(administrator ? damaged : image_, administrator);
        ASSERT_EQ(walked.size(), 2u);
        EXPECT_EQ(walked[1].path, root + "/only-in-the-folder.txt");
    }
}

// The fixture image mounted read-only through ntfs-3g from a loop device, as a user's NTFS disk
// would be; unmounted and detached again at the end. Mounting needs root, losetup and ntfs-3g:
// where any of them is missing, `why` says what and the tests that need it skip.
class FixtureMount {
  public:
    explicit FixtureMount(const std::vector<uint8_t>& image) {
        if (geteuid() != 0) {
            why_ = "mounting needs root";
            return;
        }
        if (std::system("command -v ntfs-3g > /dev/null && command -v losetup > /dev/null") != 0) {
            why_ = "ntfs-3g or losetup is not installed";
            return;
        }
        const std::string file = folder_.Path("volume.img");
        std::FILE* out = std::fopen(file.c_str(), "wb");
        const bool written = out && std::fwrite(image.data(), 1, image.size(), out) == image.size();
        if (out) std::fclose(out);
        if (!written) {
            why_ = "cannot write the image";
            return;
        }
        std::FILE* loop = popen(("losetup -r -f --show " + file + " 2>/dev/null").c_str(), "r");
        char line[256] = {};
        if (loop && std::fgets(line, sizeof line, loop)) device_ = line;
        if (loop) pclose(loop);
        while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' '))
            device_.pop_back();
        if (device_.empty()) {
            why_ = "no loop device could be attached";
            return;
        }
        folder_.Folder("mnt");
        if (std::system(("ntfs-3g -o ro " + device_ + " " + Root() + " 2>/dev/null").c_str()) !=
            0) {
            why_ = "ntfs-3g could not mount " + device_;
            return;
        }
        mounted_ = true;
    }
    FixtureMount(const FixtureMount&) = delete;
    FixtureMount& operator=(const FixtureMount&) = delete;
    ~FixtureMount() {
        if (mounted_) std::system(("umount " + Root() + " 2>/dev/null").c_str());
        if (!device_.empty()) std::system(("losetup -d " + device_ + " 2>/dev/null").c_str());
    }

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string Root() const { return folder_.Path("mnt"); }

  private:
    testing::TempTree folder_;  // removed last, once nothing is mounted in it
    std::string device_;
    std::string why_;
    bool mounted_ = false;
};

// On the mounted fixture, the build that reads the table gives every record the size and time a
// stat through the mount shows (sparse, compressed, fragmented and hard-linked files included,
// links by their own stat), and the same records as a walk of the mount, but for the second
// name of the hard-linked file, which the table lists once.
TEST_F(NtfsVolumeDeviceTest, MountedVolumeRecordsMatchStatThroughTheMount) {
    FixtureMount mount(image_);
    if (!mount.ok()) GTEST_SKIP() << "cannot mount the fixture: " << mount.why();
    const std::string root = mount.Root();

    const std::vector<BuiltRow> read = BuildRoot(root, true, MakeNtfsVolumeDevice());
    ASSERT_GT(read.size(), 500u);
    std::map<std::string, const BuiltRow*> walked;
    const std::vector<BuiltRow> walk = BuildRoot(root, false, MakeNtfsVolumeDevice());
    for (const BuiltRow& r : walk)
        walked[r.path] = &r;

    for (const BuiltRow& r : read) {
        SCOPED_TRACE(r.path);
        ListedEntry stat;
        ASSERT_TRUE(LookUpEntry(r.path, stat));
        EXPECT_EQ(r.size, r.dir ? -1 : stat.size);
        EXPECT_EQ(r.time, TimeToAutomationDate(static_cast<time_t>(stat.mtimeSeconds),
                                               stat.mtimeNanoseconds));
        const auto it = walked.find(r.path);
        ASSERT_NE(it, walked.end());
        EXPECT_EQ(r.dir, it->second->dir);
        EXPECT_EQ(r.size, it->second->size);
        EXPECT_EQ(r.time, it->second->time);
        walked.erase(it);
    }
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked.begin()->first, root + "/Links/second name.txt");
}

}  // namespace
}  // namespace tolvane
