/*
 * Tests the command-line text form. It checks a table of lines with their FromCommandLine result
 * and the JSON they produce, the quoting ToCommandLine applies, a round trip of awkward values,
 * and the reading of rebuilt process arguments.
 */
#include "util/command_line.h"

#include <gtest/gtest.h>

#include "util/key_value_document.h"

namespace tolvane {
namespace {

TEST(CommandLine, ParseTable) {
    // In every case, result is 1 exactly when the line has an unquoted blank, and the expected
    // JSON lists keys sorted. An unclosed quote swallows the blanks after it; the value then keeps
    // its opening '"' because it does not end in one.
    const struct {
        std::u16string_view text;
        int32_t result;
        std::u16string_view json;
    } cases[] = {
        {u" -zqd=true", 1, u"{\"\": null,\"-zqd\": true}"},
        {u"k=1", 0, u"{\"k\": 1}"},
        {u"a=TRUE b=真 c=False d=假 e=yes", 1,
         u"{\"a\": true,\"b\": true,\"c\": false,\"d\": false,\"e\": \"yes\"}"},
        {u"n9=123456789 n10=1234567890 m=-1 d=1.5 e=2. x=1e5", 1,
         u"{\"d\": 1.5,\"e\": 2,\"m\": -1,\"n10\": 1234567890,\"n9\": 123456789,\"x\": \"1e5\"}"},
        {u"big=99999999999999999999", 0, u"{\"big\": 9223372036854775807}"},
        {u"p=\"a b\\tc\" q=C:\\dir\\t", 1, u"{\"p\": \"a b\\tc\",\"q\": \"C:\\\\dir\\\\t\"}"},
        {u"\"quoted key\"=v", 0, u"{\"\\\"quoted key\\\"\": \"v\"}"},
        {u"word  other", 1, u"{\"\": null,\"other\": null,\"word\": null}"},
        {u"k=\" padded \" ", 1, u"{\"k\": \" padded \"}"},
        {u"k=\" open rest", 0, u"{\"k\": \"\\\" open rest\"}"},
        {u"k=\"", 0, u"{\"k\": \"\"}"},
        {u"", 0, u"{}"},
    };
    for (const auto& c : cases) {
        KeyValueTable table;
        // This key must be gone afterwards, since FromCommandLine starts from an empty table.
        table.SetInt(u"stale", 1);
        EXPECT_EQ(table.FromCommandLine(c.text), c.result) << table.ToJson().size();
        EXPECT_EQ(table.ToJson(), c.json);
    }
}

TEST(CommandLine, ToCommandLineQuotesAndEscapes) {
    KeyValueTable table;
    table.SetBool(u"-zqd", true);
    EXPECT_EQ(table.ToCommandLine(), u"-zqd=true");
    table.SetText(u"a_b", u"");
    table.SetDouble(u"d", 1.5);
    // a_b is quoted because '_' is in the quoting set. The empty text becomes "", and the 1.5 gets
    // quotes because of its '.'.
    EXPECT_EQ(table.ToCommandLine(), u"-zqd=true \"a_b\"=\"\" d=\"1.5\"");
}

TEST(CommandLine, ValuesWithBackslashesAndQuotesSurviveTheRoundTrip) {
    // Each value must come back unchanged through ToCommandLine and FromCommandLine. That includes
    // a lone unescaped quote, a trailing backslash, control characters and blanks at both ends.
    const std::u16string_view values[] = {
        u"C:\\Program Files\\Tolvane\\", u"say \"hi\" now",     u"odd \" quote then blank",
        u"\\\\server\\share \\\" mixed", u"tab\there\r\nlines", u"  padded  ",
        u"trailing backslash\\",
    };
    KeyValueTable table;
    for (size_t i = 0; i < std::size(values); ++i) {
        table.SetText(u"v" + std::u16string(1, u'0' + i), values[i]);
    }
    table.SetBool(u"-newdb", true);
    KeyValueTable back;
    back.FromCommandLine(table.ToCommandLine());
    EXPECT_EQ(back.ToJson(), table.ToJson());
}

TEST(CommandLine, ProcessArgumentsReadAsTheSwitchesTheyAre) {
    const std::u16string text =
        CommandLineTextFromArguments({"-zqd=true", "-newdb=1", "path=/a b/\"c\"\\", "bare"});
    KeyValueTable table;
    EXPECT_EQ(table.FromCommandLine(text), 1);
    EXPECT_TRUE(table.GetBool(u"-zqd"));
    EXPECT_TRUE(table.GetBool(u"-newdb"));
    EXPECT_EQ(table.GetText(u"path"), u"/a b/\"c\"\\");
    EXPECT_TRUE(table.HasKey(u"bare"));
    // The test binary's own arguments hold no switches of ours; reading them must work.
    KeyValueTable own;
    own.FromCommandLine();
    EXPECT_FALSE(own.GetBool(u"-zqd"));
}

}  // namespace
}  // namespace tolvane
