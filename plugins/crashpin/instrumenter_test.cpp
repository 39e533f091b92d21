/*
 * Tests InstrumentSettings end to end: each case parses text with ParseSourceText, runs
 * InstrumentCode with the settings CrashLocateSettings gives for a mark mode, and writes the tree
 * back with JSON转代码. The result is compared as non-empty, unindented lines against lines built
 * from the constants and helpers below. Cases that must change nothing compare against the same
 * text parsed and written back without instrumenting, so only the instrumenter's edits count. One
 * case calls AddNoFlowCheck directly on a hand-built node to check the error message box.
 */
#include "plugins/crashpin/instrumenter.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "plugins/crashpin/code_writer.h"
#include "plugins/crashpin/command_settings.h"
#include "plugins/crashpin/crashpin_test_util.h"
#include "plugins/crashpin/source_parser.h"

namespace tolvane::crashpin {
namespace {

using Lines = std::vector<std::string>;

// In CurrentStatement mode every statement gets this same line, so the tests can use one constant
// for every mark.
const std::string kMode0Mark =
    "@ @<__异常捕获__> = (INT_P)_CT(@sn<current_statment>).GetText (); // <异常捕获.待删除>";
// These three lines open and close the frame around each instrumented body: the guard declaration
// goes first, then the catch-start block, then the catch-all block after it.
const std::string kGuard = "变量 __异常捕获__ <类型 = 变整数 注释 = \"<异常捕获.待删除>\">";
const std::string kCatchStart = "开始俘获异常 ()// <异常捕获.待删除>";
const std::string kCatchAll = "俘获所有异常 () //<异常捕获.待删除>";

// The SourceLocationText mark. `place` is "class.method", or ".m" for a method outside any class.
// A count only appears above 1, so the last of several equal statements carries none; for example,
// Mode1Mark(".m", "A", 2) marks the first of two "A" lines.
std::string Mode1Mark(const std::string& place, const std::string& code, int times = 1) {
    std::string mark = "__异常捕获__ = 取文本指针 (\"" + place + "() -> " + code;
    if (times > 1) mark += "   倒数第:" + std::to_string(times) + "行代码";
    return mark + "\") // <异常捕获.待删除>";
}

// Expected message line inside the catch-all block; the class and method names appear only in the
// text used while the guard is still 0.
std::string CrashMessage(const std::string& className, const std::string& methodName) {
    return "@ MessageBox (NULL, @<__异常捕获__> == 0 ? L\"可能在变量初始化的时候崩溃!当前类名:" +
           className + ",当前方法名:" + methodName +
           "\" : @an<CVolString> ((const TCHAR*)@<__异常捕获__>).GetText(), L\"出错拉\", "
           "MB_ICONSTOP); // <异常捕获.待删除>";
}

std::u16string Write(const CodeTree& tree) {
    std::u16string written;
    JSON转代码(tree, written);
    return written;
}

// The names start empty, so a method met before any class reports "" as its class, as
// ShapesOfBodies expects.
std::u16string InstrumentText(std::u16string_view copied, int32_t mode) {
    CodeTree tree;
    EXPECT_TRUE(ParseSourceText(copied, tree));
    std::u16string className;
    std::u16string methodName;
    CrashLocateSettings(mode).InstrumentCode(tree, className, methodName);
    return Write(tree);
}

// The non-empty lines of a written text without their indentation.
Lines LinesOf(std::u16string_view written) {
    // Splits on CR LF only and also keeps a last line that has no line end. A line of only spaces
    // becomes empty after the erase and is dropped, so the writer's indentation and blank lines
    // never affect a comparison.
    Lines lines;
    std::string text = U8(written);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty()) lines.push_back(line);
        // When `end` is the text size, `start` goes past it and the loop stops.
        start = end + 2;
    }
    return lines;
}

Lines Instrumented(std::string_view copied, int32_t mode = CurrentStatement) {
    // Crlf is needed because the parser reads lines ended by CR LF.
    return LinesOf(InstrumentText(Crlf(copied), mode));
}

// The baseline for "unchanged" cases: the same parse and write, with no instrumenting.
Lines Uninstrumented(std::string_view copied) {
    CodeTree tree;
    EXPECT_TRUE(ParseSourceText(Crlf(copied), tree));
    return LinesOf(Write(tree));
}

const char kExample[] =
    "类 测试类\n"
    "{\n"
    "    方法 启动 <公开>\n"
    "    {\n"
    "        甲 = 1\n"
    "        返回 (甲)\n"
    "    }\n"
    "}\n";

