#pragma once
// Where the launch sequence reports each step as it begins, so a test sees the order the steps ran in
// and where a launch stopped. Unset in the product.
#include <functional>

namespace murmelo::LaunchTrace {
extern std::function<void(int step)> onStep;
}
