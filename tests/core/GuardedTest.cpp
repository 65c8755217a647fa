#include "core/Guarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A reload replaces a word list on the main loop while a take reads it on its own thread: every read
// must be one of the lists that was set, whole, never a list being rebuilt.
TEST(Guarded, ReadsWhileAnotherThreadSetsAreAlwaysWholeValues) {
    const std::vector<std::string> shortList{"Zidor"};
    std::vector<std::string> longList;
    for (int i = 0; i < 200; ++i) longList.push_back("word" + std::to_string(i));
    murmelo::Guarded<std::vector<std::string>> words(shortList);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) words = (i % 2) ? longList : shortList;
        stop = true;
    });
    int torn = 0;
    int reads = 0;
    while (!stop || reads == 0) {
        const auto seen = words.get();
        if (seen != shortList && seen != longList) ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(words.get(), longList) << "the last set (an odd one) wins";
}

TEST(Guarded, AReaderKeepsItsCopyAfterALaterSet) {
    murmelo::Guarded<std::vector<std::string>> words(std::vector<std::string>{"before"});
    const auto held = words.get();
    words = {"after"};
    EXPECT_EQ(held, std::vector<std::string>{"before"});
    EXPECT_EQ(words.get(), std::vector<std::string>{"after"});
}
