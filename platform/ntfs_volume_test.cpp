#include "platform/ntfs_volume.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/ntfs_format.h"
#include "platform/ntfs_test_support.h"

namespace tolvane {
namespace {

using ntfs_test::DescribeEntries;
using ntfs_test::LoadFixtureImage;
using ntfs_test::LoadFixturePaths;
using ntfs_test::ViewSource;

class NtfsFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        image_ = new std::vector<uint8_t>(LoadFixtureImage());
        paths_ = new std::vector<std::string>(LoadFixturePaths());
    }
    static void TearDownTestSuite() {
        delete image_;
        delete paths_;
    }
    void SetUp() override {
        ASSERT_GT(image_->size(), 1u << 20) << "fixture image missing";
        ASSERT_GT(paths_->size(), 500u) << "fixture path list missing";
    }

    std::unique_ptr<NtfsVolume> OpenImage(const std::vector<uint8_t>& bytes, std::string* error,
                                          uint64_t fail_from = UINT64_MAX) {
        return NtfsVolume::Open(std::make_unique<ViewSource>(&bytes, fail_from), error);
    }

    // Opens the fixture and reads its entries and their paths ("/Docs/readme.txt").
    void ReadFixture(std::unique_ptr<NtfsVolume>* volume, std::vector<NtfsEntry>* entries,
                     std::vector<std::string>* paths) {
        std::string error;
        *volume = OpenImage(*image_, &error);
        ASSERT_TRUE(*volume) << error;
        ASSERT_TRUE((*volume)->ReadEntries(entries, &error)) << error;
        *paths = ntfs_test::EntryPaths(*entries, (*volume)->root_reference());
    }

    // Byte offset of a table record inside the image.
    static uint64_t RecordOffset(const NtfsVolume& volume, uint64_t number) {
        const uint64_t at = number * volume.record_size();
        const int64_t vcn = static_cast<int64_t>(at / volume.cluster_size());
        for (const ntfs::DataRun& run : volume.mft_runs())
            if (vcn >= run.vcn && vcn < run.vcn + run.length)
                return uint64_t(run.lcn + (vcn - run.vcn)) * volume.cluster_size() +
                       at % volume.cluster_size();
        ADD_FAILURE() << "record " << number << " is not mapped";
        return 0;
    }

    static std::vector<uint8_t>* image_;
    static std::vector<std::string>* paths_;
};

std::vector<uint8_t>* NtfsFixture::image_ = nullptr;
std::vector<std::string>* NtfsFixture::paths_ = nullptr;

// The image holds nested and empty folders, 255-unit and Chinese names, POSIX names with
// characters Windows forbids, a long name with an 8.3 alias, hidden and system files, deleted
// files, a file whose name sits in an extension record, and a fragmented table larger than one
// default read buffer. Whatever the buffer size, the reader must give exactly the script's list.
TEST_F(NtfsFixture, EnumeratesExactlyWhatTheScriptWrote) {
    std::vector<NtfsEntry> first;
    for (const NtfsReadOptions options :
         {NtfsReadOptions{size_t(1) << 20, 1}, NtfsReadOptions{size_t(64) << 10, 3},
          NtfsReadOptions{size_t(5000), 8}, NtfsReadOptions{size_t(1), 0}}) {
        SCOPED_TRACE(std::to_string(options.buffer_bytes) + " bytes per read, " +
                     std::to_string(options.threads) + " threads");
        std::string error;
        auto volume = OpenImage(*image_, &error);
        ASSERT_TRUE(volume) << error;
        // The fixture must keep exercising a fragmented table read in several pieces.
        EXPECT_GT(volume->mft_runs().size(), 4u);
        EXPECT_GT(volume->record_count() * volume->record_size(), size_t(1) << 20);

        std::vector<NtfsEntry> entries;
        ASSERT_TRUE(volume->ReadEntries(&entries, &error, options)) << error;
        EXPECT_EQ(DescribeEntries(entries, volume->root_reference()), *paths_);
        // Whatever the reads and threads, the same entries in the same order.
        if (first.empty()) first = entries;
        EXPECT_EQ(entries, first);
        EXPECT_EQ(volume->root_reference() & ntfs::kRecordNumberMask, ntfs::kRootRecord);
        for (const NtfsEntry& e : entries) {
            EXPECT_GE(e.file_reference & ntfs::kRecordNumberMask, ntfs::kFirstUserRecord);
            EXPECT_NE(e.file_reference >> ntfs::kSequenceShift, 0u) << "sequence number lost";
        }
    }
}

