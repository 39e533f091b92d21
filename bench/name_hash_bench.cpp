// The name-hash index under a burst of changes: a filled index of N records takes 100,000 new
// records one by one, then loses them one by one, as the file-change manager applies an archive
// unpacked into an indexed disk and then deleted. Between them each new record is looked up by
// its hash once. The hashes live in a column, as in the file table, written before the index
// hears of a record; like the table's columns, it asks for transparent huge pages.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <span>
#include <vector>

#include "app/index/live/name_hash_index.h"

namespace tolvane {
namespace {

constexpr int32_t kBurst = 100'000;

// Memory on huge-page boundaries, asking for transparent huge pages.
template <typename T>
struct HugePages {
    using value_type = T;
    static constexpr size_t kHugePage = size_t{2} << 20;
    HugePages() = default;
    template <typename U>
    HugePages(const HugePages<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, bytes);
        if (p == nullptr) throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    bool operator==(const HugePages&) const { return true; }
};
using Column = std::vector<int32_t, HugePages<int32_t>>;

// Records 0..records-1 of the column, filled into the index.
void FillRandom(哈希值二分查找& index, int32_t records, Column& column, std::mt19937& random) {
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
    Column column(static_cast<size_t>(records) + kBurst);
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
    Column column(static_cast<size_t>(records));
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
