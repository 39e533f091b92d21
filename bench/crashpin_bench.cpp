// The crash locator's rewrite of a selection (parse, mark, write back) as the command runs it,
// on selections just under its 1,048,576-unit limit:
//   - "source": a class of ordinary methods, the selection users make, 800,000 units (the
//     marked text of a larger one passes the paste limit);
//   - "open_quotes": lines of quote characters that leave a text literal open on every line
//     ('"'"), then one small method: a literal that never closes must not make each line's end
//     search run on to the end of the text;
//   - "open_quotes_small": the same lines, 192,039 units, to show the cost grows with the size
//     and not with its square.
//
// Peers in the same run, printed at the end as ratios of the time per unit of selection:
//   - the open-quote selection against the source selection;
//   - the open-quote selection against one of 5.3 times less (linear: about 1, quadratic: 5.3).
//
//   tolvane_crashpin_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/text_codec.h"
#include "plugins/crashpin/crash_locate_command.h"

namespace tolvane::crashpin {
namespace {

constexpr size_t kLargeUnits = 1'020'039;
constexpr size_t kSmallUnits = 192'039;
constexpr size_t kSourceUnits = 800'000;

std::u16string MakeSelection(const std::string& shape, size_t units) {
    const std::u16string method = u"方法 m\r\n{\r\n    甲 = 1\r\n}\r\n";
    std::u16string text;
    if (shape == "source") {
        text = u"类 测试类\r\n{\r\n";
        const std::u16string member =
            u"    方法 启动 <公开 类型 = 整数>\r\n    参数 名称 <类型 = 文本型>\r\n    {\r\n"
            u"        如果 (名称 == \"甲\")\r\n        {\r\n            返回 (1)\r\n        }\r\n"
            u"        调试输出 (\"一行较长的文本,让每条语句的长度接近真实代码中常见的长度,"
            u"而不是只有几个字符的语句\") // 注释\r\n        返回 (0)\r\n    }\r\n";
        while (text.size() + member.size() + 3 < units)
            text += member;
        text += u"}\r\n";
    } else {
        const std::u16string line = u"'\"'\"\r\n";
        while (text.size() + line.size() + method.size() <= units)
            text += line;
        text += method;
    }
    return text;
}

void BM_Instrument(benchmark::State& state, std::string shape, size_t units) {
    const std::u16string selection = MakeSelection(shape, units);
    size_t written = 0;
    for (auto _ : state) {
        const InstrumentedSelection result = InstrumentSelection(selection, 0);
        if (!result.refusal.empty()) {
            state.SkipWithError(Utf16ToUtf8(result.refusal).c_str());
            return;
        }
        written = result.text.size();
        benchmark::DoNotOptimize(result.text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * selection.size()));
    state.counters["units"] = static_cast<double>(selection.size());
    state.counters["written"] = static_cast<double>(written);
}

BENCHMARK_CAPTURE(BM_Instrument, source, "source", kSourceUnits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Instrument, open_quotes, "open_quotes", kLargeUnits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Instrument, open_quotes_small, "open_quotes", kSmallUnits)
    ->Unit(benchmark::kMillisecond);


}  // namespace
}  // namespace tolvane::crashpin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::RatioReporter reporter("units");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios of the time per unit (below 1: the first is faster)\n");
    reporter.PrintRatio("open quotes / source", "BM_Instrument/open_quotes",
                        "BM_Instrument/source");
    reporter.PrintRatio("open quotes, 1,020,039 / 192,039 units",
                        "BM_Instrument/open_quotes", "BM_Instrument/open_quotes_small");
    benchmark::Shutdown();
    return 0;
}
