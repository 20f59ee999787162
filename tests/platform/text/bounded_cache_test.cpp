#include "platform/base/bounded_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tovrel::base::BoundedCache;

TEST(BoundedCache, DropsTheLeastRecentlyUsedBeyondItsCapacity) {
    BoundedCache<int> cache(2);
    cache.put("a", 1);
    cache.put("b", 2);
    ASSERT_NE(cache.find("a"), nullptr);  // "a" is now the most recent
    cache.put("c", 3);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_EQ(*cache.find("c"), 3);
    cache.put("a", 10);  // replacing keeps one entry
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(*cache.find("a"), 10);
}

TEST(BoundedCache, KeepsWhatMayNotBeDroppedAndNothingAtCapacityZero) {
    BoundedCache<int> cache(2);
    const auto odd_stays = [](int v) { return v % 2 == 0; };
    cache.put("one", 1, odd_stays);
    cache.put("three", 3, odd_stays);
    cache.put("four", 4, odd_stays);  // nothing may go: the cache grows past its bound
    EXPECT_EQ(cache.size(), 3u);
    cache.put("six", 6, odd_stays);  // "four" is the only one that may go
    EXPECT_EQ(cache.find("four"), nullptr);
    cache.erase_if([](int v) { return v < 5; });
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(*cache.find("six"), 6);

    BoundedCache<std::string> none(0);
    EXPECT_EQ(none.put("k", "v"), nullptr);
    EXPECT_EQ(none.size(), 0u);
}

}  // namespace
