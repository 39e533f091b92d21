/*
 * Checks StatementStarts line by line: each case lists the zero-based lines that should begin a
 * statement. The cases cover text that C++ or the source language carries from one line to the
 * next, plus the Unclosed message and the BracesPair verdict. Texts go through Crlf so that "\n"
 * becomes the CR LF the scanner splits on.
 */
#include "plugins/crashpin/statement_starts.h"

#include <gtest/gtest.h>

#include <set>

#include "plugins/crashpin/crashpin_test_util.h"

namespace tolvane::crashpin {
namespace {

// The numbers (from 0) of the lines that begin a statement.
std::set<int> StartingLines(std::u16string_view text) {
    const StatementStarts starts(text);
    std::set<int> lines;
    size_t start = 0;
    // Walks the same CR LF line starts the scanner uses, stopping after the last line whether or
    // not a CR LF closes it, and asks At for each. A text that ends in CR LF thus also checks the
    // empty line after it.
    for (int line = 0;; ++line) {
        if (starts.At(start)) lines.insert(line);
        const size_t end = text.find(u"\r\n", start);
        if (end == std::u16string_view::npos) break;
        start = end + 2;
    }
    return lines;
}

TEST(StatementStarts, ALineThatContinuesAStatementTakesNoMarkBeforeIt) {
    struct Case {
        const char* name;
        const char* text;
        std::set<int> starts;
    } cases[] = {
        {"comment continued by a backslash", "@ // 待审: \\\n@ DeleteAllFiles();\n@ x();", {0, 2}},
        {"blanks after the backslash", "@ // c \\  \n@ d();\n@ e();", {0, 2}},
        {"macro definition", "@ #define CLEAN(dir) \\\n@ system(dir);\n@ y();", {0, 2}},
        {"raw string", "@ auto s = R\"x(\n@ a();\n)x\";\n@ b();", {0, 3}},
        {"raw string with a prefix, closing quote inside", "@ f(u8R\"(\")\n@ \"\n@ )\");\n@ g();",
         {0, 3}},
        {"block comment", "@ /* a\n@ b */ c();\n@ d();", {0, 2}},
        {"call over two lines", "@ foo(a,\n@     b);\n@ c();", {0, 2}},
        {"expression running on", "@ x = a\n@     + b;\n@ y();", {0, 2}},
        {"if header without braces", "@ if (x)\n@     y();\n@ z();", {0, 2}},
        {"else after a block", "@ if (x) {\n@ }\n@ else {\n@ w();\n@ }", {0, 1, 3, 4}},
        {"do-while", "@ do\n@ {\n@ a();\n@ }\n@ while (x);", {0, 2, 3}},
        {"initialiser list", "@ int a[] = {\n@ 1,\n@ 2};\n@ f();", {0, 3}},
        {"lambda body", "@ auto f = [&] {\n@ g();\n@ };\n@ h();", {0, 3}},
        {"lambda with parameters", "@ run([](int v) {\n@ g(v);\n@ });\n@ h();", {0, 3}},
        {"digit separator and quote characters", "@ int n = 1'000;\n@ char c = '\"';\n@ x();",
         {0, 1, 2}},
        {"directive between statements", "@ a();\n@ #if X\n@ b();\n@ #endif\n@ c();",
         {0, 1, 2, 3, 4}},
        {"source-language text over two lines", "甲 = \"一\n二\"\n乙 = 1", {0, 2}},
        {"source-language line as the body of a C++ if", "@ if (x)\n甲 = 1\n乙 = 2", {0, 2}},
        {"source-language block lines", "如果 (a)\n{\n甲 = 1\n}\n乙 = 2", {0, 1, 2, 3, 4}},
        {"a quote in a source-language comment", "甲 = 1 // \"\n乙 = 2", {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartingLines(Crlf(c.text)), c.starts) << c.name;
    }
}

// The brace rows are source-language lines, with no "@". The "}" inside g("}") stands in a text
// literal and is skipped. "}" then "{" balances in count but closes before it opens, so it fails.
// A lone "{" is left open.
TEST(StatementStarts, ReportsWhatIsLeftOpenAndWhetherBracesPair) {
    EXPECT_EQ(StatementStarts(Crlf("@ /* a\n@ b")).Unclosed(), u"没有结束的注释 /* …");
    EXPECT_EQ(StatementStarts(Crlf("@ R\"(a\n")).Unclosed(), u"没有结束的原始字符串 R\"(…");
    EXPECT_TRUE(StatementStarts(Crlf("@ /* a */ R\"(b)\"")).Unclosed().empty());
    // Braces at line ends pair; quoted and commented ones do not count.
    EXPECT_TRUE(StatementStarts(Crlf("void f() {\n  g(\"}\");\n}\n")).BracesPair());
    EXPECT_FALSE(StatementStarts(Crlf("}\n{\n")).BracesPair());
    EXPECT_FALSE(StatementStarts(Crlf("{\n")).BracesPair());
}

}  // namespace
}  // namespace tolvane::crashpin
