#pragma once
// How many times a usage event was counted in this test's counters file.
#include "core/Stats.h"
#include "platform/Files.h"

#include <string>

namespace murmelo::test {

inline int64_t statCount(const std::string& id) {
    Stats::waitForQueue();
    const auto text = platform::Files::read(Stats::currentFile());
    if (!text) return 0;
    const auto store = Stats::decode(*text);
    if (!store) return 0;
    const auto it = store->counts.find(id);
    return it == store->counts.end() ? 0 : it->second;
}

}  // namespace murmelo::test
