// A master file table too fragmented for its own record keeps the rest of its runs in extension
// records listed by an attribute list. The fixture's table is rewritten that way here: its
// record 0 keeps the first runs and gains an attribute list naming a further record (a deleted
// slot inside the first runs) that holds the remaining ones.
#include <gtest/gtest.h>

#include "platform/ntfs_format.h"
#include "platform/ntfs_test_support.h"
#include "platform/ntfs_volume.h"

namespace tolvane {
namespace {

using namespace ntfs;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, uint16_t(v));
    Put16(b, at + 2, uint16_t(v >> 16));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

// The smallest signed little-endian form of v.
std::vector<uint8_t> VarInt(int64_t v) {
    std::vector<uint8_t> out;
    do {
        out.push_back(uint8_t(v));
        v >>= 8;
    } while (!((v == 0 && !(out.back() & 0x80)) || (v == -1 && (out.back() & 0x80))));
    return out;
}

// A non-resident, unnamed $DATA attribute holding `runs` from their first VCN on.
std::vector<uint8_t> DataAttribute(const std::vector<DataRun>& runs, uint64_t data_size) {
    std::vector<uint8_t> a(kAttrNonResidentHeader, 0);
    Put32(a, kAttrType, kAttrData);
    a[kAttrNonResident] = 1;
    Put64(a, kAttrLowestVcn, uint64_t(runs.front().vcn));
    Put64(a, kAttrHighestVcn, uint64_t(runs.back().vcn + runs.back().length - 1));
    Put16(a, kAttrRunsOffset, kAttrNonResidentHeader);
    Put64(a, kAttrDataSize, data_size);
    Put64(a, kAttrInitializedSize, data_size);
    int64_t lcn = 0;
    for (const DataRun& run : runs) {
        const std::vector<uint8_t> length = VarInt(run.length), delta = VarInt(run.lcn - lcn);
        a.push_back(uint8_t(length.size() | (delta.size() << 4)));
        a.insert(a.end(), length.begin(), length.end());
        a.insert(a.end(), delta.begin(), delta.end());
        lcn = run.lcn;
    }
    a.push_back(0);
    a.resize((a.size() + 7) / 8 * 8, 0);
    Put32(a, kAttrLength, uint32_t(a.size()));
    return a;
}

// A record of `size` bytes holding `attributes`, with its update-sequence fix-ups applied.
std::vector<uint8_t> Record(size_t size, uint16_t sequence, uint64_t base,
                            const std::vector<std::vector<uint8_t>>& attributes) {
    std::vector<uint8_t> r(size, 0);
    Put32(r, kRecordMagicOff, kRecordMagic);
    Put16(r, kRecordUsaOffset, 0x30);
    Put16(r, kRecordUsaCount, uint16_t(size / kFixupStride + 1));
    Put16(r, kRecordSequence, sequence);
    Put16(r, kRecordAttrsOffset, 0x38);
    Put16(r, kRecordFlags, kRecordInUse);
    Put64(r, kRecordBaseRecord, base);
    size_t at = 0x38;
    for (const auto& a : attributes) {
        std::copy(a.begin(), a.end(), r.begin() + at);
        at += a.size();
    }
    Put32(r, at, kAttrEnd);
    Put32(r, kRecordBytesInUse, uint32_t(at + 8));
    Put32(r, 0x1C, uint32_t(size));
    const uint16_t usn = 0x0707;
    Put16(r, 0x30, usn);
    for (size_t i = 1; i <= size / kFixupStride; ++i) {
        const size_t tail = i * kFixupStride - 2;
        Put16(r, 0x30 + 2 * i, Le16(&r[tail]));
        Put16(r, tail, usn);
    }
    return r;
}

class NtfsTableAttributeList : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = ntfs_test::LoadFixtureImage();
        ASSERT_FALSE(image_.empty());
        std::string error;
        auto volume = NtfsVolume::Open(std::make_unique<ntfs_test::ViewSource>(&image_), &error);
        ASSERT_TRUE(volume) << error;
        runs_ = volume->mft_runs();
        ASSERT_GT(runs_.size(), 4u);
        record_size_ = volume->record_size();
        cluster_ = volume->cluster_size();
        ASSERT_EQ(runs_[0].vcn, 0);
        table_ = uint64_t(runs_[0].lcn) * cluster_;

