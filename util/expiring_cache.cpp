#include "util/expiring_cache.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace tolvane {

namespace {

std::atomic<CacheClock> g_clockOverride{nullptr};

// The live caches and the one purge thread that serves them. Never destroyed, so a purge thread
// can never outlive it at process exit.
struct PurgeRegistry {
    std::mutex lock;
    std::condition_variable wake;     // a pass is due earlier: the registry emptied
    std::condition_variable stopped;  // the purge thread has ended
    std::vector<ExpiringCache*> caches;
    bool threadRunning = false;
};

PurgeRegistry& Registry() {
    static PurgeRegistry* registry = new PurgeRegistry;
    return *registry;
}

void PurgeThread() {
    PurgeRegistry& registry = Registry();
    std::unique_lock<std::mutex> lock(registry.lock);
    while (!registry.caches.empty()) {
        for (ExpiringCache* cache : registry.caches)
            cache->PurgeExpired();
        registry.wake.wait_for(lock, std::chrono::seconds(1),
                               [&] { return registry.caches.empty(); });
    }
    registry.threadRunning = false;
    registry.stopped.notify_all();
}

}  // namespace

int32_t CacheClockSecondsAt(std::chrono::system_clock::time_point now) {
    // 100 ns units since 1601-01-01 UTC, as the system clock of the cache's file times counts.
    constexpr int64_t kUnixEpochIn1601Units = 116444736000000000;
    const int64_t units =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100 +
        kUnixEpochIn1601Units;
    if (units < kCacheClockEpoch) return 0;
    const int64_t seconds = (units - kCacheClockEpoch) / 10000000;
    return seconds > INT32_MAX ? 0 : static_cast<int32_t>(seconds);
}

int32_t CacheClockSeconds() {
    if (CacheClock clock = g_clockOverride.load()) return clock();
    return CacheClockSecondsAt(std::chrono::system_clock::now());
}

void SetCacheClockForTesting(CacheClock clock) {
    g_clockOverride.store(clock);
}

int32_t CacheKeyHash(std::u16string_view key) {
    if (key.empty()) return 0;
    uint32_t hash = 0;
    for (char16_t unit : key)
        hash = hash * 5 + unit;
    return static_cast<int32_t>((hash | 1) & 0x7FFFFFFF);
}

// --- Shards ---

CacheShard::CacheShard() : lock_(std::make_shared<std::recursive_mutex>()) {}

int32_t CacheShard::FindKey(int32_t hash, std::u16string_view key) const {
    for (size_t i = 0; i < hashes_.size(); ++i) {
        if (hashes_[i] == hash && keys_[i] == key) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CacheShard::Set(std::u16string_view key, const ByteBuffer& value) {
    const int32_t hash = CacheKeyHash(key);
    const int32_t expiry = lifetime_ + CacheClockSeconds();
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    const int32_t i = FindKey(hash, key);
    try {
        if (i < 0) {
            hashes_.push_back(hash);
            keys_.emplace_back(key);
            values_.push_back(value);
            expiry_.push_back(expiry);
        } else {
            values_[static_cast<size_t>(i)] = value;  // the entry keeps its expiry
        }
    } catch (const std::bad_alloc&) {
        // Keep the four lists parallel: drop a half-appended entry; a replaced value stays old.
        const size_t n = std::min({hashes_.size(), keys_.size(), values_.size(), expiry_.size()});
        hashes_.resize(n);
        keys_.resize(n);
        values_.resize(n);
        expiry_.resize(n);
    }
    return 1;
}

ByteBuffer CacheShard::Get(std::u16string_view key) {
    const int32_t hash = CacheKeyHash(key);
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    const int32_t i = FindKey(hash, key);
    if (i < 0) return {};
    expiry_[static_cast<size_t>(i)] = CacheClockSeconds() + lifetime_;
    return values_[static_cast<size_t>(i)];
}

void CacheShard::RemoveAt(int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    if (index < 0 || static_cast<size_t>(index) >= hashes_.size()) return;
    hashes_.erase(hashes_.begin() + index);
    keys_.erase(keys_.begin() + index);
    values_.erase(values_.begin() + index);
    expiry_.erase(expiry_.begin() + index);
}

void CacheShard::RemoveExpired(int32_t now) {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    for (int32_t i = static_cast<int32_t>(expiry_.size()) - 1; i >= 0; --i) {
        if (expiry_[static_cast<size_t>(i)] <= now) RemoveAt(i);
    }
}

void CacheShard::CopyFrom(const CacheShard& other) {
    if (&other == this) return;
    std::shared_ptr<std::recursive_mutex> lock = other.lock_;
    std::lock_guard<std::recursive_mutex> guard(*lock);
    hashes_ = other.hashes_;
    keys_ = other.keys_;
    values_ = other.values_;
    expiry_ = other.expiry_;
    lifetime_ = other.lifetime_;
    lock_ = lock;
}

size_t CacheShard::EntryCount() const {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    return hashes_.size();
}

// --- Caches ---

ExpiringCache::ExpiringCache() {
    PurgeRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.caches.push_back(this);
    // A thread that is about to stop still holds the lock while it looks at the registry, so it
    // either sees this cache and keeps serving, or has already ended and a new one starts here.
    if (!registry.threadRunning) {
        try {
            std::thread(PurgeThread).detach();
            registry.threadRunning = true;
        } catch (const std::system_error&) {
            // Without a thread the cache still works; its entries just never expire.
        }
    }
}

ExpiringCache::~ExpiringCache() {
    PurgeRegistry& registry = Registry();
    std::unique_lock<std::mutex> lock(registry.lock);
    registry.caches.erase(std::find(registry.caches.begin(), registry.caches.end(), this));
    if (registry.caches.empty()) {
        registry.caches.shrink_to_fit();
        registry.wake.notify_all();
        registry.stopped.wait(lock,
                              [&] { return !registry.threadRunning || !registry.caches.empty(); });
    }
}

int32_t ExpiringCache::PurgeExpired() {
    const int32_t now = CacheClockSeconds();
    if (lastPurge_.load() == now) return 0;
    for (CacheShard& shard : shards_)
        shard.RemoveExpired(now);
    lastPurge_.exchange(now);
    return 1;
}

void ExpiringCache::Copy(const ExpiringCache& other) {
    // The purge thread works on registered caches only while it holds the registry lock: holding
    // it here keeps the thread out of the shards while their contents and locks are replaced.
    PurgeRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (size_t i = 0; i < kShardCount; ++i)
        shards_[i].CopyFrom(other.shards_[i]);
    lastPurge_.exchange(other.lastPurge_.load());
}

bool ExpiringCache::PurgeThreadRunning() {
    PurgeRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.threadRunning;
}

}  // namespace tolvane
