// The name-hash index under a burst of changes: a filled index of N records takes 100,000 new
// records one by one, then loses them one by one, as the file-change manager applies an archive
// unpacked into an indexed disk and then deleted. Between them each new record is looked up by
// its hash once. The hashes live in a column, as in the file table, written before the index
// hears of a record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "app/index/live/name_hash_index.h"

namespace tolvane {
namespace {

constexpr int32_t kBurst = 100'000;

// Records 0..records-1 of the column, filled into the index.
void FillRandom(哈希值二分查找& index, int32_t records, std::vector<int32_t>& column,
                std::mt19937& random) {
    std::vector<int32_t> ids(records);
    for (int32_t i = 0; i < records; ++i) {
        ids[i] = i;
        column[i] = static_cast<int32_t>(random());
    }
    index.Fill(std::move(ids), std::vector<int32_t>(column.begin(), column.begin() + records));
}

void BM_BurstOfChanges(benchmark::State& state) {
    const auto records = static_cast<int32_t>(state.range(0));
    std::mt19937 random(7);
    std::vector<int32_t> burst(kBurst);
    for (int32_t& hash : burst)
        hash = static_cast<int32_t>(random());
    std::vector<int32_t> column(static_cast<size_t>(records) + kBurst);
    std::copy(burst.begin(), burst.end(), column.begin() + records);
    for (auto _ : state) {
        state.PauseTiming();
        哈希值二分查找 index([&] { return std::span<const int32_t>(column); });
        FillRandom(index, records, column, random);
        state.ResumeTiming();
        for (int32_t i = 0; i < kBurst; ++i)
            index.Insert(burst[i], records + i);
        std::vector<int32_t> found;
        for (int32_t i = 0; i < kBurst; ++i) {
            found.clear();
            index.FindAll(burst[i], found);
            benchmark::DoNotOptimize(found.data());
        }
        for (int32_t i = 0; i < kBurst; ++i)
            index.RemoveHash(burst[i], records + i);
        benchmark::DoNotOptimize(index.Size());
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_BurstOfChanges)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Lookups alone, as a path lookup makes them for the folders of changed entries: 100,000 hashes
// of records the index holds, in random order.
void BM_LookUps(benchmark::State& state) {
    const auto records = static_cast<int32_t>(state.range(0));
    std::mt19937 random(11);
    std::vector<int32_t> column(static_cast<size_t>(records));
    哈希值二分查找 index([&] { return std::span<const int32_t>(column); });
    FillRandom(index, records, column, random);
    std::vector<int32_t> asked(kBurst);
    for (int32_t& hash : asked)
        hash = column[random() % column.size()];
    std::vector<int32_t> found;
    for (auto _ : state) {
        for (const int32_t hash : asked) {
            found.clear();
            index.FindAll(hash, found);
            benchmark::DoNotOptimize(found.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_LookUps)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
