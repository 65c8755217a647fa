/*
 * Maps each journey step to and from its raw text, using a linear search over the fixed list of
 * all steps.
 */
#include "feedback/JourneyStep.h"

namespace murmelo {

std::optional<JourneyStep> JourneyStep::fromRaw(std::string_view raw) {
    for (const auto& step : allCases())
        if (step.rawValue() == raw) return step;
    return std::nullopt;
}

const std::vector<JourneyStep>& JourneyStep::allCases() {
    static const std::vector<JourneyStep> all = {Kind::opened, Kind::signed_in, Kind::first_action, Kind::first_success};
    return all;
}

std::string JourneyStep::rawValue() const {
    static const char* const raw[] = {"opened", "signed_in", "first_action", "first_success"};
    // Indexed by the enum's order, so this table must list the names in that same order.
    return raw[static_cast<int>(kind_)];
}

}  // namespace murmelo
