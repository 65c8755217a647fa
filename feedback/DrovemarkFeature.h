#pragma once
// The hub's own feature tags for failure and journey records. Records take any tag by its raw text;
// this set names the common ones.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class DrovemarkFeature {
public:
    enum class Kind {
        signin, onboarding, open, sync, save, share, search, ai, capture, playback, settings, permission, network, other,
        importing, exporting
    };
    constexpr DrovemarkFeature(Kind kind) : kind_(kind) {}

    // Nothing for a text that is no tag's raw text.
    static std::optional<DrovemarkFeature> fromRaw(std::string_view raw);
    static const std::vector<DrovemarkFeature>& allCases();

    Kind kind() const { return kind_; }
    std::string rawValue() const;
    bool operator==(const DrovemarkFeature&) const = default;

private:
    Kind kind_;
};

}  // namespace murmelo
