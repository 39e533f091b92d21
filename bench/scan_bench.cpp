// Scan benchmarks: the engine's RunQuery over file tables of 100k, 1M and 5M records made of the
// real names of a folder tree (/usr, or $TOLVANE_BENCH_TREE), and the compiled pattern's Match
// alone over the same names. Queries: a substring, two terms joined by AND, a wildcard, pinyin
// initials and full pinyin, and a full path. The pinyin matcher is also measured over names of
// common Chinese words, and on a name that makes a naive search of every reading and split blow up.
//
//   tolvane_scan_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   TOLVANE_BENCH_MAX_RECORDS caps the table sizes (for a quick run).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/index/table/file_filters.h"
#include "app/index/table/file_table.h"
#include "util/letter_mask.h"
#include "app/index/query/query_pattern.h"
#include "app/index/query/text_matchers.h"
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
    {"initials", u"wd"},      {"fullpinyin", u"xiangmu"}, {"fullpath", u"share/doc"},
};

// Pinyin queries over names of common Chinese words: initials, full readings, a mix of both.
constexpr NamedQuery kPinyinQueries[] = {
    {"initials", u"bh"},
    {"full", u"bohe"},
    {"mixed", u"boh"},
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

// The compiled query's Match over every subject, with the default switches.
void MeasureMatch(benchmark::State& state, const MatchSubjects& s, std::u16string_view query) {
    QueryPattern pattern;
    pattern.Compile(Utf16ToUtf8(query), kTextModeUtf8);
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

void BM_PatternMatch(benchmark::State& state, NamedQuery query) {
    MeasureMatch(state, Subjects(query.text.find(u'/') != std::u16string_view::npos), query.text);
}

// Names made of common words (several of them with more than one reading), some with a version
// or an extension, as a Chinese user's documents folder holds them.
const MatchSubjects& ChineseSubjects() {
    static const MatchSubjects subjects = [] {
        constexpr std::u16string_view kWords[] = {
            u"著作",   u"剥皮", u"薄荷", u"了解",    u"都市",  u"地方", u"大夫", u"角色", u"口香糖",
            u"中国",   u"银行", u"音乐", u"长城",    u"重要",  u"觉得", u"还有", u"数据", u"文档",
            u"项目",   u"资料", u"备份", u"下载",    u"会议",  u"记录", u"报告", u"计划", u"总结",
            u"照片",   u"视频", u"音频", u"设计",    u"合同",  u"发票", u"简历", u"笔记", u"作业",
            u"学校",   u"公司", u"财务", u"年度",    u"季度",  u"草稿", u"最终", u"修改", u"朝阳",
            u"差不多", u"便宜", u"调查", u"process", u"final", u"v2",   u"2023"};
        constexpr std::u16string_view kEndings[] = {u"", u".docx", u".pdf", u".txt", u"_1.jpg"};
        std::mt19937 random(18);
        MatchSubjects s;
        for (int i = 0; i < 50'000; ++i) {
            std::u16string name;
            for (unsigned n = 1 + random() % 3; n > 0; --n)
                name += kWords[random() % std::size(kWords)];
            name += kEndings[random() % std::size(kEndings)];
            s.texts.push_back(Utf16ToUtf8(name));
            s.masks.push_back(ComputeLetterMask(name));
        }
        return s;
    }();
    return subjects;
}

void BM_PinyinMatch(benchmark::State& state, NamedQuery query) {
    MeasureMatch(state, ChineseSubjects(), query.text);
}

// The worst case of trying every reading and split: a long run of 呵 (a, he, ke, ha, huo), where
// each "ha" of the pattern is one character (ha) or two (h, a), against a pattern that fails only
// at the end. The peer is the same match over Latin letters, where each letter is one character.
void BM_PinyinWorstCase(benchmark::State& state, bool latinPeer) {
    std::u16string subject16;
    std::string pattern = "*";
    for (int i = 0; i < 40; ++i) {
        subject16 += latinPeer ? u"ha" : u"\u5475\u5475";
        pattern += i % 8 == 3 ? "ha*" : "ha";
    }
    subject16 += u"b";
    const std::string subject = Utf16ToUtf8(subject16);
    int32_t result = 0;
    for (auto _ : state) {
        result = MatchWildcardPinyinUtf8(subject.c_str(), pattern.c_str(), 0, 1, 1, 1, 1, 0);
        benchmark::DoNotOptimize(result);
    }
    state.counters["matched"] = result;
}

void RegisterCases() {
    long cap = INT32_MAX;
    if (const char* text = std::getenv("TOLVANE_BENCH_MAX_RECORDS")) cap = std::atol(text);
    for (const NamedQuery& q : kQueries)
        benchmark::RegisterBenchmark((std::string("PatternMatch/") + q.label).c_str(),
                                     BM_PatternMatch, q)
            ->Unit(benchmark::kMillisecond);
    for (const NamedQuery& q : kPinyinQueries)
        benchmark::RegisterBenchmark((std::string("PinyinMatch/") + q.label).c_str(),
                                     BM_PinyinMatch, q)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PinyinWorstCase/chinese", BM_PinyinWorstCase, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PinyinWorstCase/latin-peer", BM_PinyinWorstCase, true)
        ->Unit(benchmark::kMicrosecond);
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
