/*
 * Checks that ReadTextFile decodes by byte-order mark or, without one, by detection, and that
 * empty, missing and unnamed files all give empty text.
 */
#include "app/core/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane {
namespace {

TEST(TextFile, DecodesByMarkOrDetection) {
    const TempFolder folder("tolvane_text_file");
    const std::filesystem::path& dir = folder.path();
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    } const cases[] = {
        {"utf-16 mark",
         std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         u"ab"},
        {"utf-16 mark only", "\xFF\xFE", u""},
        {"utf-8 mark", "\xEF\xBB\xBF{\"或\":1}", u"{\"或\":1}"},
        {"plain utf-8", "\xE4\xB8\xAD", u"中"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "t.txt";
        { std::ofstream(file, std::ios::binary) << c.bytes; }
        // The stream in the block above is destroyed before this read, so every byte is already
        // flushed to the file.
        EXPECT_EQ(ReadTextFile(Utf8ToUtf16(file.string())), c.text);
    }
    // A path that does not exist cannot be opened and reads as empty text.
    EXPECT_EQ(ReadTextFile(Utf8ToUtf16((dir / "missing").string())), u"");
    EXPECT_EQ(ReadTextFile(u""), u"");
}

}  // namespace
}  // namespace tolvane
