/*
 * Tests TemplateFormatter parsing, KeyValueTable::FillTemplate and FormatDateTime. A table of
 * templates is parsed and each result is compared as a compact description of its parts. Further
 * checks cover out-of-range part indexes, copying, identity-only Equals and Reset. The remaining
 * tests fill templates from a table and format fixed dates, the two clamp limits and the current
 * year.
 */
#include "util/text_template.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

// Parts written as "L:text" or "K:text", joined by "|".
std::u16string Describe(std::u16string_view templateText, int32_t trim) {
    // A fresh formatter is used for each call, so parts from an earlier case never leak in. For
    // example, "耗时:{耗时} {单位}" is described as "L:耗时:|K:耗时|L: |K:单位".
    TemplateFormatter formatter;
    const int32_t count = formatter.Parse(templateText, trim);
    std::u16string described;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) described += u"|";
        described += formatter.PartKind(i) == kTemplateKey ? u"K:" : u"L:";
        described += formatter.PartText(i);
    }
    return described;
}

TEST(TextTemplate, ParseTable) {
    const struct {
        std::u16string_view text;
        int32_t trim;
        std::u16string_view parts;
    } cases[] = {
        {u"", 1, u""},
        {u"plain\\ttext", 1, u"L:plain\ttext"},
        {u"{进程路径}", 1, u"K:进程路径"},
        {u"耗时:{耗时} {单位}", 1, u"L:耗时:|K:耗时|L: |K:单位"},
        {u"ab{}cd", 1, u"L:abcd"},
        {u"{ key }", 1, u"K:key"},
        {u"{ key }", 0, u"K: key "},
        {u"{   }", 1, u""},
        {u"\\q", 1, u"L:\\q"},
        {u"\\\\", 1, u"L:\\"},
        {u"\\\\n", 1, u"L:\\n"},
        {u"\\n", 1, u"L:\n"},
        {u"{a\\}b}", 1, u"K:a}b"},
        {u"\\{a}", 1, u"L:{a}"},
        {u"x{open", 1, u"L:x{open"},
        {u"{{}", 1, u"L:{"},
        {u"{{进程名称}}", 1, u"L:{|K:进程名称|L:}"},
        {u"{a}{b}", 1, u"K:a|K:b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(c.text, c.trim), c.parts)
            << std::string(c.text.begin(), c.text.end());  // ASCII cases print readably
    }
    TemplateFormatter formatter;
    formatter.Parse(u"a{b}", 1);
    EXPECT_EQ(formatter.PartText(-1), u"");
    EXPECT_EQ(formatter.PartText(2), u"");
    // The copy holds equal parts, but Equals compares identity, so the copy and its source never
    // count as equal.
    TemplateFormatter copy = formatter;
    EXPECT_EQ(copy.parts(), formatter.parts());
    EXPECT_FALSE(copy.Equals(formatter));
    formatter.Reset();
    EXPECT_EQ(formatter.PartCount(), 0);
}

TEST(TextTemplate, FillTemplateFromATable) {
    KeyValueTable table;
    EXPECT_EQ(table.FillTemplate(u""), u"");
    // A key absent from the table fills as nothing.
    EXPECT_EQ(table.FillTemplate(u"{进程路径}"), u"");
    table.SetInt(u"进程路径", 5);
    EXPECT_EQ(table.FillTemplate(u"{进程路径}"), u"5");
    // SetBool replaces the earlier Int under the same key, so the text becomes "true". A null
    // value and a missing key both give nothing, and the spaces around the key are trimmed.
    table.SetBool(u"进程路径", true);
    table.SetNull(u"n");
    EXPECT_EQ(table.FillTemplate(u"[{ 进程路径 }|{n}|{missing}]"), u"[true||]");
    // "{{" gives a literal "{", the key is filled, and the lone "}" stays literal.
    EXPECT_EQ(table.FillTemplate(u"{{进程路径}}"), u"{true}");
}

TEST(TextTemplate, FormatDateTime) {
    // Day 45000 after 1899-12-30 is 2023-03-15, and the .5 fraction is half a day, which gives
    // 12:00:00.
    EXPECT_EQ(FormatDateTime(45000.5, u"{年}-{月}-{日} {时}:{分}:{秒}"), u"2023-03-15 12:00:00");
    // 周 is not a date key, so it adds nothing.
    EXPECT_EQ(FormatDateTime(45000.5, u"{周}{年}"), u"2023");
    // Both values lie far outside the range and clamp to the first and last day of the allowed
    // years. Year 100 keeps all three of its digits, because two digits is only the minimum.
    EXPECT_EQ(FormatDateTime(-1e9, u"{年}-{月}-{日}"), u"100-01-01");
    EXPECT_EQ(FormatDateTime(1e9, u"{年}-{月}-{日}"), u"9999-12-31");
    auto yearText = [](int year) {
        const std::string digits = std::to_string(year);
        return std::u16string(digits.begin(), digits.end());
    };
    // 0.0 means now. Reading the year before and after the call brackets it, so a year that turns
    // during the test still passes.
    const int before = LocalNow().year;
    const std::u16string now = FormatDateTime(0.0, u"{年}");
    const int after = LocalNow().year;  // the year may turn between the reads
    EXPECT_TRUE(now == yearText(before) || now == yearText(after)) << after;
}

}  // namespace
}  // namespace tolvane
