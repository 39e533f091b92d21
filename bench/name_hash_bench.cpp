// The name-hash index under a burst of changes: a filled index of N records takes 100,000 new
// records one by one, then loses them one by one, as the file-change manager applies an archive
// unpacked into an indexed disk and then deleted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/index/live/name_hash_index.h"

namespace tolvane {
namespace {

constexpr int32_t kBurst = 100'000;

void FillRandom(哈希值二分查找& index, int32_t records, std::mt19937& random) {
    std::vector<int32_t> ids(records);
    std::vector<int32_t> hashes(records);
    for (int32_t i = 0; i < records; ++i) {
        ids[i] = i;
        hashes[i] = static_cast<int32_t>(random());
    }
    index.Fill(std::move(ids), hashes);
}

void BM_BurstOfChanges(benchmark::State& state) {
    const auto records = static_cast<int32_t>(state.range(0));
    std::mt19937 random(7);
    std::vector<int32_t> burst(kBurst);
    for (int32_t& hash : burst)
        hash = static_cast<int32_t>(random());
    for (auto _ : state) {
        state.PauseTiming();
        哈希值二分查找 index;
        FillRandom(index, records, random);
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

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
