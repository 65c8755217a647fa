/*
 * Maps each feature tag kind to its raw text and back: allCases builds the list of every kind
 * once, and fromRaw scans that list for the kind whose raw text equals the given one.
 */
#include "feedback/DrovemarkFeature.h"

namespace murmelo {

std::optional<DrovemarkFeature> DrovemarkFeature::fromRaw(std::string_view raw) {
    for (const auto& feature : allCases())
        if (feature.rawValue() == raw) return feature;
    return std::nullopt;
}

const std::vector<DrovemarkFeature>& DrovemarkFeature::allCases() {
    static const std::vector<DrovemarkFeature> all = [] {
        std::vector<DrovemarkFeature> out;
        // Stops at exporting, so exporting must stay the last enumerator; the raw array below is
        // indexed by the enum's value and must keep Kind's order, where importing gives "import"
        // and exporting gives "export".
        for (int k = 0; k <= static_cast<int>(Kind::exporting); ++k) out.emplace_back(static_cast<Kind>(k));
        return out;
    }();
    return all;
}

std::string DrovemarkFeature::rawValue() const {
    static const char* const raw[] = {"signin",  "onboarding", "open",     "sync",       "save",    "share",
                                      "search",  "ai",         "capture",  "playback",   "settings", "permission",
                                      "network", "other",      "import",   "export"};
    return raw[static_cast<int>(kind_)];
}

}  // namespace murmelo
