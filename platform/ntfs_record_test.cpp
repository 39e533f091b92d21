/*
 * Tests the data-run decoder on hand-built non-resident attributes, checking the decoded runs of
 * good lists and a false result for damaged ones.
 */
#include "platform/ntfs_record.h"

#include <gtest/gtest.h>

#include "platform/ntfs_format.h"

namespace tolvane::ntfs {
namespace {

// A non-resident attribute header covering VCNs lowest..highest, followed by `runs`.
std::vector<uint8_t> NonResident(int64_t lowest, int64_t highest, std::vector<uint8_t> runs) {
    // Only the fields DecodeDataRuns reads are set; the run list starts right after the 0x40-byte
    // header.
    std::vector<uint8_t> a(kAttrNonResidentHeader, 0);
    a[kAttrNonResident] = 1;
    for (int i = 0; i < 8; ++i) {
        a[kAttrLowestVcn + i] = uint8_t(uint64_t(lowest) >> (8 * i));
        a[kAttrHighestVcn + i] = uint8_t(uint64_t(highest) >> (8 * i));
    }
    a[kAttrRunsOffset] = kAttrNonResidentHeader;
    a.insert(a.end(), runs.begin(), runs.end());
    return a;
}

TEST(NtfsDataRuns, Decodes) {
    struct Case {
        const char* what;
        int64_t lowest, highest;
        std::vector<uint8_t> runs;
        std::vector<DataRun> expected;  // empty: the run list is damaged
    };
    // In "jump back" the second delta 0xF0 is -16, so 0x40 becomes 0x30; in "sparse stretch"
    // header 0x01 has no offset, giving lcn -1, and the third delta 0x08 counts from 0x20 to 0x28.
    // "huge cluster number" puts 0x70 in the top byte of an eight-byte offset, above 2^62, and
    // "ends before the highest VCN" covers 0x10 clusters of 0x21.
    const std::vector<Case> cases = {
        {"one run", 0, 0x17, {0x21, 0x18, 0x34, 0x56, 0x00}, {{0, 0x5634, 0x18}}},
        {"jump back",
         0,
         0x1F,
         {0x11, 0x10, 0x40, 0x11, 0x10, 0xF0, 0x00},
         {{0, 0x40, 0x10}, {0x10, 0x30, 0x10}}},
        {"sparse stretch",
         0,
         0x2F,
         {0x11, 0x10, 0x20, 0x01, 0x10, 0x11, 0x10, 0x08, 0x00},
         {{0, 0x20, 0x10}, {0x10, -1, 0x10}, {0x20, 0x28, 0x10}}},
        {"continues at its lowest VCN",
         0x100,
         0x10F,
         {0x11, 0x10, 0x05, 0x00},
         {{0x100, 0x05, 0x10}}},
        {"no terminator at the attribute's end", 0, 0x0F, {0x11, 0x10, 0x05}, {{0, 0x05, 0x10}}},
        {"field runs past the attribute", 0, 0x0F, {0x31, 0x10, 0x05}, {}},
        {"length zero", 0, 0x0F, {0x11, 0x00, 0x05, 0x00}, {}},
        {"negative length", 0, 0x0F, {0x11, 0xF0, 0x05, 0x00}, {}},
        {"cluster below zero", 0, 0x0F, {0x11, 0x10, 0xF0, 0x00}, {}},
        {"nine-byte field", 0, 0x0F, {0x19, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, {}},
        {"ends before the highest VCN", 0, 0x20, {0x11, 0x10, 0x05, 0x00}, {}},
        {"huge cluster number", 0, 0x0F, {0x81, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x00}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DataRun> runs;
        const bool ok = DecodeDataRuns(NonResident(c.lowest, c.highest, c.runs), &runs);
        // For a damaged case only the false result is checked; whatever runs were appended before
        // the damage are not compared.
        EXPECT_EQ(ok, !c.expected.empty());
        if (ok) {
            EXPECT_EQ(runs, c.expected);
        }
    }
}

TEST(NtfsDataRuns, RunListOffsetOutsideTheAttributeIsDamage) {
    std::vector<uint8_t> a = NonResident(0, 0, {0x11, 0x01, 0x05, 0x00});
    // 0xFF lies past the 0x44-byte attribute; the second call cuts the span below the 0x40-byte
    // header.
    a[kAttrRunsOffset] = 0xFF;
    std::vector<DataRun> runs;
    EXPECT_FALSE(DecodeDataRuns(a, &runs));
    EXPECT_FALSE(DecodeDataRuns(std::span<const uint8_t>(a.data(), 0x20), &runs));
}

}  // namespace
}  // namespace tolvane::ntfs
