#pragma once
// The fixed cases of the local tidy rules, read by their self-test and by the unit tests. Names that
// end in "(decoy)" or "(control)" mark inputs that must come through unchanged, or without the
// reason named beside them.
#include <string>
#include <vector>

namespace murmelo {

struct TidyRulesCleanCase {
    std::string name;
    std::string input;
    std::string expected;  // the cleaned text
};

struct TidyRulesReasonCase {
    std::string name;
    std::string input;
    std::vector<std::string> expected;  // exactly these reasons, or, with `includes`, at least...
    bool includes = false;
    std::string absent{};               // ...and never this one (for a control)
};

const std::vector<TidyRulesCleanCase>& tidyRulesCleanCases();
const std::vector<TidyRulesReasonCase>& tidyRulesReasonCases();
// The two sample dictations the tidy guard must accept after cleaning, and the dictionary they use.
const std::vector<std::string>& tidyRulesGuardSamples();
const std::vector<std::string>& tidyRulesGuardVocabulary();

}  // namespace murmelo
