// Record cache: budget, least-recently-used eviction, statistics.
#include "storage/RecordCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace hirelark::storage {
namespace {

// Tests a byte-budgeted cache of string values by string key. offer stores a copy only if the key
// is new and the value is smaller than the budget, evicting least recently used entries until it
// fits. lookup copies a hit out and marks that entry as most recently used. The statistics count
// stored insertions, hits and evictions, and frequency rounds hits as a share of insertions plus
// hits. drop and clear remove entries but keep the counts, while setBudget empties the cache and
// zeroes them; the last test replays random operations against a map-based model.
std::string Value(size_t size) {
    return std::string(size, 'v');
}

// Uses lookup, so each call refreshes the entry's recency and counts a hit when the key is
// present.
bool Has(RecordCache& cache, const std::string& key) {
    std::string out;
    return cache.lookup(key, out);
}

TEST(RecordCacheTest, NeverCachesAValueAsLargeAsTheBudget) {
    // A zero budget rejects even an empty value, since size 0 is not below 0.
    RecordCache none(0);
    none.offer("a", "");
    none.offer("b", "x");
    EXPECT_EQ(none.entryCount(), 0u);

    RecordCache cache(100);
    // 100 is not below the budget of 100, so it is rejected just like 101.
    cache.offer("exact", Value(100));
    cache.offer("larger", Value(101));
    EXPECT_EQ(cache.entryCount(), 0u);
    // Rejected offers are not counted as insertions.
    EXPECT_EQ(cache.lookups(), 0);
    cache.offer("fits", Value(99));
    EXPECT_EQ(cache.cachedBytes(), 99);
    EXPECT_TRUE(Has(cache, "fits"));
}

TEST(RecordCacheTest, HitGivesTheCachedCopy) {
    RecordCache cache(1000);
    using namespace std::string_literals;
    std::string value = "record\0value"s;
    cache.offer("Key", value);
    value[0] = 'X';  // the cache holds its own copy
    std::string out = "old content";
    ASSERT_TRUE(cache.lookup("Key", out));
    EXPECT_EQ(out, "record\0value"s);
    EXPECT_FALSE(cache.lookup("key", out)) << "keys are case-sensitive";
    EXPECT_FALSE(cache.lookup("Other", out));
}

TEST(RecordCacheTest, EvictsTheLeastRecentlyUsedEntries) {
    RecordCache cache(100);
    cache.offer("a", Value(30));
    cache.offer("b", Value(30));
    cache.offer("c", Value(30));
    std::string out;
    ASSERT_TRUE(cache.lookup("a", out));  // a is now the most recent; b the least
    cache.offer("d", Value(30));          // needs 20 more bytes: b goes
    EXPECT_EQ(cache.evictions(), 1);
    // 90 = 30 for a + 30 for c + 30 for d.
    EXPECT_EQ(cache.cachedBytes(), 90);
    cache.offer("e", Value(60));  // needs 50: c then a go
    EXPECT_EQ(cache.evictions(), 3);
    // 90 = 30 for d + 60 for e.
    EXPECT_EQ(cache.cachedBytes(), 90);
    EXPECT_TRUE(Has(cache, "d"));
    EXPECT_TRUE(Has(cache, "e"));
    EXPECT_FALSE(Has(cache, "a"));
    EXPECT_FALSE(Has(cache, "b"));
    EXPECT_FALSE(Has(cache, "c"));
}

TEST(RecordCacheTest, OfferingACachedKeyChangesNothing) {
    RecordCache cache(100);
    cache.offer("a", "first");
    cache.offer("b", Value(60));
    cache.offer("a", Value(90));  // would need room, but the key is already there
    EXPECT_EQ(cache.entryCount(), 2u);
    EXPECT_EQ(cache.evictions(), 0);
    // Only the two offers that stored an entry are counted.
    EXPECT_EQ(cache.lookups(), 2);
    std::string out;
    ASSERT_TRUE(cache.lookup("a", out));
    EXPECT_EQ(out, "first");
}

TEST(RecordCacheTest, DropAndClearForgetValuesButKeepStatistics) {
    RecordCache cache(100);
    cache.offer("a", Value(10));
    cache.offer("b", Value(20));
    cache.drop("a");
    // Dropping a key that is not cached is ignored.
    cache.drop("missing");
    EXPECT_EQ(cache.cachedBytes(), 20);
    EXPECT_FALSE(Has(cache, "a"));
    cache.offer("a", Value(10));  // a dropped key can be offered again
    EXPECT_EQ(cache.cachedBytes(), 30);
    cache.clear();
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.cachedBytes(), 0);
    // The three stored offers stay counted after drop and clear; the miss from Has on the dropped
    // key is not counted.
    EXPECT_EQ(cache.lookups(), 3);
}

