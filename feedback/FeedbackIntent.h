#pragma once
// The kind of a feedback report, with the texts and symbols the composer shows for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class FeedbackIntent {
public:
    enum class Kind { idea, bug, praise };
    constexpr FeedbackIntent(Kind kind) : kind_(kind) {}

    // Nothing for any text but "idea", "bug" and "praise".
    static std::optional<FeedbackIntent> fromRaw(std::string_view raw);
    static const std::vector<FeedbackIntent>& allCases();

    Kind kind() const { return kind_; }
    std::string rawValue() const;
    std::string id() const { return rawValue(); }
    std::string label() const;
    std::string shortLabel() const;
    std::string icon() const;  // a system symbol name
    std::string noun() const;
    std::string prompt() const;

    bool operator==(const FeedbackIntent&) const = default;

private:
    Kind kind_;
};

}  // namespace murmelo
