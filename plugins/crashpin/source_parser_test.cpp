/*
 * Checks ParseSourceText by dumping the parsed CodeTree with Dump and comparing the result with
 * one expected string. Each case therefore pins down both how groups and blocks nest and the exact
 * text kept in every item. Test texts are written with "\n" and passed through Crlf so that they
 * use CR LF; the test of lone CR, lone LF and NUL writes some of its texts as UTF-16 directly.
 * Cases cover declarations and attribute groups, quoting, line ends, the end of the text and the
 * nesting bound.
 */
#include "plugins/crashpin/source_parser.h"

#include <gtest/gtest.h>

#include "plugins/crashpin/crashpin_test_util.h"

namespace tolvane::crashpin {
namespace {

// Requires the parse to succeed, so every text given here must stay within kMaxBlockDepth. A
// failed parse is only a non-fatal test failure, so the partial tree is still dumped and compared.
std::string Parsed(std::u16string_view text) {
    CodeTree tree;
    EXPECT_TRUE(ParseSourceText(text, tree));
    return Dump(tree);
}

// The class line's group "<公开>" becomes the one-item list ["公开"], and the variable's group keeps
// "类型 = 变整数" as one attribute with its blanks. The body line "甲 = 1" is kept without its
// indentation.
TEST(SourceParser, ClassWithMethodAndLaterVariable) {
    const std::u16string text = Crlf(
        "类 启动类 <公开>\n"
        "{\n"
        "    方法 启动\n"
        "    {\n"
        "        甲 = 1\n"
        "    }\n"
        "    变量 乙 <类型 = 变整数>\n"
        "}\n");
    // One root entry: the ClassGroup; its CodeBlock holds one MethodGroup, which also takes the
    // variable declared after the method's block.
    EXPECT_EQ(Parsed(text),
              R"([[[[["类","启动类",["公开"]],[true,[["方法","启动",[]],[true,"甲 = 1"],)"
              R"(["变量","乙",["类型 = 变整数"]]]]]]]])");
}

// Rows that fix easily broken details. In "变量 a \n" the blank before the line end still separates,
// leaving an empty third word. In "变量  a" only the first blank separates, so the name is " a". "类型
// =" followed by a line end and " 整数" still forms the one attribute "类型 = 整数", while "类型= 整数"
// splits in two. A backslash keeps the next quote inside a quoted attribute, but a doubled
// backslash is a complete escape, so the quote after it closes.
TEST(SourceParser, Shapes) {
    struct Case {
        const char* name;
        const char* text;  // "\n" stands for CR LF
        const char* tree;
    } cases[] = {
        {"empty text", "", "[]"},
        {"blank lines", "\n   \n", R"(["",""])"},
        {"file header and its line end", "<火山程序 类型 = 通常>\n",
         R"([["火山程序","类型 = 通常"],""])"},
        {"package", "包 火山.程序\n", R"([["包","火山.程序",[]]])"},
        {"constant and variable", "常量 甲 <值 = 1>\n变量 乙\n",
         R"([["常量","甲",["值 = 1"]],["变量","乙",[]]])"},
        {"class without braces", "类 甲\n", R"([[[[["类","甲",[]],[true]]]]])"},
        {"top method with parameters", "方法 顶 <公开>\n参数 a\n参数 b <类型 = 整数>\n{\n  x\n}\n",
         R"([[[[["方法","顶",["公开"]],["参数","a",[]],["参数","b",["类型 = 整数"]],true,"x"]]]])"},
        {"top method without body", "方法 顶\n参数 a\nb\n",
         R"([[[[["方法","顶",[]],["参数","a",[]]]]],"b"])"},
        {"second method starts a new group", "类 甲\n{\n方法 一\n{\n}\n变量 v\n方法 二\n}\n",
         R"([[[[["类","甲",[]],[true,[["方法","一",[]],[true],["变量","v",[]]],)"
         R"([["方法","二",[]]]]]]]])"},
        {"nested blocks, blank lines and indentation",
         "类 甲\n{\n  方法 m\n  {\n\n      如果 a\n      {\n          b\n      }\n  }\n}\n",
         R"([[[[["类","甲",[]],[true,[["方法","m",[]],[true,"如果 a",[true,"b"]]]]]]]])"},
        {"text after a brace moves to its own line", "方法 m\n{ a\n} b\n",
         R"([[[[["方法","m",[]],true,"a"]]],"b"])"},
        {"stray closing brace", "}\n", R"(["}"])"},
        {"blank before the line end", "变量 a \n", R"([["变量","a","",[]]])"},
        {"blanks inside words", "变量  a\n", R"([["变量"," a",[]]])"},
        {"name glued to its group", "变量 a<类型 = 整数>\n", R"([["变量","a",["类型 = 整数"]]])"},
        {"blank before the closing bracket", "变量 a <b >\nc\n", R"([["变量","a",["b"]],"c"])"},
        {"empty group", "变量 a <>\nc\n", R"([["变量","a",[]],"c"])"},
        {"equals sign forms", "变量 a <类型=整数 类型 =\n 整数 类型= 整数>\n",
         R"([["变量","a",["类型=整数","类型 = 整数","类型=","整数"]]])"},
        {"quoted attribute with blanks, brackets and a line end",
         "变量 a <注释 = \"x < y > z\nw\" 类型 = 整数>\n",
         R"([["变量","a",["注释 = \"x < y > z\r\nw\"","类型 = 整数"]]])"},
        {"escaped quote stays inside", "<注释 = \"a\\\" b\">\n", R"([["注释 = \"a\\\" b\""],""])"},
        {"doubled backslash closes", "<注释 = \"a\\\\\" b>\n", R"([["注释 = \"a\\\\\"","b"],""])"},
        {"TAB-led lines are code lines", "\t变量 a\n类 甲\n{\n\t变量 b\n}\n",
         R"(["\t变量 a",[[[["类","甲",[]],[true,"\t变量 b"]]]]])"},
        // Quotes never carry a code line over its CR LF, closed further on or never.
        {"line end inside a text literal", "a = \"x\n  y\"\nb\n", R"(["a = \"x","y\"","b"])"},
        {"quote that never closes", "a = \"x\nb\n", R"(["a = \"x","b"])"},
        {"quotes in comments and character literals", "a // \"\n@ c = '\"';\nb \"\nc\"\n",
         R"(["a // \"","@ c = '\"';","b \"","c\""])"},
        {"lone CR stays in a line", "a\rb\nc\n", R"(["a\rb","c"])"},
        {"last line without line end", "a\n  b", R"(["a","b"])"},
        {"last declaration without line end", "变量 a", R"([["变量","a",[]]])"},
        {"last group without its bracket", "变量 x <a b", R"([["变量","x",["a","b"]]])"},
        // A top-level "<" without its ">" on the line: C++ "<<" running on, braces and all.
        {"top-level line of \"<\" that no \">\" closes", "<< a\n}\n<b>\n",
         R"(["<< a","}",["b"],""])"},
        {"block without closing brace", "方法 m\n{\nx", R"([[[[["方法","m",[]],true,"x"]]]])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parsed(Crlf(c.text)), c.tree) << c.name;
    }
}

