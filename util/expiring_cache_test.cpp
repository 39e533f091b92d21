#include "util/expiring_cache.h"

#include <gtest/gtest.h>

#include "util/text_helpers.h"

namespace tolvane {
namespace {

std::atomic<int32_t> g_now{1000};
int32_t FakeClock() {
    return g_now.load();
}

class ExpiringCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = 1000;
        SetCacheClockForTesting(FakeClock);
    }
    void TearDown() override { SetCacheClockForTesting(nullptr); }
};

TEST(CacheClock, KeyHashAndEpoch) {
    EXPECT_EQ(CacheKeyHash(u"A"), 0x41);
    EXPECT_EQ(CacheKeyHash(u"AB"), 0x187);
    EXPECT_EQ(CacheKeyHash(u""), 0);
    using std::chrono::system_clock;
    // 2017-07-05 07:54:38 UTC and the seconds around it.
    const system_clock::time_point epoch =
        system_clock::from_time_t(1499241278) + std::chrono::microseconds(46447);
    EXPECT_EQ(CacheClockSecondsAt(epoch), 0);
    EXPECT_EQ(CacheClockSecondsAt(epoch + std::chrono::seconds(90)), 90);
    EXPECT_EQ(CacheClockSecondsAt(system_clock::from_time_t(0)), 0);
    EXPECT_GT(CacheClockSeconds(), 0);
}

TEST_F(ExpiringCacheTest, EntriesExpireUnlessRead) {
    // A shard of its own: no purge thread touches it, so every purge below is explicit.
    CacheShard shard;
    shard.SetLifetime(60);
    shard.Set(u"read", {1});
    shard.Set(u"reset", {2});
    shard.Set(u"idle", {3});

    g_now = 1050;
    EXPECT_EQ(shard.Get(u"read"), ByteBuffer{1});  // renewed to 1110
    shard.Set(u"reset", {4});                      // a new value keeps the old expiry (1060)
    g_now = 1060;
    shard.RemoveExpired(g_now);
    EXPECT_EQ(shard.Get(u"idle"), ByteBuffer{});
    EXPECT_EQ(shard.Get(u"reset"), ByteBuffer{});
    EXPECT_EQ(shard.EntryCount(), 1u);

    // Expired but not yet purged: still returned, and renewed by the read.
    g_now = 1200;
    EXPECT_EQ(shard.Get(u"read"), ByteBuffer{1});
    shard.RemoveExpired(g_now);
    EXPECT_EQ(shard.Get(u"read"), ByteBuffer{1});

    // A cache purges at most once per clock second (its purge thread may have run this one).
    ExpiringCache cache;
    cache.PurgeExpired();
    EXPECT_EQ(cache.PurgeExpired(), 0);
}

TEST_F(ExpiringCacheTest, KeysWithEqualHashesStayApart) {
    // "AF" and "B@": 0x41 * 5 + 0x46 = 0x42 * 5 + 0x40 = 0x14B.
    ASSERT_EQ(CacheKeyHash(u"AF"), CacheKeyHash(u"B@"));
    ExpiringCache cache;
    CacheShard& shard = cache.shard(0);
    shard.Set(u"AF", {1});
    shard.Set(u"B@", {2});
    EXPECT_EQ(shard.Get(u"AF"), ByteBuffer{1});
    EXPECT_EQ(shard.Get(u"B@"), ByteBuffer{2});
    EXPECT_EQ(shard.FindKey(CacheKeyHash(u"AF"), u"A"), -1);

    ExpiringCache copy;
    copy.Copy(cache);
    EXPECT_EQ(copy.shard(0).Get(u"B@"), ByteBuffer{2});
}

TEST_F(ExpiringCacheTest, PurgeThreadFollowsTheLiveCaches) {
    {
        ExpiringCache first;
        ExpiringCache second;
        EXPECT_TRUE(ExpiringCache::PurgeThreadRunning());
    }
    // The last cache's destruction waits until the thread has ended.
    EXPECT_FALSE(ExpiringCache::PurgeThreadRunning());
    for (int round = 0; round < 20; ++round) {
        ExpiringCache cache;  // each new cache is served by a running thread again
        EXPECT_TRUE(ExpiringCache::PurgeThreadRunning());
    }

    // The thread purges on its own: wait for it with a generous time-out.
    ExpiringCache cache;
    cache.shard(7).SetLifetime(1);
    cache.shard(7).Set(u"k", {1});
    g_now = 2000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (cache.shard(7).EntryCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(cache.shard(7).EntryCount(), 0u);
}

}  // namespace
}  // namespace tolvane
