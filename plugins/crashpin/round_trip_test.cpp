// Parsing then writing without instrumenting gives the copied text back, up to the deliberate
// normalisations listed in round_trip_check.h, for realistic and for random text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plugins/crashpin/code_writer.h"
#include "plugins/crashpin/crashpin_test_util.h"
#include "plugins/crashpin/round_trip_check.h"
#include "plugins/crashpin/source_parser.h"

namespace tolvane::crashpin {
namespace {

std::u16string RoundTrip(std::u16string_view text) {
    CodeTree tree;
    EXPECT_TRUE(ParseSourceText(text, tree));
    std::u16string written;
    JSON转代码(tree, written);
    return written;
}

TEST(RoundTripCheck, RejectsLostAndChangedText) {
    struct Case {
        const char* copied;
        const char* written;
        bool same;
    } cases[] = {
        {"变量 a <类型=整数>\n", "  变量 a <类型=整数>\n\n", true},
        {"类 A\n", "类 A\n{\n}\n", true},
        {"{\n a\n", "{\n a\n}\n", true},
        {"变量 a <b", "变量 a <b>", true},
        {"变量 a <>\n", "变量 a\n", true},
        {"变量 a b\n", "变量 a\n", false},  // a word lost
        {"a b\n", "ab\n", false},           // two words glued
        {"a\n", "a\n}\n", false},           // a brace added without an open block
        {"x \"q\"\n", "x q\n", false},      // quotes lost
        {"a\tb\n", "a b\n", false},         // a TAB is not whitespace
        {"a <x>\n", "a x\n", false},        // a group's brackets lost
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameUpToNormalisation(Crlf(c.copied), Crlf(c.written)), c.same) << c.copied;
    }
}

TEST(RoundTrip, RealisticSourceComesBack) {
    const std::u16string copied = Crlf(
        "<火山程序 类型 = 通常 版本 = 1 />\n"
        "\n"
        "包 火山.程序 <注释 = \"主包\">\n"
        "\n"
        "类 启动类 <公开 基础类 = 窗口程序类>\n"
        "{\n"
        "    变量 计数 <类型 = 整数 值 = 0>\n"
        "\n"
        "    方法 启动 <公开 类型 = 整数>\n"
        "    参数 名称 <类型 = 文本型 注释 = \"a < b > c\">\n"
        "    {\n"
        "        如果 (名称 == \"{\")\n"
        "        {\n"
        "            返回 (1) // 注释里的 \" 引号\n"
        "        }\n"
        "        否则\n"
        "        {\n"
        "\t\t\t调试输出 (\"多行\n"
        "文本\")\n"
        "        }\n"
        "        @ char c = '\"';\n"
        "        返回 (0)\n"
        "    }\n"
        "}\n"
        "\n"
        "方法 独立方法<公开>\n"
        "{\n"
        "    最后一行");
    const std::u16string written = RoundTrip(copied);
    EXPECT_TRUE(SameUpToNormalisation(copied, written)) << U8(written);
    // A CR LF ends a code line even inside a text literal: each half is a line of its own.
    EXPECT_NE(written.find(u"调试输出 (\"多行\r\n"), std::u16string::npos) << U8(written);
    EXPECT_NE(written.find(u" 文本\")\r\n"), std::u16string::npos) << U8(written);
    EXPECT_NE(written.find(u"最后一行"), std::u16string::npos);
    EXPECT_NE(written.find(u"方法 独立方法 <公开>"), std::u16string::npos);
}

TEST(RoundTrip, RandomTextComesBack) {
    // Fragments chosen to hit every branch of the line reader: heads, groups, braces, quotes,
    // escapes, comments, the three line-end forms, TABs and the file header word.
    const std::u16string fragments[] = {
        u"类 ",
        u"方法 ",
        u"参数 ",
        u"变量 ",
        u"常量 ",
        u"包 ",
        u"<",
        u">",
        u"{",
        u"}",
        u"\"",
        u"\\",
        u" ",
        u"  ",
        u"\r\n",
        u"\r\n",
        u"\r",
        u"\n",
        u"\t",
        u"=",
        u"a",
        u"名",
        u"//",
        u"'\"'",
        u"火山程序",
        u"否则",
        u"@嵌入式方法",
        u"开始俘获异常 ()",
        std::u16string(1, u'\0'),
    };
    std::mt19937 random(20240601);
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::u16string copied;
        for (int n = length(random); n > 0; --n)
            copied += fragments[pick(random)];
        const std::u16string written = RoundTrip(copied);
        ASSERT_TRUE(SameUpToNormalisation(copied, written)) << "copied:\n"
                                                            << U8(copied) << "\nwritten:\n"
                                                            << U8(written);
    }
}

}  // namespace
}  // namespace tolvane::crashpin
