// The command's rewrite of whole selections: the copied text with the frame and the marks put
// in, everything else as it was.
#include "plugins/crashpin/source_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "plugins/crashpin/crash_locate_command.h"
#include "plugins/crashpin/crashpin_test_util.h"

namespace tolvane::crashpin {
namespace {

// Expands the short names of the lines the rewrite puts in: {A} the attribute pair, {G} the guard
// declaration, {S} the catch-start line, {M} a mode-0 mark, {C} the catch-all line, {E} the crash
// message of a method 名 of no class.
std::string Expand(std::string text) {
    // Each short name maps to the full line the rewrite puts in, and Expand replaces every
    // occurrence of it.
    const std::pair<std::string, std::string> names[] = {
        {"{A}", "@禁止流程检查 = 真 \"// <删除禁止流程检查>\""},
        {"{G}", "变量 __异常捕获__ <类型 = 变整数 注释 = \"<异常捕获.待删除>\">"},
        {"{S}", "开始俘获异常 ()// <异常捕获.待删除>"},
        {"{M}",
         "@ @<__异常捕获__> = (INT_P)_CT(@sn<current_statment>).GetText (); // <异常捕获.待删除>"},
        {"{C}", "俘获所有异常 () //<异常捕获.待删除>"},
        {"{E}",
         "@ MessageBox (NULL, @<__异常捕获__> == 0 ? L\"可能在变量初始化的时候崩溃!当前类名:,"
         "当前方法名:名\" : @an<CVolString> ((const TCHAR*)@<__异常捕获__>).GetText(), "
         "L\"出错拉\", MB_ICONSTOP); // <异常捕获.待删除>"},
    };
    for (const auto& [name, line] : names) {
        // The search resumes where the replacement began; this ends only because no full line
        // contains a short name.
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), line);
    }
    return text;
}

// Each case runs the whole InstrumentSelection with 0 as its second argument. It expects no
// refusal and exactly the expected text, both texts passed through Crlf.
TEST(SourceLayout, TheSelectionComesBackWithLinesPutIn) {
    struct Case {
        const char* name;
        const char* copied;
        const char* pasted;  // short names expanded
    } cases[] = {
        {"indented with TABs, a blank line and a trailing comment kept",
         "方法 名 <公开>\n{\n\t甲 = 1  // 一\n\n\t乙 = 2\n}",
         "方法 名 <公开 {A}>\n{\n\t{G}\n\t{S}\n\t{\n\t{M}\n\t甲 = 1  // 一\n\n\t{M}\n\t乙 = 2\n"
         "\t}\n\t{C}\n\t{\n\t\t{E}\n\t}\n}"},
        {"a declaration without a group gets one",
         "方法 名\n{\n    甲 = 1\n}\n",
         "方法 名 <{A}>\n{\n    {G}\n    {S}\n    {\n    {M}\n    甲 = 1\n    }\n    {C}\n    {\n"
         "        {E}\n    }\n}\n"},
        {"a flow-check attribute is set to 真 where it stands, a group over two lines",
         "方法 名 <@禁止流程检查 = 假\n  公开>\n{\n}\n",
         "方法 名 <@禁止流程检查 = 真\n  公开>\n{\n    {G}\n    {S}\n    {\n    }\n    {C}\n    {\n"
         "        {E}\n    }\n}\n"},
        {"an embedded method is left as it is, the one after it marked",
         "方法 甲 <@嵌入式方法>\n{\n  a\n}\n方法 名 <>\n{\n}\n",
         "方法 甲 <@嵌入式方法>\n{\n  a\n}\n方法 名 <{A}>\n{\n    {G}\n    {S}\n    {\n    }\n"
         "    {C}\n    {\n        {E}\n    }\n}\n"},
        {"nested blocks and a 否则 line",
         "方法 名\n{\n  如果 (a)\n  {\n    b\n  }\n  否则\n  {\n    c\n  }\n}\n",
         "方法 名 <{A}>\n{\n  {G}\n  {S}\n  {\n  {M}\n  如果 (a)\n  {\n    {M}\n    b\n  }\n"
         "  否则\n  {\n    {M}\n    c\n  }\n  }\n  {C}\n  {\n    {E}\n  }\n}\n"},
    };
    for (const Case& c : cases) {
        // The case name is printed on failure, so a mismatch points to one case.
        const InstrumentedSelection result = InstrumentSelection(Crlf(c.copied), 0);
        EXPECT_EQ(U8(result.refusal), "") << c.name;
        EXPECT_EQ(U8(result.text), U8(Crlf(Expand(c.pasted)))) << c.name;
    }
}

TEST(SourceLayout, ASelectionThatCannotBeMarkedInPlaceIsRefusedWithItsLine) {
    struct Case {
        const char* copied;
        const char* refusal;
    } cases[] = {
        {"方法 名\n{ 甲 = 1\n}\n", "第 2 行的 \"{\" 后面还有代码,它应单独占一行,没有处理"},
        {"方法 名 <公开> {\n甲 = 1\n}\n", "第 1 行的 \"{\" 前面还有代码,它应单独占一行,没有处理"},
        {"方法 名\n{\n甲 = 1 }\n}\n}\n", "选中的代码大括号不成对,没有处理,请选中完整的类或方法"
                                       "(火山代码的每个大括号单独占一行)"},
        {"方法 名\n{\n@ f(a,\n}\n",
         "第 2 行开始的方法体的第一行或 \"}\" 处还有没有结束的语句、注释或文本,没有处理"},
        {"方法 名 <公开 \"\n{\n}\n", "第 1 行的 \"<\" 没有对应的 \">\"(或其中的引号没有结束),没有处理"},
    };
    for (const Case& c : cases) {
        const InstrumentedSelection result = InstrumentSelection(Crlf(c.copied), 0);
        // The exact refusal is compared, so any change to a message or to the line count shows
        // here.
        EXPECT_EQ(U8(result.refusal), c.refusal) << c.copied;
        EXPECT_TRUE(result.text.empty()) << c.copied;
    }
}

}  // namespace
}  // namespace tolvane::crashpin
