/*
 * Fifty times, eight threads race on a fresh Once; claim() must return true to exactly one of
 * them, after which done() holds and further claims fail.
 */
#include "core/Once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Once, ExactlyOneOfManyRacingCallersWins) {
    for (int round = 0; round < 50; ++round) {
        murmelo::Once once;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (once.claim()) ++winners;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_TRUE(once.done());
        EXPECT_FALSE(once.claim());
    }
}
