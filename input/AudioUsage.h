#pragma once
// The usage events of the microphone components, recorded through the usage counters.
#include <string_view>

namespace murmelo::AudioUsage {
void record(std::string_view id);
}
