/*
 * Checks GetFileTimes on a dot-named file, on the folder holding it and on a missing path, all
 * inside a temporary folder.
 */
#include "app/core/file_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

TEST(FileInfo, ReportsSizeAndTimesAndLeavesOutputsAloneWhenMissing) {
    const TempFolder folder("tolvane_file_info");
    const std::filesystem::path& dir = folder.path();
    // The leading dot is what should set the hidden bit.
    const auto file = dir / ".hidden.bin";
    { std::ofstream(file, std::ios::binary) << "12345"; }

    int64_t size = -1;
    int32_t attributes = 0;
    double written = 0;
    ASSERT_TRUE(
        GetFileTimes(Utf8ToUtf16(file.string()), &size, &attributes, nullptr, nullptr, &written));
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(attributes & kFileAttributeHidden);
    EXPECT_FALSE(attributes & kFileAttributeDirectory);
    EXPECT_GT(written, 40000.0);  // after the year 2009

    // Only the attributes are asked for here; the folder itself must report the directory bit.
    ASSERT_TRUE(GetFileTimes(Utf8ToUtf16(dir.string()), nullptr, &attributes));
    EXPECT_TRUE(attributes & kFileAttributeDirectory);

    // Values the call must leave alone, since a path that does not exist fails before any output
    // is written.
    size = 77;
    written = 1.5;
    EXPECT_FALSE(GetFileTimes(Utf8ToUtf16((dir / "missing").string()), &size, nullptr, nullptr,
                              nullptr, &written));
    EXPECT_EQ(size, 77);
    EXPECT_EQ(written, 1.5);
}

}  // namespace
}  // namespace tolvane