// Size and time come from the records themselves and must be what stat showed through the
// mount when the script made the image: the unnamed data stream's size whether it is resident,
// sparse, compressed or described by extension records under an attribute list; the
// $STANDARD_INFORMATION time, the same under both names of a hard-linked file. Links are left
// to a stat, since a stat shows the link rather than its data.
TEST_F(NtfsFixture, SizesAndTimesAreWhatStatShowsThroughTheMount) {
    const std::map<std::string, ntfs_test::StatLine> stat = ntfs_test::LoadFixtureStat();
    ASSERT_EQ(stat.size(), paths_->size() + 1) << "fixture stat list missing or out of date";
    std::unique_ptr<NtfsVolume> volume;
    std::vector<NtfsEntry> entries;
    std::vector<std::string> paths;
    ASSERT_NO_FATAL_FAILURE(ReadFixture(&volume, &entries, &paths));
    std::string error;

    std::map<std::string, const NtfsEntry*> by_path;
    uint32_t attributes_seen = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const NtfsEntry& e = entries[i];
        SCOPED_TRACE(paths[i]);
        by_path[paths[i]] = &e;
        attributes_seen |= e.attributes;
        const auto it = stat.find(paths[i]);
        ASSERT_NE(it, stat.end());
        const ntfs_test::StatLine& s = it->second;
        EXPECT_EQ(e.stat_known, s.type != 'l');
        if (!e.stat_known) continue;
        EXPECT_EQ(NtfsTimeToUnix(e.last_write), (NtfsUnixTime{s.seconds, s.nanoseconds}));
        if (s.type == 'f') {
            EXPECT_EQ(e.size, s.size);
        }
    }
    // The one path stat lists beyond the entries is the hard link's other name, and it shows
    // the entry's size and time.
    std::vector<std::string> unlisted;
    for (const auto& [path, s] : stat)
        if (!by_path.contains(path)) unlisted.push_back(path);
    ASSERT_EQ(unlisted, (std::vector<std::string>{"/Links/second name.txt"}));
    const NtfsEntry* original = by_path.at("/Links/original.txt");
    const ntfs_test::StatLine& other = stat.at(unlisted[0]);
    EXPECT_EQ(original->size, other.size);
    EXPECT_EQ(NtfsTimeToUnix(original->last_write),
              (NtfsUnixTime{other.seconds, other.nanoseconds}));
    // The image must keep exercising sparse and compressed data, and a file whose data stream
    // is described only in extension records.
    EXPECT_TRUE(attributes_seen & 0x200) << "no sparse file";
    EXPECT_TRUE(attributes_seen & 0x800) << "no compressed file";
    const NtfsEntry* fragmented = by_path.at("/Sizes/fragmented.bin");
    std::vector<uint8_t> base(volume->record_size());
    std::copy_n(image_->begin() +
                    RecordOffset(*volume, fragmented->file_reference & ntfs::kRecordNumberMask),
                base.size(), base.begin());
    ASSERT_TRUE(ntfs::ApplyFixups(base));
    bool has_list = false, has_data = false;
    ntfs::ForEachAttribute(base, [&](const ntfs::AttributeView& a) {
        has_list = has_list || a.type == ntfs::kAttrAttributeList;
        has_data = has_data || (a.type == ntfs::kAttrData && a.name_length == 0);
        return true;
    });
    EXPECT_TRUE(has_list && has_data) << "the fragmented file has no attribute list";
}