TEST(SourceParser, OnlyCrLfEndsALineAndNulEndsTheText) {
    // A lone LF stays inside the first line, so "a\nb" is one item. The last line "c" is kept
    // though no CR LF ends it.
    EXPECT_EQ(Parsed(u"a\nb\r\nc"), R"(["a\nb","c"])");
    // The second line here is "{", LF, CR, "a". The text after the brace becomes its own line, and
    // the expected dump keeps only "a", without the lone LF and CR.
    EXPECT_EQ(Parsed(u"类 甲\r\n{\n\ra\r\n}"), R"([[[[["类","甲",[]],[true,"a"]]]]])");
    std::u16string text = Crlf("a\nb");
    // Crlf("a\nb") is "a", CR, LF, "b". The NUL put at index 3 ends the text right after the CR
    // LF, so "b" is never read and only "a" remains.
    text.insert(3, 1, u'\0');
    EXPECT_EQ(Parsed(text), R"(["a"])");
}

TEST(SourceParser, RefusesNestingDeeperThanTheBound) {
    auto nested = [](int depth) {
        std::u16string text = u"类 甲\r\n";
        for (int i = 0; i < depth; ++i)
            text += u"{\r\n";
        return text;
    };
    CodeTree accepted;
    // nested(depth) writes a class line and then depth lines of "{", none of them closed. Exactly
    // kMaxBlockDepth of them passes and one more fails, so each of these braces, the class's own
    // included, counts toward the bound.
    EXPECT_TRUE(ParseSourceText(nested(kMaxBlockDepth), accepted));
    CodeTree refused;
    EXPECT_FALSE(ParseSourceText(nested(kMaxBlockDepth + 1), refused));
    // Far deeper input is refused just as quickly, without recursing into it.
    CodeTree hostile;
    EXPECT_FALSE(ParseSourceText(nested(200000), hostile));
    // Braces outside any block are plain code lines and nest nothing.
    CodeTree flat;
    EXPECT_TRUE(ParseSourceText(std::u16string(200000, u'{'), flat));
}

}  // namespace
}  // namespace tolvane::crashpin
