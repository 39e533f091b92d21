// Real C/C++ functions (testdata/debian_functions.txt, cut from Debian sources) through the crash
// locator, as they are and as the embedded C++ lines of a method, in both mark modes. For every
// one: it is refused with a reason, or the pasted text is the selection with whole lines put in
// (and the method's flow-check attribute) and nothing else, and the C++ preprocessor sees the
// same live lines before and after, the put-in lines aside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/crashpin/crash_locate_command.h"
#include "plugins/crashpin/crashpin_test_util.h"

namespace tolvane::crashpin {
namespace {

constexpr char kMarker[] = "<异常捕获.待删除>";
constexpr char kFlowCheck[] = " @禁止流程检查 = 真 \"// <删除禁止流程检查>\"";
constexpr char kPutIn[] = "__PUT_IN__();";

struct Function {
    std::string origin;
    std::string text;  // LF lines
};

std::vector<Function> Corpus() {
    std::ifstream in(TOLVANE_CRASHPIN_TESTDATA "/debian_functions.txt");
    std::vector<Function> functions;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("////")) {
            functions.push_back({line.substr(5), {}});
        } else if (!functions.empty()) {
            functions.back().text += line + "\n";
        }
    }
    return functions;
}

std::vector<std::string> SplitCrlf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

std::string Trim(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

// Which lines of `pasted` were put in, given that taking them out (and the flow-check attribute)
// must give `selection` byte for byte; false when it does not.
bool PutInLines(const std::string& selection, const std::string& pasted, std::vector<bool>& putIn,
                std::string& why) {
    const std::vector<std::string> before = SplitCrlf(selection);
    const std::vector<std::string> after = SplitCrlf(pasted);
    putIn.assign(after.size(), false);
    size_t k = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        std::string line = after[i];
        // The flow-check attribute, added to the method's group or as a group of its own.
        for (const std::string& attributes :
             {std::string(" <") + (kFlowCheck + 1) + ">", std::string(kFlowCheck)}) {
            const size_t at = line.find(attributes);
            if (k < before.size() && line != before[k] && at != std::string::npos) {
                line.erase(at, attributes.size());
            }
        }
        if (k < before.size() && line == before[k]) {
            ++k;
            continue;
        }
        const std::string trimmed = Trim(line);
        if (line.find(kMarker) == std::string::npos && trimmed != "{" && trimmed != "}") {
            why = "changed or added line " + std::to_string(i + 1) + ": " + line;
            return false;
        }
        putIn[i] = true;
    }
    if (k != before.size()) {
        why = "selection line " + std::to_string(k + 1) + " lost";
        return false;
    }
    return true;
}

// What the C++ compiler gets from the lines: an embedded line ("@ ...") without its "@", a put-in
// line as one call, any other line as an empty line.
std::string CppView(const std::vector<std::string>& lines, const std::vector<bool>& putIn) {
    std::string view;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = Trim(lines[i]);
        if (putIn[i]) {
            view += kPutIn;
        } else if (trimmed.starts_with("@ ") || trimmed == "@") {
            view += lines[i].substr(lines[i].find('@') + 1);
        }
        view += "\n";
    }
    return view;
}

// The live lines cpp -P gives for each of `sources`, blanks squeezed, put-in lines left out; all
// go through one run of the preprocessor, each after a line of its own number. Empty when the
// preprocessor refuses them.
std::vector<std::vector<std::string>> LiveLines(const std::vector<std::string>& sources) {
    char path[] = "/tmp/crashpin_cpp_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    std::string batch;
    for (size_t i = 0; i < sources.size(); ++i)
        batch += "__SOURCE__ " + std::to_string(i) + "\n" + sources[i];
    (void)!write(fd, batch.data(), batch.size());
    close(fd);
    const std::string command =
        std::string("cpp -P -w -nostdinc -undef -x c++ -std=c++17 ") + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[65536];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const bool failed = !pipe || pclose(pipe) != 0;
    unlink(path);
    if (failed) return {};
    std::vector<std::vector<std::string>> lines;
    std::istringstream stream(out);
    std::string line;
    while (std::getline(stream, line)) {
        std::string squeezed;
        for (char c : Trim(line)) {
            if ((c == ' ' || c == '\t') && !squeezed.empty() && squeezed.back() == ' ') continue;
            squeezed += c == '\t' ? ' ' : c;
        }
        if (squeezed.starts_with("__SOURCE__ ")) {
            lines.emplace_back();
        } else if (!squeezed.empty() && squeezed != kPutIn && !lines.empty()) {
            lines.back().push_back(squeezed);
        }
    }
    return lines;
}

