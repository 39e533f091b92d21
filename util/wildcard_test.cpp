#include "util/wildcard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

struct Case {
    const char* text;  // UTF-8; both forms are tested
    const char* pattern;
    bool match;
};

const Case kCases[] = {
    {"", "", true},
    {"a", "", false},
    {"", "*", true},
    {"", "?", false},
    {"abc", "*", true},
    {"Abc", "a*", true},
    {"abc", "A*", true},
    {"bac", "a*", false},
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"abc", "a**c", true},
    {"abab", "*ab", true},
    {"abac", "*ab", false},
    {"xaybzc", "*a*b*c", true},
    {"xaybz", "*a*b*c", false},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "m*iss*ppix", false},
    {"ÄBC", "äbc", false},  // only A-Z fold
    {"中文", "中文", true},
    {"中文", "中?", true},
    {"中文", "文*", false},
    {"a中b", "a?b", true},
};

TEST(Wildcard, Utf16) {
    for (const Case& c : kCases) {
        EXPECT_EQ(MatchWildcardText(Utf8ToUtf16(c.text), Utf8ToUtf16(c.pattern)), c.match)
            << c.text << " / " << c.pattern;
    }
}

TEST(Wildcard, Utf8) {
    for (const Case& c : kCases) {
        EXPECT_EQ(MatchWildcardUtf8(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
    }
    // "?" takes a whole three-byte character, and text and pattern end at their first NUL.
    EXPECT_TRUE(MatchWildcardUtf8("\xE4\xB8\xAD", "?"));
    EXPECT_FALSE(MatchWildcardUtf8("\xE4\xB8\xAD", "??"));
    EXPECT_TRUE(MatchWildcardUtf8(std::string("ab\0cd", 5), std::string("ab\0x", 4)));
    // A character cut short at the end is compared as far as it goes.
    EXPECT_TRUE(MatchWildcardUtf8("a\xE4\xB8", "a?"));
    EXPECT_FALSE(MatchWildcardUtf8("a\xE4\xB8", "a\xE4"));
}

}  // namespace
}  // namespace tolvane
