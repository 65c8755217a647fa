#pragma once
// "--improve-probe <text> [--signed-in] [--gateway-only]": one Improve request from the command line,
// with what it answered, who answered it and how long it took.
#include <string>
#include <vector>

namespace murmelo::ImproveProbe {

inline constexpr const char* usage = "usage: --improve-probe <text> [--signed-in] [--gateway-only]";

struct Outcome {
    std::string line;  // printed as it stands
    int status = 0;    // 0 answered, 1 refused, 2 usage or a refused "--signed-in"
};

// `arguments` are the run's arguments and `position` where the verb stands in them: the text is the
// first argument after the verb that does not begin with "--"; the two flags count anywhere.
Outcome run(const std::vector<std::string>& arguments, size_t position);

}  // namespace murmelo::ImproveProbe