// A file whose record overflowed may keep the first piece of its data stream, which holds the
// stream's size, in an extension record; the size counts for the file all the same. The
// fixture's fragmented file is rewritten that way: the piece in its own record is renamed (so
// it is no longer the unnamed stream) and its next piece, in an extension record, made the
// first.
TEST_F(NtfsFixture, DataSizeKeptInAnExtensionRecordCounts) {
    std::unique_ptr<NtfsVolume> volume;
    std::vector<NtfsEntry> entries;
    std::vector<std::string> paths;
    ASSERT_NO_FATAL_FAILURE(ReadFixture(&volume, &entries, &paths));
    std::string error;
    const size_t at =
        std::find(paths.begin(), paths.end(), "/Sizes/fragmented.bin") - paths.begin();
    ASSERT_LT(at, paths.size());
    const uint64_t reference = entries[at].file_reference;

    // Offsets of the unnamed data attribute in the file's record and in the first extension
    // record that holds a later piece of it.
    const auto find_data = [&](uint64_t number, bool first_piece) -> uint64_t {
        const uint64_t offset = RecordOffset(*volume, number);
        std::vector<uint8_t> record(image_->begin() + offset,
                                    image_->begin() + offset + volume->record_size());
        if (ntfs::Le32(record.data()) != ntfs::kRecordMagic || !ntfs::ApplyFixups(record)) return 0;
        uint64_t found = 0;
        ntfs::ForEachAttribute(record, [&](const ntfs::AttributeView& a) {
            if (a.type == ntfs::kAttrData && a.name_length == 0 && a.non_resident &&
                (ntfs::Le64(a.bytes.data() + ntfs::kAttrLowestVcn) == 0) == first_piece)
                found = offset + (a.bytes.data() - record.data());
            return found == 0;
        });
        return found;
    };
    const uint64_t in_base = find_data(reference & ntfs::kRecordNumberMask, true);
    uint64_t in_extension = 0;
    for (uint64_t n = ntfs::kFirstUserRecord; n < volume->record_count() && !in_extension; ++n) {
        const uint64_t offset = RecordOffset(*volume, n);
        if (ntfs::Le64(&(*image_)[offset + ntfs::kRecordBaseRecord]) == reference)
            in_extension = find_data(n, false);
    }
    ASSERT_NE(in_base, 0u);
    ASSERT_NE(in_extension, 0u);

    std::vector<uint8_t> image = *image_;
    image[in_base + ntfs::kAttrNameLength] = 1;
    std::fill_n(image.begin() + in_extension + ntfs::kAttrLowestVcn, 8, 0);
    const uint8_t size[8] = {0x21, 0x43, 0x65, 0, 0, 0, 0, 0};  // 0x654321
    std::copy_n(size, 8, image.begin() + in_extension + ntfs::kAttrDataSize);
    auto changed = OpenImage(image, &error);
    ASSERT_TRUE(changed) << error;
    std::vector<NtfsEntry> read;
    ASSERT_TRUE(changed->ReadEntries(&read, &error)) << error;
    const auto it = std::find_if(read.begin(), read.end(),
                                 [&](const NtfsEntry& e) { return e.file_reference == reference; });
    ASSERT_NE(it, read.end());
    EXPECT_TRUE(it->stat_known);
    EXPECT_EQ(it->size, 0x654321);
    EXPECT_EQ(it->last_write, entries[at].last_write);
}

