#pragma once
// What the take's request to the hearing server leaves for the timing line. The hearing client
// fills it in when it lands; until then a take has none.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

struct HearTrace {
    // Named seconds of the request measured from the given key-up moment, in their order.
    std::function<std::vector<std::pair<std::string, double>>(double keyUp)> numbers;
    // Text fields of the request, in their order (cleaned like any tag value when added).
    std::function<std::vector<std::pair<std::string, std::string>>()> tags;
    // The server's refusal code, nothing when it did not refuse.
    std::function<std::optional<std::string>()> refusal;
    // Seconds from key-up to the answer's arrival, nothing before it arrived.
    std::function<std::optional<double>(double keyUp)> answerAt;
};

}  // namespace murmelo
