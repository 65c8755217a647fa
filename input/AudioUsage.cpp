#include "input/AudioUsage.h"

#if __has_include("core/Stats.h")
#include "core/Stats.h"
#define MURMELO_HAVE_STATS 1
#endif

namespace murmelo::AudioUsage {
void record(std::string_view id) {
#ifdef MURMELO_HAVE_STATS
    Stats::record(id, 0, 0);
#else
    (void)id;
#endif
}
}  // namespace murmelo::AudioUsage
