/*
 * Checks JSON转代码 end to end: each case parses CR LF source with ParseSourceText, writes the tree
 * back, and compares the text with CR LF shown as "\n". The expected texts record the writer's own
 * layout rather than the source's indentation: one blank per list level and per block, empty lines
 * inside blocks dropped, and an extra line end after every root item. The last test builds a tree
 * by hand to reach the message-box branches.
 */
#include "plugins/crashpin/code_writer.h"

#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "plugins/crashpin/crashpin_test_util.h"
#include "plugins/crashpin/source_parser.h"

namespace tolvane::crashpin {
namespace {

// The written text with each CR LF shown as "\n"; a lone CR or LF shows as "<CR>" or "<LF>".
std::string Shown(std::u16string_view written) {
    // Example: u"a\r\nb\r" is shown as "a\nb<CR>". A lone CR or LF stays visible instead of
    // looking like a line end.
    std::string shown;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written.substr(i).starts_with(u"\r\n")) {
            shown += '\n';
            // Skips the LF of the pair; the loop's own increment then moves past it.
            ++i;
        } else if (written[i] == u'\r') {
            shown += "<CR>";
        } else if (written[i] == u'\n') {
            shown += "<LF>";
        } else {
            shown += U8(written.substr(i, 1));
        }
    }
    return shown;
}

std::string Written(std::string_view copied) {
    CodeTree tree;
    // EXPECT rather than ASSERT, so a failed parse still writes whatever tree was built and the
    // comparison reports it.
    EXPECT_TRUE(ParseSourceText(Crlf(copied), tree));
    std::u16string written;
    JSON转代码(tree, written);
    return Shown(written);
}

TEST(CodeWriter, ClassLayout) {
    // The class is three lists below the root, so its line gets four blanks, its members six and
    // the method's lines seven. A plain line such as "甲 = 1" sits one blank left of the
    // declaration beside it, because a declaration list adds a level of its own.
    EXPECT_EQ(Written("类 启动类 <公开 基础类 = 窗口程序类>\n"
                      "{\n"
                      "    变量 计数 <类型 = 整数>\n"
                      "    方法 启动 <公开 类型 = 整数>\n"
                      "    参数 a <类型 = 整数>\n"
                      "    {\n"
                      "        变量 甲 <类型 = 整数>\n"
                      "        甲 = 1\n"
                      "\n"
                      "        如果 (甲 == 1)\n"
                      "        {\n"
                      "            返回 (甲)\n"
                      "        }\n"
                      "    }\n"
                      "    变量 乙 <类型 = 变整数>\n"
                      "}\n"),
              "    类 启动类 <公开 基础类 = 窗口程序类>\n"
              "    {\n"
              "      变量 计数 <类型 = 整数>\n"
              "       方法 启动 <公开 类型 = 整数>\n"
              "       参数 a <类型 = 整数>\n"
              "       {\n"
              "         变量 甲 <类型 = 整数>\n"
              "        甲 = 1\n"
              "        如果 (甲 == 1)\n"
              "         {\n"
              "          返回 (甲)\n"
              "         }\n"
              "       }\n"
              "       变量 乙 <类型 = 变整数>\n"
              "    }\n"
              "\n");
}

TEST(CodeWriter, TopMethodLayout) {
    // The body's "{" sits one blank left of the method line: the marker lies inline in the group,
    // not in a nested list.
    EXPECT_EQ(Written("方法 顶 <公开>\n"
                      "参数 x\n"
                      "{\n"
                      "    变量 v\n"
                      "    y\n"
                      "    {\n"
                      "        z\n"
                      "    }\n"
                      "}\n"),
              "    方法 顶 <公开>\n"
              "    参数 x\n"
              "   {\n"
              "     变量 v\n"
              "    y\n"
              "     {\n"
              "      z\n"
              "     }\n"
              "   }\n"
              "\n");
}

TEST(CodeWriter, TopLevelItems) {
    // "<公开  a>" shows words rejoined by single blanks. "<类 甲>" stays a group because an all-text
    // list is checked before heads. An empty group after "变量 a" is left out.
    struct Case {
        const char* copied;
        const char* written;
    } cases[] = {
        {"", ""},
        {"a\n\nb", "a\n\nb\n"},
        {"<火山程序 类型 = 通常>\n", "<火山程序 类型 = 通常>\n\n\n"},
        {"<公开  a>\n", "<公开 a>\n\n\n"},
        {"<类 甲>\n", "<类 甲>\n\n\n"},
        {"<>\n", "<>\n\n\n"},
        {"包 火山.程序 <注释 = \"主包\">\n", "包 火山.程序 <注释 = \"主包\">\n\n"},
        {"变量 a <>\n", " 变量 a\n\n"},
        {"变量 a \n", " 变量 a\n\n"},
        {"常量 a 整数 <值 = 1>\n", " 常量 a 整数 <值 = 1>\n\n"},
        {"类 甲\n", "    类 甲\n    {\n    }\n\n"},
        {"方法 顶\n参数 x\n", "    方法 顶\n    参数 x\n\n"},
        {"类 甲\n{\n} 否则\n", "    类 甲\n    {\n    }\n\n否则\n"},
        {"a = \"x\n  y\"\n", "a = \"x\ny\"\n"},  // a CR LF ends a line, quoted or not
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.copied), c.written) << c.copied;
    }
}

TEST(CodeWriter, ItemsThatNoParseBuilds) {
    MessageBoxRecorder boxes;
    CodeTree tree;
    tree.AppendInt(7);
    KeyValueList list = tree.AppendList();
    list.AppendText(u"a");
    list.AppendDouble(1.5);
    KeyValueList block = tree.AppendList();
    block.AppendBool(true);
    block.AppendText(u"b");
    block.AppendBool(true);
    block.AppendText(u"c");
    std::u16string written;
    // The int at the root gives "暂停" and only the root's line end. The double inside the list
    // gives "不知道干活" after "a" is written. The second marker nests "c" one level deeper.
    JSON转代码(tree, written);
    // The unknown items are reported and left out; a second marker opens a nested block that
    // holds the rest of its list.
    EXPECT_EQ(Shown(written), "\na\n\n{\n b\n {\n  c\n }\n}\n\n");
    const std::vector<MessageBoxRequest> requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, u"暂停");
    EXPECT_EQ(requests[1].text, u"不知道干活");
    EXPECT_EQ(requests[1].caption, u"信息:");
}

}  // namespace
}  // namespace tolvane::crashpin