        // A deleted slot inside the first run becomes the extension record.
        for (uint64_t n = kFirstUserRecord; n * record_size_ < uint64_t(runs_[0].length) * cluster_;
             ++n) {
            const uint8_t* r = &image_[table_ + n * record_size_];
            if (Le32(r) == kRecordMagic && !(Le16(r + kRecordFlags) & kRecordInUse)) {
                extension_ = n;
                break;
            }
        }
        ASSERT_NE(extension_, 0u);
    }

    // Rewrites record 0 and the extension record so that runs [0, split) stay in record 0 and
    // the others move; `listed_vcn` is the VCN the attribute list gives for the moved part.
    void SplitTable(size_t split, int64_t listed_vcn) {
        std::vector<uint8_t> record0(image_.begin() + table_,
                                     image_.begin() + table_ + record_size_);
        ASSERT_TRUE(ApplyFixups(record0));
        const uint16_t sequence0 = Le16(&record0[kRecordSequence]);
        std::vector<std::vector<uint8_t>> attributes;
        uint64_t data_size = 0;
        ASSERT_TRUE(ForEachAttribute(record0, [&](const AttributeView& a) {
            if (a.type == kAttrData) {
                data_size = Le64(a.bytes.data() + kAttrDataSize);
                attributes.push_back({});  // placeholder, filled below
            } else {
                attributes.emplace_back(a.bytes.begin(), a.bytes.end());
            }
            return true;
        }));
        const std::vector<DataRun> kept(runs_.begin(), runs_.begin() + split);
        const std::vector<DataRun> moved(runs_.begin() + split, runs_.end());
        for (auto& a : attributes)
            if (a.empty()) a = DataAttribute(kept, data_size);

        // Attribute list: the base extent of $DATA in record 0, the rest in the extension.
        std::vector<uint8_t> list;
        const auto entry = [&](uint32_t type, int64_t vcn, uint64_t reference) {
            std::vector<uint8_t> e(0x20, 0);
            Put32(e, kListType, type);
            Put16(e, kListLength, 0x20);
            e[7] = kListEntryMin;
            Put64(e, kListLowestVcn, uint64_t(vcn));
            Put64(e, kListRecord, reference);
            list.insert(list.end(), e.begin(), e.end());
        };
        const uint64_t self = uint64_t(sequence0) << kSequenceShift;
        entry(kAttrStandardInformation, 0, self);
        entry(kAttrFileName, 0, self);
        entry(kAttrData, 0, self);
        entry(kAttrData, listed_vcn, extension_ | (uint64_t(1) << kSequenceShift));
        std::vector<uint8_t> list_attr(kAttrResidentHeader, 0);
        Put32(list_attr, kAttrType, kAttrAttributeList);
        Put32(list_attr, kAttrValueLength, uint32_t(list.size()));
        Put16(list_attr, kAttrValueOffset, kAttrResidentHeader);
        list_attr.insert(list_attr.end(), list.begin(), list.end());
        Put32(list_attr, kAttrLength, uint32_t(list_attr.size()));
        attributes.insert(attributes.begin() + 1, list_attr);

        const auto base = Record(record_size_, sequence0, 0, attributes);
        std::copy(base.begin(), base.end(), image_.begin() + table_);
        const auto ext = Record(record_size_, 1, self, {DataAttribute(moved, 0)});
        std::copy(ext.begin(), ext.end(), image_.begin() + table_ + extension_ * record_size_);
    }

    std::vector<uint8_t> image_;
    std::vector<DataRun> runs_;
    uint32_t record_size_ = 0, cluster_ = 0;
    uint64_t table_ = 0, extension_ = 0;
};

TEST_F(NtfsTableAttributeList, RunsInAnExtensionRecordAreFollowed) {
    SplitTable(3, runs_[3].vcn);
    std::string error;
    auto volume = NtfsVolume::Open(std::make_unique<ntfs_test::ViewSource>(&image_), &error);
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(volume->mft_runs(), runs_);
    std::vector<NtfsEntry> entries;
    ASSERT_TRUE(volume->ReadEntries(&entries, &error)) << error;
    EXPECT_EQ(ntfs_test::DescribeEntries(entries, volume->root_reference()),
              ntfs_test::LoadFixturePaths());
}

TEST_F(NtfsTableAttributeList, ListThatDoesNotFitTheRunsIsRefused) {
    // The list claims the extension starts one cluster later than record 0's runs end.
    SplitTable(3, runs_[3].vcn + 1);
    std::string error;
    EXPECT_FALSE(NtfsVolume::Open(std::make_unique<ntfs_test::ViewSource>(&image_), &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tolvane
