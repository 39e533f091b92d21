/*
 * Table-driven tests of the path helpers. Each case is labelled with SCOPED_TRACE so a failure
 * names its input, and the expected values pin down the separator, extension and size-rounding
 * rules, down to the empty text, the root and negative sizes.
 */
#include "app/core/path_helpers.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// One input and the answers expected from GetParentPath, GetParentName and GetFileNamePart, in
// that order.
struct PathCase {
    std::u16string_view input;
    std::u16string_view parentPath;
    std::u16string_view parentName;
    std::u16string_view namePart;
};

TEST(PathHelpers, ParentsAndNamePartsFollowTheSeparatorRules) {
    const PathCase cases[] = {
        {u"/a/b.txt", u"/a/", u"a", u"b.txt"},
        {u"/a/b/", u"/a/", u"b", u"/a/b/"},  // trailing "/" counts as the last one
        {u"/a/b/c.txt", u"/a/b/", u"b", u"c.txt"},
        {u"/a", u"/", u"", u"a"},
        {u"/c.txt", u"/", u"", u"c.txt"},
        {u"/", u"", u"", u"/"},
        {u"b.txt", u"", u"", u"b.txt"},
        {u"", u"", u"", u""},
        {u"/x/a\\b", u"/x/", u"x", u"a\\b"},  // a backslash is part of a name
    };
    for (const auto& c : cases) {
        // The input is converted to UTF-8 so it can label any failure in this pass.
        SCOPED_TRACE(Utf16ToUtf8(c.input));
        EXPECT_EQ(GetParentPath(c.input), c.parentPath);
        EXPECT_EQ(GetParentName(c.input), c.parentName);
        EXPECT_EQ(GetFileNamePart(c.input), c.namePart);
    }
}

TEST(PathHelpers, JoinPathNeverDoublesTheSeparator) {
    EXPECT_EQ(JoinPath(u"/", u"etc"), u"/etc");
    EXPECT_EQ(JoinPath(u"/a", u"b"), u"/a/b");
    EXPECT_EQ(JoinPath(u"/a/", u"/b"), u"/a/b");
    EXPECT_EQ(JoinPath(u"/a", u"b//c"), u"/a/b/c");
    // Backslashes are ordinary name characters, so a doubled one is kept where a doubled "/" would
    // be dropped.
    EXPECT_EQ(JoinPath(u"/a", u"b\\\\c"), u"/a/b\\\\c");
    EXPECT_EQ(JoinPath(u"/a", u""), u"");
    // A relative folder is taken relative to the program's folder.
    EXPECT_EQ(JoinPath(u"Config", u"x.json"), Utf8ToUtf16(ProgramFolder()) + u"Config/x.json");
    // The empty folder is not absolute either, so the name follows the program's folder directly.
    EXPECT_EQ(JoinPath(u"", u"x"), Utf8ToUtf16(ProgramFolder()) + u"x");
}

TEST(PathHelpers, IsValidFullPathWantsAnAbsolutePathThatFitsOnOneLine) {
    // Characters that other systems forbid in names are valid here. Only a missing leading "/", a
    // line break, a carriage return or a NUL makes a path invalid.
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"/", true},
        {u"/a/b.txt", true},
        {u"/a/we?ird*:|<>\"name", true},  // ordinary characters of a Linux name
        {u"", false},
        {u"a/b", false},
        {u"https://example.org/", false},  // a plug-in row's folder text that is no path
        {u"/a/line\nbreak", false},
        {u"/a/carriage\rreturn", false},
        {std::u16string_view(u"/a/nul\0x", 8), false},
    };
    for (const auto& [path, valid] : cases) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        EXPECT_EQ(IsValidFullPath(path), valid);
    }
}

TEST(PathHelpers, GetExtension) {
    struct Case {
        std::u16string_view name;
        int32_t lower;
        std::u16string_view ext;
    } const cases[] = {
        {u"A.TXT", 1, u"txt"},   {u"A.TXT", 0, u"TXT"}, {u"a.b.c", 1, u"c"},
        {u".ini", 1, u"ini"},    {u"a.", 1, u""},       {u"dir.x/file", 1, u""},
        {u"a. txt ", 1, u"txt"}, {u"noext", 1, u""},    {u"Ａ.ＰＤＦ", 1, u"ＰＤＦ"},
    };
    // The full-width case shows that folding changes ASCII capitals only, and "a. txt " shows the
    // blanks around the extension being trimmed.
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        EXPECT_EQ(GetExtension(c.name, c.lower), c.ext);
    }
}

TEST(PathHelpers, FormatSizeTextRoundsAfterChoosingTheUnit) {
    struct Case {
        int64_t size;
        std::u16string_view text;
    } const cases[] = {
        {0, u"0 Byte"},          {1023, u"1023 Byte"},       {1024, u"1 KB"},
        {1025, u"1 KB"},         {1536, u"1.5 KB"},          {1048575, u"1024 KB"},
        {1048576, u"1 MB"},      {5492165909LL, u"5.11 GB"}, {1099511627775LL, u"1024 GB"},
        {1LL << 60, u"MaxSize"}, {-1, u"-1 Byte"},
    };
    // 1048575 stays in KB and rounds up to "1024 KB", which shows the unit is chosen before
    // rounding. 1<<60 is 1024 PB, past the last unit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(FormatSizeText(c.size), c.text);
    }
}

}  // namespace
}  // namespace tolvane
