#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

// A journey step, stamped once per installation the first time it happens; its raw text is its name.
class JourneyStep {
public:
    enum class Kind { opened, signed_in, first_action, first_success };
    constexpr JourneyStep(Kind kind) : kind_(kind) {}

    static std::optional<JourneyStep> fromRaw(std::string_view raw);
    static const std::vector<JourneyStep>& allCases();

    Kind kind() const { return kind_; }
    std::string rawValue() const;
    bool operator==(const JourneyStep&) const = default;

private:
    Kind kind_;
};

}  // namespace murmelo
