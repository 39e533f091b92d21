/*
 * Tests UsnVolumeReader against a scripted fake volume. AppendRecord and Buffer build the replies
 * of the record enumeration: an 8-byte header holding the next start reference, followed by
 * version-2 records. FakeDevice and FakeVolume serve those replies and count opens, closes,
 * queries and requests in a shared Script. Enumerate runs one reader over a Script and collects
 * each delivered entry by name, failing when a name comes twice. The tests cover paths built
 * across buffers, failure paths, damaged buffers that must be refused, and parent chains that
 * loop.
 */
#include "app/index/usn_enumeration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace tolvane {
namespace {

struct FakeRecord {
    uint64_t reference;
    uint64_t parent;
    uint32_t attributes;
    std::u16string name;
};

// Appends one version-2 record, its length rounded up to 8 bytes as the real control does.
void AppendRecord(std::vector<uint8_t>& out, const FakeRecord& r) {
    namespace u = usn_record;
    const size_t nameBytes = r.name.size() * 2;
    // A name of 5 UTF-16 units gives kFileName + 10 bytes, rounded up to the next multiple of 8;
    // the padding stays zero from the resize.
    const size_t length = (u::kFileName + nameBytes + 7) / 8 * 8;
    const size_t at = out.size();
    out.resize(at + length, 0);
    uint8_t* p = out.data() + at;
    const uint32_t len32 = static_cast<uint32_t>(length);
    // The name length is in bytes, not characters, and the offset points just past the fixed
    // fields, where the name is copied.
    const uint16_t major = 2, nameLen = static_cast<uint16_t>(nameBytes), nameOffset = u::kFileName;
    std::memcpy(p + u::kRecordLength, &len32, 4);
    std::memcpy(p + u::kMajorVersion, &major, 2);
    std::memcpy(p + u::kFileReference, &r.reference, 8);
    std::memcpy(p + u::kParentReference, &r.parent, 8);
    std::memcpy(p + u::kFileAttributes, &r.attributes, 4);
    std::memcpy(p + u::kFileNameLength, &nameLen, 2);
    std::memcpy(p + u::kFileNameOffset, &nameOffset, 2);
    std::memcpy(p + u::kFileName, r.name.data(), nameBytes);
}

// What the fake volume serves and where it fails; counters show what the reader asked.
struct Script {
    std::string fileSystem = "NTFS";
    bool openFails = false;
    bool createFails = false;
    // The default of -1 never matches, because queries counts up from 0.
    int queryFailsAt = -1;                           // the n-th journal query (0-based) fails
    std::vector<std::vector<uint8_t>> buffers = {};  // each with its 8-byte header
    int opened = 0;
    int closed = 0;
    int queries = 0;
    std::vector<MftEnumData> requests = {};
};

class FakeVolume final : public OpenedVolume {
  public:
    explicit FakeVolume(Script& s) : s_(s) { ++s_.opened; }
    ~FakeVolume() override { ++s_.closed; }
    bool CreateJournal(const CreateUsnJournalData& request) override {
        // Only a default-constructed request is accepted, so a reader passing other creation
        // values fails like the "journal cannot be created" case.
        return request == CreateUsnJournalData{} && !s_.createFails;
    }
    bool QueryJournal(UsnJournalData& out) override {
        // Every query is counted, failing or not, so a queryFailsAt of 2 fails the third query.
        if (s_.queries++ == s_.queryFailsAt) return false;
        // This value is expected back as the last field of the first enumeration request.
        out.NextUsn = 4242;
        return true;
    }
    bool EnumerateRecords(const MftEnumData& request, std::span<uint8_t> out,
                          uint32_t& bytesReturned) override {
        s_.requests.push_back(request);
        // Running out of buffers answers as a failed call; when it is the first call, the failure
        // cases expect the result 1 with nothing delivered.
        if (next_ >= s_.buffers.size()) return false;
        const auto& b = s_.buffers[next_++];
        // Copies at most what fits in the span, but bytesReturned still reports the whole buffer,
        // so an oversized buffer shows the reader a count larger than its own buffer.
        std::memcpy(out.data(), b.data(), std::min(b.size(), out.size()));
        bytesReturned = static_cast<uint32_t>(b.size());
        return true;
    }

