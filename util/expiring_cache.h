// ExpiringCache keeps byte values under text keys and forgets an entry a fixed number of seconds
// after it was stored or last read. It is split into 2000 independently locked shards; the owner
// picks a key's shard with ShardIndexOfText and calls that shard. One purge thread per process
// removes expired entries from every live cache once per clock second; it starts with the first
// cache and ends, promptly, when the last one is destroyed.
//
// Shard operations are safe from any thread (each holds only its shard's lock). A cache must not
// be destroyed while other threads still use it. Lock order: the cache registry, then a shard.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/tagged_value.h"
#include "util/text_helpers.h"

namespace tolvane {

inline constexpr int32_t kCacheDefaultLifetime = 1800;  // seconds
// The cache clock counts from this moment, in 100 ns units since 1601-01-01 UTC.
inline constexpr int64_t kCacheClockEpoch = 131437148780464467;

// Whole seconds since the cache clock's epoch; 0 before it and when they do not fit an int32.
int32_t CacheClockSeconds();
int32_t CacheClockSecondsAt(std::chrono::system_clock::time_point now);
// Test hook: replaces the clock of every cache (null restores the system clock).
using CacheClock = int32_t (*)();
void SetCacheClockForTesting(CacheClock clock);

// 0 for an empty key; otherwise sum of unit * 5^(n-1-i) with 32-bit wrap, then OR 1, AND
// 0x7FFFFFFF.
int32_t CacheKeyHash(std::u16string_view key);

class CacheShard {
  public:
    CacheShard();
    CacheShard(const CacheShard&) = delete;
    CacheShard& operator=(const CacheShard&) = delete;

    // Stores the value; a new key expires `lifetime` seconds from now, a replaced value keeps its
    // key's expiry. Returns 1.
    int32_t Set(std::u16string_view key, const ByteBuffer& value);
    // The key's value, renewing its expiry; empty bytes when the key is missing. An expired entry
    // not yet purged is still returned (and renewed).
    ByteBuffer Get(std::u16string_view key);
    // Index of the entry, or -1; the caller holds the lock or accepts a racy answer.
    int32_t FindKey(int32_t hash, std::u16string_view key) const;
    void RemoveAt(int32_t index);
    // Removes every entry whose expiry is at or before `now`.
    void RemoveExpired(int32_t now);
    // Copies the other shard's entries and lifetime and shares its lock.
    void CopyFrom(const CacheShard& other);

    void SetLifetime(int32_t seconds) { lifetime_ = seconds; }
    int32_t lifetime() const { return lifetime_; }
    size_t EntryCount() const;

  private:
    std::shared_ptr<std::recursive_mutex> lock_;
    std::vector<int32_t> hashes_;
    std::vector<std::u16string> keys_;
    std::vector<ByteBuffer> values_;
    std::vector<int32_t> expiry_;
    int32_t lifetime_ = kCacheDefaultLifetime;
};

class ExpiringCache {
  public:
    ExpiringCache();
    ~ExpiringCache();
    ExpiringCache(const ExpiringCache&) = delete;
    ExpiringCache& operator=(const ExpiringCache&) = delete;

    CacheShard& shard(size_t index) { return shards_[index]; }
    // Removes expired entries from every shard; 1 when a pass ran, 0 when this clock second was
    // already purged.
    int32_t PurgeExpired();
    // Copies every shard (sharing the shard locks) and the last purge second.
    void Copy(const ExpiringCache& other);

    // Whether the process's purge thread is running (for tests and diagnostics).
    static bool PurgeThreadRunning();

  private:
    std::array<CacheShard, kShardCount> shards_;
    std::atomic<int32_t> lastPurge_{0};
};

}  // namespace tolvane
