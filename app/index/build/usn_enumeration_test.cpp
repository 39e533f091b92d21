/*
 * Checks UsnVolumeReader against a scripted fake device. Each test fills a Script with enumeration
 * buffers, stats and failure switches, then runs Enumerate. It compares the delivered entries, the
 * requests the reader made and the open and close counts with what the reader should give.
 * Deliveries are keyed by name, so entries in one run carry distinct names and a name delivered
 * twice fails the test. BuildUsnPath is also tested on its own, on a map built by hand.
 */
#include "app/index/build/usn_enumeration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "app/index/build/fake_volume_device.h"

namespace tolvane {
namespace {

using namespace testing;

struct Delivered {
    std::u16string directory;
    uint32_t attributes;
    uint64_t parent;
    std::optional<VolumeEntryStat> stat;
};

// Runs the reader over the script; returns its result and what it delivered, keyed by name.
int32_t Enumerate(Script& s, std::map<std::u16string, Delivered>& out,
                  std::string_view root = "/mnt/c") {
    UsnVolumeReader reader(std::make_unique<FakeDevice>(s));
    reader.SetEntryHandler([&](std::u16string_view dir, std::u16string_view name, uint32_t attr,
                               uint64_t, uint64_t parent, const VolumeEntryStat* stat) {
        EXPECT_FALSE(out.contains(std::u16string(name))) << "delivered twice";
        out[std::u16string(name)] = {std::u16string(dir), attr, parent,
                                     stat ? std::optional(*stat) : std::nullopt};
        // The handler's result is not passed on: EnumerateUsnVolume still returns 1 once every
        // entry is delivered.
        return 7;
    });
    return reader.EnumerateUsnVolume(root);
}

// Parent reference of top-level entries. Most scripts enumerate no record for it, so the walk up
// ends there and such an entry gets the bare root text.
constexpr uint64_t kRoot = 5;

TEST(UsnEnumeration, DeliversEveryEntryWithItsFolderPathAcrossBuffers) {
    const std::u16string longName(255, u'长');
    Script s;
    s.buffers.push_back(Buffer(
        40, {{30, 20, 0x20, u"b.txt"}, {10, kRoot, 0x10, u"A"}, {11, kRoot, 0x20, u"top.sys"}}));
    s.buffers.push_back(Buffer(90, {{20, 10, 0x10, u"B"},
                                    {50, 777, 0x20, u"orphan"},
                                    {60, 20, 0x20, longName},
                                    {11, kRoot, 0x22, u"top.sys"}}));  // same reference again
    std::map<std::u16string, Delivered> got;
    ASSERT_EQ(Enumerate(s, got), 1);

    // There are six distinct references: the second top.sys record replaces the first in the map,
    // so it is delivered once.
    EXPECT_EQ(got.size(), 6u);
    EXPECT_EQ(got[u"A"].directory, u"/mnt/c/");
    EXPECT_EQ(got[u"A"].attributes, 0x10u);
    // A folder below the root ends without a final slash, unlike the root text: folder 10 gives
    // "/mnt/c/A".
    EXPECT_EQ(got[u"B"].directory, u"/mnt/c/A");
    EXPECT_EQ(got[u"b.txt"].directory, u"/mnt/c/A/B");
    EXPECT_EQ(got[u"b.txt"].parent, 20u);
    EXPECT_EQ(got[u"orphan"].directory, u"/mnt/c/");    // its parent was never enumerated
    EXPECT_EQ(got[longName].directory, u"/mnt/c/A/B");  // names are taken by length, whole
    EXPECT_EQ(got[u"top.sys"].attributes, 0x22u);       // the later record wins

    // Each call continues from the reference the previous buffer named, up to the journal's
    // next USN; the volume is closed again.
    ASSERT_EQ(s.requests.size(), 3u);
    EXPECT_EQ(s.requests[0], (MftEnumData{0, 0, 4242}));
    EXPECT_EQ(s.requests[1].StartFileReferenceNumber, 40u);
    // The third call, past the last buffer, fails; the reader takes that as the table's end, so
    // the result is still 1.
    EXPECT_EQ(s.requests[2].StartFileReferenceNumber, 90u);
    EXPECT_EQ(s.closed, s.opened);
}

// Each entry carries the size and time the device could tell for it, and no stat where the
// device could not.
TEST(UsnEnumeration, DeliversTheStatTheDeviceTells) {
    Script s;
    s.buffers.push_back(Buffer(
        40, {{10, kRoot, 0x10, u"A"}, {11, 10, 0x20, u"known"}, {12, 10, 0x20, u"unknown"}}));
    const VolumeEntryStat folder{0, 1700000000, 5}, file{12345, -86400, 999999900};
    s.stats = {{10, folder}, {11, file}, {99, file}};
    std::map<std::u16string, Delivered> got;
    ASSERT_EQ(Enumerate(s, got), 1);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[u"A"].stat, folder);
    EXPECT_EQ(got[u"known"].stat, file);
    // Reference 12 has no stat in the script, so the handler gets null; the stat for 99 belongs to
    // no enumerated record.
    EXPECT_EQ(got[u"unknown"].stat, std::nullopt);
}

TEST(UsnEnumeration, RootGivenWithFinalSlashIsNotDoubled) {
    Script s;
    s.buffers.push_back(Buffer(9, {{10, kRoot, 0x10, u"A"}, {12, 10, 0, u"f"}}));
    std::map<std::u16string, Delivered> got;
    // The root already ends in "/", so nothing is added: A's folder is "/" and f's is "/A".
    ASSERT_EQ(Enumerate(s, got, "/"), 1);
    EXPECT_EQ(got[u"A"].directory, u"/");
    EXPECT_EQ(got[u"f"].directory, u"/A");
}

TEST(UsnEnumeration, FailuresDeliverNothing) {
    const auto records = Buffer(40, {{10, kRoot, 0x10, u"A"}, {20, 10, 0, u"f"}});
    struct Case {
        const char* what;
        Script script;
        int32_t result;
    };
    Case cases[] = {
        {"not NTFS", {.fileSystem = "vfat"}, 0},
        {"volume cannot be opened", {.openFails = true}, 0},
        {"journal cannot be created", {.createFails = true}, 0},
        {"journal query before the loop", {.queryFailsAt = 0}, 0},
        {"journal lost inside the loop", {.queryFailsAt = 2, .buffers = {records}}, 0},
        {"first enumeration call fails: an empty volume", {}, 1},
    };
    for (auto& c : cases) {
        std::map<std::u16string, Delivered> got;
        EXPECT_EQ(Enumerate(c.script, got), c.result) << c.what;
        EXPECT_TRUE(got.empty()) << c.what;
        EXPECT_EQ(c.script.closed, c.script.opened) << c.what;
    }
    Script notNtfs{.fileSystem = "ntfs"};  // the name is compared exactly
    std::map<std::u16string, Delivered> got;
    EXPECT_EQ(Enumerate(notNtfs, got), 0);
    // The file system name is checked before the volume is opened, so a wrong name opens nothing.
    EXPECT_EQ(notNtfs.opened, 0);
}

TEST(UsnEnumeration, DamagedBuffersAreRefusedNotFollowed) {
    auto zeroLength = Buffer(40, {{10, kRoot, 0x10, u"A"}});
    // Offset 8 is just past the buffer header: this zeroes the first record's length, which is
    // refused rather than looped on.
    std::memset(zeroLength.data() + 8, 0, 4);
    auto nameBeyondRecord = Buffer(40, {{10, kRoot, 0x10, u"A"}});
    const uint16_t hugeName = 2000;
    std::memcpy(nameBeyondRecord.data() + 8 + usn_record::kFileNameLength, &hugeName, 2);
    auto truncated = Buffer(40, {{10, kRoot, 0x10, u"Abcdefgh"}});
    truncated.resize(truncated.size() - 8);
    auto stuck = Buffer(0, {{10, kRoot, 0x10, u"A"}});  // never moves on
    std::vector<uint8_t> oversized(kUsnEnumBufferSize + 8, 0);

    // Each buffer is given twice, so a reader that went on past a damaged one would find more to
    // read; every case must return 0 with nothing delivered.
    for (const auto& buffer : {zeroLength, nameBeyondRecord, truncated, stuck, oversized}) {
        Script s;
        s.buffers = {buffer, buffer};
        std::map<std::u16string, Delivered> got;
        EXPECT_EQ(Enumerate(s, got), 0);
        EXPECT_TRUE(got.empty());
    }
}

TEST(UsnEnumeration, SelfParentedAndLoopingChainsEnd) {
    const auto Entry = [](uint64_t reference, uint64_t parent, uint32_t attributes,
                          std::u16string name) {
        UsnFileEntry e;
        e.fileReference = reference;
        e.parentReference = parent;
        e.attributes = attributes;
        e.name = std::move(name);
        return e;
    };
    UsnReferenceMap map;
    map[5] = Entry(5, 5, 0x10, u".");  // the root folder, its own parent
    map[10] = Entry(10, 5, 0x10, u"A");
    map[11] = Entry(11, 10, 0, u"f");
    map[20] = Entry(20, 21, 0x10, u"X");  // X and Y are each other's parent
    map[21] = Entry(21, 20, 0x10, u"Y");
    map[22] = Entry(22, 20, 0, u"g");
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 11), u"/v/A");
    // Entry 10's parent is the self-parented root, so the walk stops at once and gives only the
    // root text.
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 10), u"/v/");
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 5), u"/v/");
    // The chain runs 20 (X), 21 (Y), then back to 20, already passed; the names, joined top first,
    // give "Y/X".
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 22), u"/v/Y/X");
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 999), u"/v/");

    // The reader does not deliver the root folder as an entry of itself.
    Script s;
    s.buffers.push_back(Buffer(40, {{5, 5, 0x10, u"."}, {10, 5, 0x10, u"A"}}));
    std::map<std::u16string, Delivered> got;
    ASSERT_EQ(Enumerate(s, got), 1);
    // The self-parented record 5 is skipped, so A is the only delivery.
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(got[u"A"].directory, u"/mnt/c/");
}

}  // namespace
}  // namespace tolvane