TEST(Instrumenter, FramesAMethodWithStatementMarks) {
    const Lines expected = {
        "类 测试类", "{",         "方法 启动 <公开 @禁止流程检查 = 真 \"// <删除禁止流程检查>\">",
        "{",         kGuard,      kCatchStart,
        "{",         kMode0Mark,  "甲 = 1",
        kMode0Mark,  "返回 (甲)", "}",
        kCatchAll,   "{",         CrashMessage("测试类", "启动"),
        "}",         "}",         "}",
    };
    // Index 2 shows that the existing attribute group gets the flow-check attribute and the
    // removal comment; indices 7 and 9 are the two statement marks.
    EXPECT_EQ(Instrumented(kExample, CurrentStatement), expected);

    Lines mode1 = expected;
    mode1[7] = Mode1Mark("测试类.启动", "甲 = 1");
    mode1[9] = Mode1Mark("测试类.启动", "返回 (甲)");
    EXPECT_EQ(Instrumented(kExample, SourceLocationText), mode1);
}

// The first run leaves a catch-start line in the body, so the second run must frame nothing again
// and add no second attribute.
TEST(Instrumenter, SecondRunChangesNothing) {
    for (int32_t mode : {CurrentStatement, SourceLocationText}) {
        const std::u16string once = InstrumentText(Crlf(kExample), mode);
        const std::u16string twice = InstrumentText(once, mode);
        EXPECT_EQ(LinesOf(twice), LinesOf(once)) << mode;
    }
}

TEST(Instrumenter, RepeatedStatementsCountFromTheEndInMode1) {
    const Lines lines = Instrumented("方法 m\n{\nA\nA\nB\n}\n", SourceLocationText);
    const Lines body(lines.begin() + 5, lines.begin() + 11);
    EXPECT_EQ(body, (Lines{Mode1Mark(".m", "A", 2), "A", Mode1Mark(".m", "A"), "A",
                           Mode1Mark(".m", "B"), "B"}));
}

TEST(Instrumenter, EmbeddedMethodsAndEventDefinitionsStayUntouched) {
    // Both attribute groups exclude the method, so the output must equal the writer's baseline.
    for (const char* attributes : {"<@嵌入式方法 = \"x\">", "<公开 定义事件>"}) {
        const std::string copied =
            std::string("类 甲\n{\n方法 m ") + attributes + "\n{\na = 1\n}\n}\n";
        EXPECT_EQ(Instrumented(copied), Uninstrumented(copied)) << attributes;
    }
}

// An existing false flow-check value is switched to 真 in place without the removal comment;
// otherwise the attribute is appended with the comment. lines[3] follows "{" and the guard, so it
// shows that the body was still framed.
TEST(Instrumenter, FlowCheckAttribute) {
    struct Case {
        const char* declaration;
        const char* instrumented;
    } cases[] = {
        {"方法 m <公开 @禁止流程检查 = 假 类型 = 整数>",
         "方法 m <公开 @禁止流程检查 = 真 类型 = 整数>"},
        {"方法 m", "方法 m <@禁止流程检查 = 真 \"// <删除禁止流程检查>\">"},
        // A blank before the line end or a further word does not hide the attribute group.
        {"方法 m ", "方法 m <@禁止流程检查 = 真 \"// <删除禁止流程检查>\">"},
        {"方法 m 整数 <公开>", "方法 m 整数 <公开 @禁止流程检查 = 真 \"// <删除禁止流程检查>\">"},
    };
    for (const Case& c : cases) {
        const Lines lines = Instrumented(std::string(c.declaration) + "\n{\na\n}\n");
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], c.instrumented);
        EXPECT_EQ(lines[3], kCatchStart) << c.declaration;
    }
}

TEST(Instrumenter, LinesThatGetNoMark) {
    const Lines lines = Instrumented(
        "方法 m\n{\n"
        "变量 v <类型 = 整数>\n"
        "常量 c <值 = 1>\n"
        "// 注释\n"
        "<折叠> 一段\n"
        "如果 (a)\n{\nb\n}\n"
        "否则\n{\nc\n}\n"
        "否则 如果 (d)\n"
        "循环判断尾\n"
        "循环判断尾 (e)\n"
        "否则如果\n"
        "}\n");
    // Skips the five opening frame lines and the six closing ones: "}", the catch-all line, "{",
    // the message, "}" and the method's "}".
    const Lines body(lines.begin() + 5, lines.end() - 6);
    EXPECT_EQ(body, (Lines{"变量 v <类型 = 整数>",
                           "常量 c <值 = 1>",
                           "// 注释",
                           "<折叠> 一段",
                           kMode0Mark,
                           "如果 (a)",
                           "{",
                           kMode0Mark,
                           "b",
                           "}",
                           "否则",
                           "{",
                           kMode0Mark,
                           "c",
                           "}",
                           "否则 如果 (d)",
                           "循环判断尾",
                           "循环判断尾 (e)",
                           kMode0Mark,
                           "否则如果"}));
}