  private:
    Script& s_;
    size_t next_ = 0;
};

class FakeDevice final : public VolumeDevice {
  public:
    explicit FakeDevice(Script& s) : s_(s) {}
    std::string FileSystemName(std::string_view) override { return s_.fileSystem; }
    std::unique_ptr<OpenedVolume> Open(std::string_view) override {
        if (s_.openFails) return nullptr;
        return std::make_unique<FakeVolume>(s_);
    }

  private:
    Script& s_;
};

std::vector<uint8_t> Buffer(uint64_t next, const std::vector<FakeRecord>& records) {
    std::vector<uint8_t> b(8);
    // The header is the reference the next call starts from, as the first test checks with 40 and
    // 90.
    std::memcpy(b.data(), &next, 8);
    for (const auto& r : records)
        AppendRecord(b, r);
    return b;
}

struct Delivered {
    std::u16string directory;
    uint32_t attributes;
    uint64_t parent;
};

// Runs the reader over the script; returns its result and what it delivered, keyed by name.
int32_t Enumerate(Script& s, std::map<std::u16string, Delivered>& out,
                  std::string_view root = "/mnt/c") {
    UsnVolumeReader reader(std::make_unique<FakeDevice>(s));
    reader.SetEntryHandler([&](std::u16string_view dir, std::u16string_view name, uint32_t attr,
                               uint64_t, uint64_t parent) {
        EXPECT_FALSE(out.contains(std::u16string(name))) << "delivered twice";
        out[std::u16string(name)] = {std::u16string(dir), attr, parent};
        return 7;
    });
    return reader.EnumerateUsnVolume(root);
}

constexpr uint64_t kRoot = 5;

TEST(UsnEnumeration, DeliversEveryEntryWithItsFolderPathAcrossBuffers) {
    // A 510-byte name; the check below shows the reader takes it whole, by its length.
    const std::u16string longName(255, u'长');
    Script s;
    s.buffers.push_back(Buffer(
        40, {{30, 20, 0x20, u"b.txt"}, {10, kRoot, 0x10, u"A"}, {11, kRoot, 0x20, u"top.sys"}}));
    s.buffers.push_back(Buffer(90, {{20, 10, 0x10, u"B"},
                                    {50, 777, 0x20, u"orphan"},
                                    {60, 20, 0x20, longName},
                                    {11, kRoot, 0x22, u"top.sys"}}));  // same reference again
    std::map<std::u16string, Delivered> got;
    // Three enumeration calls are made: two are served and the third finds no buffer left, which
    // still ends in success.
    ASSERT_EQ(Enumerate(s, got), 1);

    EXPECT_EQ(got.size(), 6u);
    EXPECT_EQ(got[u"A"].directory, u"/mnt/c/");
    EXPECT_EQ(got[u"A"].attributes, 0x10u);
    EXPECT_EQ(got[u"B"].directory, u"/mnt/c/A");
    EXPECT_EQ(got[u"b.txt"].directory, u"/mnt/c/A/B");
    EXPECT_EQ(got[u"b.txt"].parent, 20u);
    // Reference 777 appears in no record, so the path stops at the root.
    EXPECT_EQ(got[u"orphan"].directory, u"/mnt/c/");    // its parent was never enumerated
    EXPECT_EQ(got[longName].directory, u"/mnt/c/A/B");  // names are taken by length, whole
    EXPECT_EQ(got[u"top.sys"].attributes, 0x22u);       // the later record wins

    // Each call continues from the reference the previous buffer named, up to the journal's
    // next USN; the volume is closed again.
    ASSERT_EQ(s.requests.size(), 3u);
    // The first call starts at reference 0, with 0 and the query's 4242 as its other two fields.
    EXPECT_EQ(s.requests[0], (MftEnumData{0, 0, 4242}));
    EXPECT_EQ(s.requests[1].StartFileReferenceNumber, 40u);
    EXPECT_EQ(s.requests[2].StartFileReferenceNumber, 90u);
    EXPECT_EQ(s.closed, s.opened);
}

TEST(UsnEnumeration, RootGivenWithFinalSlashIsNotDoubled) {
    Script s;
    s.buffers.push_back(Buffer(9, {{10, kRoot, 0x10, u"A"}, {12, 10, 0, u"f"}}));
    std::map<std::u16string, Delivered> got;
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
    // Each case fails at one step; only the last, where the first enumeration call fails, counts
    // as success with nothing delivered.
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
    // Lower-case "ntfs" does not match "NTFS", and the volume is never opened.
    Script notNtfs{.fileSystem = "ntfs"};  // the name is compared exactly
    std::map<std::u16string, Delivered> got;
    EXPECT_EQ(Enumerate(notNtfs, got), 0);
    EXPECT_EQ(notNtfs.opened, 0);
}

TEST(UsnEnumeration, DamagedBuffersAreRefusedNotFollowed) {
    auto zeroLength = Buffer(40, {{10, kRoot, 0x10, u"A"}});
    // Zeroes the first record's length field, which sits right after the 8-byte header.
    std::memset(zeroLength.data() + 8, 0, 4);
    auto nameBeyondRecord = Buffer(40, {{10, kRoot, 0x10, u"A"}});
    const uint16_t hugeName = 2000;
    std::memcpy(nameBeyondRecord.data() + 8 + usn_record::kFileNameLength, &hugeName, 2);
    auto truncated = Buffer(40, {{10, kRoot, 0x10, u"Abcdefgh"}});
    // Cuts 8 bytes off the record, so its length field claims more than the buffer holds.
    truncated.resize(truncated.size() - 8);
    // The header names reference 0, so the next call would start where the first did.
    auto stuck = Buffer(0, {{10, kRoot, 0x10, u"A"}});  // never moves on
    // Eight bytes larger than the reader's own buffer; the fake copies only what fits but reports
    // the whole size.
    std::vector<uint8_t> oversized(kUsnEnumBufferSize + 8, 0);

    for (const auto& buffer : {zeroLength, nameBeyondRecord, truncated, stuck, oversized}) {
        Script s;
        // Each buffer is served twice, so a reader that followed it would get a second identical
        // reply.
        s.buffers = {buffer, buffer};
        std::map<std::u16string, Delivered> got;
        EXPECT_EQ(Enumerate(s, got), 0);
        EXPECT_TRUE(got.empty());
    }
}

TEST(UsnEnumeration, SelfParentedAndLoopingChainsEnd) {
    UsnReferenceMap map;
    map[5] = {5, 5, 0x10, u"."};  // the root folder, its own parent
    map[10] = {10, 5, 0x10, u"A"};
    map[11] = {11, 10, 0, u"f"};
    map[20] = {20, 21, 0x10, u"X"};  // X and Y are each other's parent
    map[21] = {21, 20, 0x10, u"Y"};
    map[22] = {22, 20, 0, u"g"};
    // f's parent is A, and A's parent 5 is its own parent; the chain stops there, leaving only A
    // after the root prefix.
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 11), u"/v/A");
    // A's path is its parent's, which is the root.
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 10), u"/v/");
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 5), u"/v/");
    // g to X to Y to X loops; the walk stops once X comes again, giving "/v/Y/X" with Y outermost.
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 22), u"/v/Y/X");
    // An unknown reference gives the root prefix alone.
    EXPECT_EQ(BuildUsnPath(u"/v/", map, 999), u"/v/");

    // The reader does not deliver the root folder as an entry of itself.
    Script s;
    // Reference 5 lists itself as parent and is not delivered; only A is.
    s.buffers.push_back(Buffer(40, {{5, 5, 0x10, u"."}, {10, 5, 0x10, u"A"}}));
    std::map<std::u16string, Delivered> got;
    ASSERT_EQ(Enumerate(s, got), 1);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(got[u"A"].directory, u"/mnt/c/");
}

}  // namespace
}  // namespace tolvane
