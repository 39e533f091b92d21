// Scan benchmarks: the engine's RunQuery over file tables of 100k, 1M and 5M records made of the
// real names of a folder tree (/usr, or $TOLVANE_BENCH_TREE), and the compiled pattern's Match
// alone over the same names. Queries: a substring, two terms joined by AND, a wildcard, pinyin
// initials, and a full path.
//
//   tolvane_scan_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   TOLVANE_BENCH_MAX_RECORDS caps the table sizes (for a quick run).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/index/file_filters.h"
#include "app/index/file_table.h"
#include "util/letter_mask.h"
#include "app/index/query_pattern.h"
#include "bench/harness_engine.h"
#include "bench/name_corpus.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

struct NamedQuery {
    const char* label;
    std::u16string_view text;
};

constexpr NamedQuery kQueries[] = {
    {"substring", u"config"}, {"and", u"lib python"},     {"wildcard", u"lib*.so.?"},
    {"initials", u"wd"},      {"fullpath", u"share/doc"},
};

const std::vector<CorpusRecord>& Corpus() {
    static const std::vector<CorpusRecord> corpus = [] {
        LoadFileTypeFilters(u"");
        const char* tree = std::getenv("TOLVANE_BENCH_TREE");
        return GatherCorpus(Utf8ToUtf16(tree != nullptr ? tree : "/usr"));
    }();
    return corpus;
}

HarnessEngine& Engine() {
    static HarnessEngine engine;
    return engine;
}

// Refills the file table only when the size changes: cases are registered size by size. The
// table is saved and loaded again, so that its records lie in memory as they do after the
// program's start, which loads the database.
void EnsureTable(int32_t records) {
    static int32_t filled = -1;
    if (filled == records) return;
    FillFileTable(Corpus(), records);
    std::string path = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd >= 0) {
        close(fd);
        const std::u16string path16 = Utf8ToUtf16(path);
        if (SaveFileTable(path16) == 1) LoadOrCreateFileTable(path16, 0);
        std::remove(path.c_str());
    }
    filled = records;
}

void BM_Scan(benchmark::State& state, int32_t records, NamedQuery query) {
    EnsureTable(records);
    size_t matches = 0;
    for (auto _ : state) {
        const std::vector<int32_t> ids = Engine().Query(query.text);
        matches = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["matches"] = static_cast<double>(matches);
}

// The subjects the scan hands the pattern: the names of the corpus (or, for a text holding "/",
// the full paths) as the table stores them, UTF-8 with their letter masks.
struct MatchSubjects {
    std::vector<std::string> texts;
    std::vector<int32_t> masks;
};

const MatchSubjects& Subjects(bool fullPaths) {
    auto make = [](bool paths) {
        MatchSubjects s;
        for (const CorpusRecord& r : Corpus()) {
            const std::u16string& text = paths ? r.fullPath : r.name;
            s.texts.push_back(Utf16ToUtf8(text));
            s.masks.push_back(ComputeLetterMask(text));
        }
        return s;
    };
    static const MatchSubjects names = make(false);
    static const MatchSubjects paths = make(true);
    return fullPaths ? paths : names;
}

void BM_PatternMatch(benchmark::State& state, NamedQuery query) {
    const MatchSubjects& s = Subjects(query.text.find(u'/') != std::u16string_view::npos);
    QueryPattern pattern;
    pattern.Compile(Utf16ToUtf8(query.text), kTextModeUtf8);
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (size_t i = 0; i < s.texts.size(); ++i)
            matches += pattern.Match(s.texts[i].c_str(), s.masks[i], 0, 1, 1, 1, 1, 0) != -1;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.texts.size()));
    state.counters["matches"] = static_cast<double>(matches);
}

void RegisterCases() {
    long cap = INT32_MAX;
    if (const char* text = std::getenv("TOLVANE_BENCH_MAX_RECORDS")) cap = std::atol(text);
    for (const NamedQuery& q : kQueries)
        benchmark::RegisterBenchmark((std::string("PatternMatch/") + q.label).c_str(),
                                     BM_PatternMatch, q)
            ->Unit(benchmark::kMillisecond);
    for (int32_t records : {100'000, 1'000'000, 5'000'000}) {
        if (records > cap) continue;
        for (const NamedQuery& q : kQueries)
            benchmark::RegisterBenchmark(
                ("Scan/" + std::to_string(records) + "/" + q.label).c_str(), BM_Scan, records, q)
                ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    tolvane::RegisterCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