TEST(RecordCacheTest, FrequencyIsTheRoundedHitRate) {
    struct Case {
        int insertions;
        int hits;
        int expected;
    };
    // Expected value is 100 × hits / (insertions + hits), rounded half to even: 1 hit with 7
    // insertions gives 100 / 8 = 12.5, which becomes 12.
    const Case cases[] = {
        {0, 0, 0},  {1, 0, 0}, {1, 1, 50}, {2, 1, 33}, {1, 2, 67}, {7, 1, 12},  // 12.5 rounds to the even 12
        {5, 3, 38},                                                             // 37.5 rounds to the even 38
        {1, 7, 88},                                                             // 87.5 rounds to the even 88
    };
    for (const auto& c : cases) {
        // The budget is far larger than the one-byte values, so no case evicts anything.
        RecordCache cache(1 << 20);
        for (int i = 0; i < c.insertions; ++i) {
            // Keys k0, k1 and so on are distinct, so each offer is a new insertion; every hit uses
            // k0.
            cache.offer(std::string(1, 'k') += std::to_string(i), "v");
        }
        std::string out;
        for (int i = 0; i < c.hits; ++i) {
            ASSERT_TRUE(cache.lookup("k0", out));
        }
        EXPECT_EQ(cache.frequency(), c.expected) << c.insertions << " insertions, " << c.hits << " hits";
    }
}

TEST(RecordCacheTest, SettingTheBudgetEmptiesAndResetsResettingStatisticsOnlyResets) {
    RecordCache cache(100);
    cache.offer("a", Value(10));
    std::string out;
    ASSERT_TRUE(cache.lookup("a", out));
    // One insertion and one hit: 1 / 2 = 50.
    EXPECT_EQ(cache.frequency(), 50);

    cache.resetStatistics();
    EXPECT_EQ(cache.frequency(), 0);
    EXPECT_EQ(cache.entryCount(), 1u);

    ASSERT_TRUE(cache.lookup("a", out));
    // Changing the budget empties the cache and zeroes the counters, including the hit taken just
    // before.
    cache.setBudget(200);
    EXPECT_EQ(cache.budget(), 200);
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.lookups(), 0);
    EXPECT_EQ(cache.hits(), 0);

    cache.setBudget(-5);
    // A negative budget is clamped to 0.
    EXPECT_EQ(cache.budget(), 0);
}

// Random operations against a plain model that keeps (key, value, last use) in a map and evicts by
// scanning for the oldest use.
TEST(RecordCacheTest, AgreesWithAPlainModelUnderRandomUse) {
    // used holds a logical clock value, and the smallest one marks the least recently used entry.
    struct ModelEntry {
        std::string value;
        uint64_t used;
    };
    // The fixed seed gives the same sequence of operations on every run.
    std::mt19937 rng(11);
    RecordCache cache(500);
    std::map<std::string, ModelEntry> model;
    uint64_t clock = 0;
    int64_t modelBytes = 0;
    for (int step = 0; step < 20000; ++step) {
        // Only forty keys, K0 to K39, so repeated offers, hits and evictions are frequent.
        const std::string key = std::string(1, 'K') += std::to_string(rng() % 40);
        // op 0 to 3 offers, 4 to 8 looks up, and 9 drops.
        const uint32_t op = rng() % 10;
        if (op < 4) {
            // Lengths 0 to 199 are all below the budget of 500, so several entries can be cached
            // at once.
            const std::string value(rng() % 200, static_cast<char>('a' + rng() % 26));
            cache.offer(key, value);
            // The model applies the cache's rules: a value must be below the budget, the key must
            // be new, and the oldest use is evicted until the value fits.
            if (static_cast<int64_t>(value.size()) < 500 && !model.count(key)) {
                while (modelBytes + static_cast<int64_t>(value.size()) > 500) {
                    auto oldest = std::min_element(
                        model.begin(), model.end(),
                        [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
                    modelBytes -= static_cast<int64_t>(oldest->second.value.size());
                    model.erase(oldest);
                }
                model[key] = {value, ++clock};
                modelBytes += static_cast<int64_t>(value.size());
            }
        } else if (op < 9) {
            std::string out;
            const bool hit = cache.lookup(key, out);
            const auto it = model.find(key);
            ASSERT_EQ(hit, it != model.end()) << "step " << step;
            if (hit) {
                ASSERT_EQ(out, it->second.value);
                // A hit refreshes the entry's use, as lookup does in the cache.
                it->second.used = ++clock;
            }
        } else {
            cache.drop(key);
            if (auto it = model.find(key); it != model.end()) {
                modelBytes -= static_cast<int64_t>(it->second.value.size());
                model.erase(it);
            }
        }
        // Byte total, budget and entry count are checked after every step, so the first step that
        // disagrees fails the test.
        ASSERT_EQ(cache.cachedBytes(), modelBytes);
        ASSERT_LE(cache.cachedBytes(), 500);
        ASSERT_EQ(cache.entryCount(), model.size());
    }
}

}  // namespace
}  // namespace hirelark::storage
