#include "app/Verbs.h"

namespace murmelo {

std::optional<VerbMatch> matchVerb(const std::vector<Verb>& table, int from, int to,
                                   const std::vector<std::string>& arguments, bool commandLineMode) {
    for (const auto& v : table) {
        if (v.number < from || v.number > to) continue;
        if (v.commandLineOnly && !commandLineMode) continue;
        if (v.form == VerbForm::firstArgument) {
            // The list given here is the one without the program path.
            if (!arguments.empty() && arguments.front() == v.name) return VerbMatch{&v, 0, {}, std::nullopt};
            continue;
        }
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] != v.name) continue;
            if (v.form == VerbForm::flagWithValues) {
                // A value verb without all its values does not match here; a later occurrence might.
                if (i + static_cast<size_t>(v.valueCount) >= arguments.size()) continue;
                std::vector<std::string> values(arguments.begin() + static_cast<long>(i) + 1,
                                                arguments.begin() + static_cast<long>(i) + 1 + v.valueCount);
                return VerbMatch{&v, i, std::move(values), std::nullopt};
            }
            std::optional<std::string> opt;
            if (v.form == VerbForm::optionalValues && i + 1 < arguments.size()) opt = arguments[i + 1];
            return VerbMatch{&v, i, {}, opt};
        }
    }
    return std::nullopt;
}

}  // namespace murmelo