// The mark quotes the statement, so its quotes and backslashes are escaped, while the statement
// line itself is written back as it was.
TEST(Instrumenter, Mode1MarkEscapesTheStatement) {
    const Lines lines = Instrumented("方法 m\n{\na = \"x\\\ty\"\n}\n", SourceLocationText);
    EXPECT_EQ(lines[5], Mode1Mark(".m", "a = \\\"x\\\\\\ty\\\""));
    EXPECT_EQ(lines[6], "a = \"x\\\ty\"");
}

// The catch-start line sits inside an if block, so the whole body is searched, not only its top
// level.
TEST(Instrumenter, BodyWithItsOwnCatchStartGetsOnlyTheAttribute) {
    const std::string copied = "方法 m <公开>\n{\n如果 (a)\n{\n开始俘获异常 ()\n{\nb\n}\n}\n}\n";
    Lines expected = Uninstrumented(copied);
    expected[0] = "方法 m <公开 @禁止流程检查 = 真 \"// <删除禁止流程检查>\">";
    EXPECT_EQ(Instrumented(copied), expected);

    // Inside a local declaration such a text does not count.
    const Lines framed = Instrumented("方法 m\n{\n变量 v <注释 = 开始俘获异常()>\n}\n");
    // framed[3] is the frame's own catch-start line, which shows that the declaration's text did
    // not stop framing.
    EXPECT_EQ(framed[3], kCatchStart);
}

TEST(Instrumenter, ShapesOfBodies) {
    // A top-level method is framed in place; a class named after it does not rename its frame;
    // an empty body still gets the whole frame.
    EXPECT_EQ(Instrumented("方法 顶\n参数 p\n{\n}\n类 后\n"),
              (Lines{"方法 顶 <@禁止流程检查 = 真 \"// <删除禁止流程检查>\">", "参数 p", "{",
                     kGuard, kCatchStart, "{", "}", kCatchAll, "{", CrashMessage("", "顶"), "}",
                     "}", "类 后", "{", "}"}));
    // A nested block gets marks, not a frame; a group's later block gets a frame of its own and
    // shares the occurrence count.
    const Lines lines =
        Instrumented("类 甲\n{\n方法 m\n{\nA\n{\nA\n}\n}\n{\nA\n}\n}\n", SourceLocationText);
    // The inner "A" counts as the last occurrence, and the later block's "A" adds a third
    // occurrence across the whole group.
    EXPECT_EQ(lines, (Lines{"类 甲",
                            "{",
                            "方法 m <@禁止流程检查 = 真 \"// <删除禁止流程检查>\">",
                            "{",
                            kGuard,
                            kCatchStart,
                            "{",
                            Mode1Mark("甲.m", "A", 2),
                            "A",
                            "{",
                            Mode1Mark("甲.m", "A"),
                            "A",
                            "}",
                            "}",
                            kCatchAll,
                            "{",
                            CrashMessage("甲", "m"),
                            "}",
                            "}",
                            "{",
                            kGuard,
                            kCatchStart,
                            "{",
                            Mode1Mark("甲.m", "A", 3),
                            "A",
                            "}",
                            kCatchAll,
                            "{",
                            CrashMessage("甲", "m"),
                            "}",
                            "}",
                            "}"}));
}

TEST(Instrumenter, DeclarationsInsideABodyStayWhole) {
    // A method line left inside another body (its closing brace was not copied) keeps its
    // declaration intact and is framed on its own, not marked as the outer body's statements.
    const Lines lines =
        Instrumented("方法 外\n{\na\n方法 内 <公开>\n参数 p <类型 = 整数>\n{\nb\n}\n");
    // The inner method keeps its attribute and parameter lines. Two catch-start lines mean two
    // frames, and two marks mean only "a" and "b" were marked.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "方法 内 <公开 @禁止流程检查 = 真 \"// <删除禁止流程检查>\">"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "参数 p <类型 = 整数>"), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kCatchStart), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kMode0Mark), 2);
}

TEST(Instrumenter, TreeWithoutMethodsIsUnchanged) {
    const std::string copied = "包 甲\n类 乙\n{\n变量 v\n}\na = 1\n";
    EXPECT_EQ(Instrumented(copied), Uninstrumented(copied));
}

// The first item starts with "类", not a method declaration, so the step refuses it and shows
// exactly one error message box, which `boxes` records.
TEST(Instrumenter, MethodNodeWithoutMethodDeclarationIsReported) {
    MessageBoxRecorder boxes;
    KeyValueList node;
    node.AppendList().AppendText(u"类");
    EXPECT_FALSE(InstrumentSettings::AddNoFlowCheck(node));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, u"方法添加禁止检查流程失败!");
    EXPECT_EQ(boxes.Requests()[0].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace tolvane::crashpin