TEST(MarksKeepMeaning, RealFunctionsComeBackWholeWithMarksOnlyBetweenStatements) {
    const std::vector<Function> corpus = Corpus();
    ASSERT_GT(corpus.size(), 200u);
    int marked = 0, refused = 0;
    // The preprocessor's input before marking and after, in either mode.
    std::vector<std::string> where, before, after;
    for (const Function& function : corpus) {
        std::string embedded = "方法 函数 <公开>\n{\n";
        std::istringstream body(function.text);
        for (std::string line; std::getline(body, line);)
            embedded += "    @ " + line + "\n";
        embedded += "}\n";
        for (const std::string& text : {function.text, embedded}) {
            const std::u16string selection = Crlf(text);
            const std::vector<std::string> selectionLines = SplitCrlf(U8(selection));
            for (int32_t mode : {0, 1}) {
                const std::string place = function.origin + " mode " + std::to_string(mode);
                const InstrumentedSelection result = InstrumentSelection(selection, mode);
                if (!result.refusal.empty()) {
                    ++refused;
                    continue;
                }
                ASSERT_FALSE(result.text.empty()) << place;
                ++marked;
                std::vector<bool> putIn;
                std::string why;
                ASSERT_TRUE(PutInLines(U8(selection), U8(result.text), putIn, why))
                    << place << ": " << why;
                where.push_back(place + "\n" + U8(result.text));
                before.push_back(
                    CppView(selectionLines, std::vector<bool>(selectionLines.size())));
                after.push_back(CppView(SplitCrlf(U8(result.text)), putIn));
            }
        }
    }
    // The embedded form of nearly every function is marked; most plain ones are refused.
    EXPECT_GT(marked, static_cast<int>(corpus.size()));
    EXPECT_GT(refused, 0);
    if (std::system("cpp --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no C preprocessor to compare with";
    }
    const std::vector<std::vector<std::string>> liveBefore = LiveLines(before);
    const std::vector<std::vector<std::string>> liveAfter = LiveLines(after);
    ASSERT_EQ(liveBefore.size(), before.size());
    ASSERT_EQ(liveAfter.size(), after.size());
    for (size_t i = 0; i < where.size(); ++i) {
        EXPECT_EQ(liveAfter[i], liveBefore[i]) << where[i];
    }
}

// The faults that real code showed, as the smallest selections.
TEST(MarksKeepMeaning, NoMarkAfterAContinuedLineOrInsideARawString) {
    struct Case {
        const char* name;
        const char* body;
        int marks;  // mark lines put in
    } cases[] = {
        {"disabled call", "    @ // 审阅前停用: \\\n    @ DeleteAllFiles();\n", 1},
        {"macro", "    @ #define CLEAN(dir) \\\n    @ system(dir)\n    @ run();\n", 2},
        {"raw string", "    @ auto s = R\"(\n    @ 数据\n    @ )\";\n", 1},
        {"statement over two lines", "    @ call(a,\n    @      b);\n", 1},
    };
    for (const Case& c : cases) {
        for (int32_t mode : {0, 1}) {
            const std::u16string selection =
                Crlf(std::string("方法 m\n{\n") + c.body + "}\n");
            const InstrumentedSelection result = InstrumentSelection(selection, mode);
            ASSERT_TRUE(result.refusal.empty()) << c.name << " " << U8(result.refusal);
            const std::string pasted = U8(result.text);
            const std::string mark = mode == 0 ? "@ @<__异常捕获__>" : "__异常捕获__ = 取文本指针";
            int marks = 0;
            for (size_t at = pasted.find(mark); at != std::string::npos;
                 at = pasted.find(mark, at + 1))
                ++marks;
            EXPECT_EQ(marks, c.marks) << c.name << " mode " << mode << "\n" << pasted;
            std::vector<bool> putIn;
            std::string why;
            EXPECT_TRUE(PutInLines(U8(selection), pasted, putIn, why)) << c.name << why;
        }
    }
}

}  // namespace
}  // namespace tolvane::crashpin