TEST(NtfsTime, TicksSince1601BecomeUnixTime) {
    const int64_t epoch = ntfs::kTicksTo1970;
    const struct {
        int64_t ticks;
        NtfsUnixTime expected;
    } cases[] = {
        {epoch, {0, 0}},
        {epoch + 12345678, {1, 234567800}},
        {epoch - 1, {-1, 999999900}},  // before 1970: seconds round down
        {0, {-11644473600, 0}},
        {INT64_MAX, {922337203685 - 11644473600, 477580700}},
        {INT64_MIN, {-922337203686 - 11644473600, 522419200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(NtfsTimeToUnix(c.ticks), c.expected);
    }
}

TEST_F(NtfsFixture, TruncatedImageFailsCleanly) {
    std::string error;
    auto volume = OpenImage(*image_, &error);
    ASSERT_TRUE(volume) << error;
    const uint64_t third_run = uint64_t(volume->mft_runs().at(2).lcn) * volume->cluster_size();
    for (uint64_t size : {uint64_t(0), uint64_t(100), uint64_t(512), third_run + 3000,
                          uint64_t(image_->size() / 2), uint64_t(image_->size() - 1024)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> cut(image_->begin(), image_->begin() + size);
        error.clear();
        auto opened = OpenImage(cut, &error);
        std::vector<NtfsEntry> entries;
        if (opened) {
            EXPECT_FALSE(opened->ReadEntries(&entries, &error));
        }
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(error.empty());
    }
}

// A device that fails part-way through the table: nothing at all is delivered.
TEST_F(NtfsFixture, ReadErrorInsideTheTableDeliversNothing) {
    std::string error;
    auto probe = OpenImage(*image_, &error);
    ASSERT_TRUE(probe) << error;
    const uint64_t bad = uint64_t(probe->mft_runs().at(3).lcn) * probe->cluster_size() + 4096;
    auto volume = OpenImage(*image_, &error, bad);
    ASSERT_TRUE(volume) << error;
    std::vector<NtfsEntry> entries{NtfsEntry{}};
    EXPECT_FALSE(volume->ReadEntries(&entries, &error, {size_t(64) << 10, 1}));
    EXPECT_TRUE(entries.empty());
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // Read in stretches on several threads, the failure reported is the first in table order.
    for (unsigned threads : {2u, 5u}) {
        std::string parallel_error;
        entries = {NtfsEntry{}};
        EXPECT_FALSE(volume->ReadEntries(&entries, &parallel_error, {size_t(64) << 10, threads}));
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(parallel_error, error) << threads;
    }
}

// Damage to a record in use fails the whole read (the caller then walks the folders instead);
// damage to a deleted record does not matter, since its contents are never looked at.
TEST_F(NtfsFixture, DamagedRecordFailsCleanly) {
    std::string error;
    auto volume = OpenImage(*image_, &error);
    ASSERT_TRUE(volume) << error;
    std::vector<NtfsEntry> clean;
    ASSERT_TRUE(volume->ReadEntries(&clean, &error)) << error;
    const NtfsEntry& readme = *std::find_if(
        clean.begin(), clean.end(), [](const NtfsEntry& e) { return e.name == u"readme.txt"; });
    const uint64_t in_use = RecordOffset(*volume, readme.file_reference & ntfs::kRecordNumberMask);

    uint64_t deleted = 0;
    for (uint64_t n = ntfs::kFirstUserRecord; n < volume->record_count() && !deleted; ++n) {
        const uint64_t at = RecordOffset(*volume, n);
        if (ntfs::Le32(&(*image_)[at]) == ntfs::kRecordMagic &&
            !(ntfs::Le16(&(*image_)[at + ntfs::kRecordFlags]) & ntfs::kRecordInUse))
            deleted = at;
    }
    ASSERT_NE(deleted, 0u) << "the fixture has no deleted record";

    struct Damage {
        const char* what;
        uint64_t record;
        uint32_t offset;
        std::vector<uint8_t> bytes;
        bool fails;
    };
    const std::vector<Damage> cases = {
        {"torn second stride", in_use, 1022, {0xEE, 0xEE}, true},
        {"torn first stride", in_use, 510, {0xEE, 0xEE}, true},
        {"bad magic", in_use, 0, {'B', 'A', 'A', 'D'}, true},
        {"update sequence too short", in_use, ntfs::kRecordUsaCount, {2, 0}, true},
        {"used size beyond the record", in_use, ntfs::kRecordBytesInUse, {0, 0x10, 0, 0}, true},
        {"attributes start past the end", in_use, ntfs::kRecordAttrsOffset, {0xF8, 0x03}, true},
        {"first attribute length zero", in_use, 0x38 + ntfs::kAttrLength, {0, 0, 0, 0}, true},
        {"first attribute length huge", in_use, 0x38 + ntfs::kAttrLength, {0, 0, 1, 0}, true},
        {"torn deleted record", deleted, 1022, {0xEE, 0xEE}, false},
        {"garbage in a deleted record", deleted, 0x38, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> image = *image_;
        std::copy(d.bytes.begin(), d.bytes.end(), image.begin() + d.record + d.offset);
        auto damaged = OpenImage(image, &error);
        ASSERT_TRUE(damaged) << error;
        std::vector<NtfsEntry> entries;
        error.clear();
        EXPECT_EQ(damaged->ReadEntries(&entries, &error), !d.fails);
        if (d.fails) {
            EXPECT_TRUE(entries.empty());
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_EQ(entries, clean);
        }
    }
}

TEST_F(NtfsFixture, BadBootSectorOrTableRecordIsRefused) {
    std::string error;
    auto volume = OpenImage(*image_, &error);
    ASSERT_TRUE(volume) << error;
    const uint64_t record0 = RecordOffset(*volume, 0);
    struct Damage {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Damage> cases = {
        {"not NTFS", ntfs::kBootOemId, {'F', 'A', 'T', '3', '2', ' ', ' ', ' '}},
        {"no boot signature", ntfs::kBootSignature, {0, 0}},
        {"sector size 0", ntfs::kBootBytesPerSector, {0, 0}},
        {"sector size not a power of two", ntfs::kBootBytesPerSector, {0x00, 0x03}},
        {"no sectors per cluster", ntfs::kBootSectorsPerCluster, {0}},
        {"record size 0", ntfs::kBootClustersPerRecord, {0}},
        {"record size 127 clusters", ntfs::kBootClustersPerRecord, {0x7F}},
        {"table past the volume", ntfs::kBootMftCluster, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"volume larger than the image", ntfs::kBootTotalSectors, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"table record torn", record0 + 510, {0xEE, 0xEE}},
        {"table record not in use", record0 + ntfs::kRecordFlags, {0, 0}},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> image = *image_;
        std::copy(d.bytes.begin(), d.bytes.end(), image.begin() + d.offset);
        error.clear();
        EXPECT_FALSE(OpenImage(image, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Random damage to the boot sector and the first records: every outcome is either a clean
// failure or a list, never a read outside a buffer (the sanitizers watch) or a hang.
TEST_F(NtfsFixture, RandomDamageNeverCrashes) {
    std::string error;
    auto volume = OpenImage(*image_, &error);
    ASSERT_TRUE(volume) << error;
    const uint64_t table = RecordOffset(*volume, 0);
    const uint64_t span = 120 * volume->record_size();
    std::vector<uint8_t> image = *image_;
    uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::pair<uint64_t, uint8_t>> saved;
        for (int k = 0; k < 4; ++k) {
            const uint32_t r = next();
            const uint64_t at = (r & 1) && round % 8 == 0 ? (r >> 8) % ntfs::kBootSectorSize
                                                          : table + (r >> 8) % span;
            saved.emplace_back(at, image[at]);
            image[at] = uint8_t(next() >> 24);
        }
        std::vector<NtfsEntry> entries;
        auto opened = OpenImage(image, &error);
        if (!opened || !opened->ReadEntries(&entries, &error, {size_t(8) << 10})) ++failures;
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            image[it->first] = it->second;
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace tolvane
